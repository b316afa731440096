#pragma once

#include <cstdio>

namespace terminal {

// True when the stream writes to an interactive terminal.
bool isTerminal(std::FILE* stream);

// Makes Ctrl-C only a request that interrupted() then answers; call it
// first thing, before any other thread starts.
void watchInterrupt();
bool interrupted();

} // namespace terminal
