#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>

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

// A thread of its own for what must happen while the program's one thread
// is blocked inside a call that only another thread can end: it calls
// `onTick` about ten times a second, and `onStop` as soon as a watched stop
// signal arrives (watchStopSignals() comes first). Both run on that thread
// and must do nothing but what is safe beside the blocked one. Ends when
// destroyed.
class StopWatcher {
public:
    StopWatcher(std::function<void(StopSignal)> onStop, std::function<void()> onTick);
    ~StopWatcher();
    StopWatcher(const StopWatcher&) = delete;
    StopWatcher& operator=(const StopWatcher&) = delete;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Makes a write to a closed output (a pipe whose reader has gone) fail like
// any other write, instead of ending the program.
void keepRunningOnClosedOutput();

} // namespace platform
