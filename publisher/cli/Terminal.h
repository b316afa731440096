#pragma once

#include <cstdio>

namespace terminal {

// True when the stream writes to an interactive terminal.
bool isTerminal(std::FILE* stream);

// Installs a Ctrl-C handler that only records the request; interrupted()
// then answers true.
void watchInterrupt();
bool interrupted();

} // namespace terminal
