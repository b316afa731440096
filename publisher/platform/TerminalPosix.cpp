#include "platform/Terminal.h"

#include <csignal>

#include <signal.h>
#include <unistd.h>

namespace platform {

namespace {

int signalNumber(StopSignal signal) {
    return signal == StopSignal::Interrupt ? SIGINT : SIGTERM;
}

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
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signalNumber(signal)) == 1;
}

void keepRunningOnClosedOutput() {
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace platform
