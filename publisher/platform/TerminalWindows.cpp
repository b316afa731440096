/*
 * Lets a console program notice Ctrl-C and termination requests when it is ready for them. The
 * handlers set one of two file-level flags; stopRequested reads them on demand, while a
 * StopWatcher polls them from a second thread and calls back. Without an earlier watchStopSignals
 * the flags stay 0.
 */
#include "platform/Terminal.h"

#include <atomic>
#include <csignal>

#include <io.h>
#include <windows.h>

namespace platform {

namespace {

// A handler can interrupt other code anywhere, so it only stores to a volatile sig_atomic_t, a
// type that the C++ standard lets handlers write.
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

struct StopWatcher::State {
    std::function<void(StopSignal)> onStop;
    std::function<void()> onTick;
    std::atomic<bool> done{false};
    HANDLE thread = nullptr;
};

namespace {

// The handlers only set flags; this thread passes them on, once each.
DWORD WINAPI watch(LPVOID parameter) {
    auto& state = *static_cast<StopWatcher::State*>(parameter);
    bool interruptSeen = false;
    bool terminateSeen = false;
    while (!state.done) {
        // The sleep comes first, so a request is reported up to about 100 ms late, and a watcher
        // being destroyed may still make one last round of callbacks.
        Sleep(100);
        if (interruptArrived && !interruptSeen) {
            interruptSeen = true;
            state.onStop(StopSignal::Interrupt);
        }
        if (terminateArrived && !terminateSeen) {
            terminateSeen = true;
            state.onStop(StopSignal::Terminate);
        }
        state.onTick();
    }
    return 0;
}

} // namespace

StopWatcher::StopWatcher(std::function<void(StopSignal)> onStop, std::function<void()> onTick)
    : state_(std::make_unique<State>()) {
    state_->onStop = std::move(onStop);
    state_->onTick = std::move(onTick);
    state_->thread = CreateThread(nullptr, 0, watch, state_.get(), 0, nullptr);
}

StopWatcher::~StopWatcher() {
    state_->done = true;
    // Null when CreateThread failed; no callback has run then, and there is nothing to wait for.
    if (state_->thread) {
        WaitForSingleObject(state_->thread, INFINITE);
        CloseHandle(state_->thread);
    }
}

} // namespace platform
