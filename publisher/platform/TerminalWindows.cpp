#include "platform/Terminal.h"

#include <csignal>

#include <io.h>

namespace platform {

namespace {

volatile std::sig_atomic_t interruptArrived = 0;
volatile std::sig_atomic_t terminateArrived = 0;

extern "C" void onInterrupt(int) {
    interruptArrived = 1;
}

extern "C" void onTerminate(int) {
    terminateArrived = 1;
}

} // namespace

bool isTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

void watchStopSignals(std::initializer_list<StopSignal> signals) {
    for (const StopSignal signal : signals) {
        if (signal == StopSignal::Interrupt) {
            std::signal(SIGINT, onInterrupt);
        } else {
            std::signal(SIGTERM, onTerminate);
        }
    }
}

bool stopRequested(StopSignal signal) {
    return (signal == StopSignal::Interrupt ? interruptArrived : terminateArrived) != 0;
}

// A closed output already makes writes fail on Windows.
void keepRunningOnClosedOutput() {}

} // namespace platform
