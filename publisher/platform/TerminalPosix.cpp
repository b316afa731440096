#include "platform/Terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

int signalNumber(StopSignal signal) {
    return signal == StopSignal::Interrupt ? SIGINT : SIGTERM;
}

// Signals taken by a StopWatcher no longer show as pending.
std::atomic<bool> interruptTaken{false};
std::atomic<bool> terminateTaken{false};

} // namespace

bool isTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

// The database client library handles SIGINT itself by shutting every
// connection down, which would break off the file under way. Blocked before
// the library starts its threads, a signal stays pending until asked for.
void watchStopSignals(std::initializer_list<StopSignal> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (const StopSignal signal : signals) {
        sigaddset(&set, signalNumber(signal));
    }
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool stopRequested(StopSignal signal) {
    if ((signal == StopSignal::Interrupt ? interruptTaken : terminateTaken).load()) {
        return true;
    }
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signalNumber(signal)) == 1;
}

void keepRunningOnClosedOutput() {
    std::signal(SIGPIPE, SIG_IGN);
}

struct StopWatcher::State {
    std::function<void(StopSignal)> onStop;
    std::function<void()> onTick;
    std::atomic<bool> done{false};
    std::thread thread;
};

// The signals stay blocked in every thread; this one takes them as they
// arrive, so no handler ever runs inside a call of the client library.
StopWatcher::StopWatcher(std::function<void(StopSignal)> onStop, std::function<void()> onTick)
    : state_(std::make_unique<State>()) {
    state_->onStop = std::move(onStop);
    state_->onTick = std::move(onTick);
    state_->thread = std::thread([state = state_.get()] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        const timespec tick{0, 100 * 1000 * 1000};
        while (!state->done) {
            const int arrived = sigtimedwait(&set, nullptr, &tick);
            if (arrived == SIGINT || arrived == SIGTERM) {
                const StopSignal signal =
                    arrived == SIGINT ? StopSignal::Interrupt : StopSignal::Terminate;
                (signal == StopSignal::Interrupt ? interruptTaken : terminateTaken) = true;
                state->onStop(signal);
            }
            state->onTick();
        }
    });
}

StopWatcher::~StopWatcher() {
    state_->done = true;
    state_->thread.join();
}

} // namespace platform
