#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

namespace platform {

// True when the stream writes to an interactive terminal.
bool isTerminal(std::FILE* stream);

// A program text (Windows-1252 bytes) as the terminal shows it.
std::string terminalText(const std::string& programText);

// The requests to stop that a console program can be sent: Ctrl-C, and a
// termination request (SIGTERM).
enum class StopSignal { Interrupt, Terminate };

// Makes each listed signal only a request that stopRequested() then answers,
// instead of ending the program; call it first thing, before any other
// thread starts.
void watchStopSignals(std::initializer_list<StopSignal> signals);
// True once a watched signal has arrived.
bool stopRequested(StopSignal signal);

} // namespace platform
