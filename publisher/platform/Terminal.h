#pragma once

#include <cstdio>
#include <initializer_list>

namespace platform {

// True when the stream writes to an interactive terminal.
bool isTerminal(std::FILE* stream);

// The requests to stop that a console program can be sent: Ctrl-C, and a
// termination request (SIGTERM).
enum class StopSignal { Interrupt, Terminate };

// Makes each listed signal only a request that stopRequested() then answers,
// instead of ending the program; call it first thing, before any other
// thread starts.
void watchStopSignals(std::initializer_list<StopSignal> signals);
// True once a watched signal has arrived.
bool stopRequested(StopSignal signal);

// Makes a write to a closed output (a pipe whose reader has gone) fail like
// any other write, instead of ending the program.
void keepRunningOnClosedOutput();

} // namespace platform
