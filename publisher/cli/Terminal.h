#pragma once

#include <cstdio>

namespace terminal {

// True when the stream writes to an interactive terminal.
bool isTerminal(std::FILE* stream);

// Makes Ctrl-C and SIGTERM only a request that interrupted() then answers,
// and a closed output a failed write rather than the end of the program; call
// it first thing, before any other thread starts.
void watchInterrupt();
bool interrupted();
// The signal that asked to stop (SIGINT or SIGTERM); 0 while none has.
int interruptSignal();

} // namespace terminal
