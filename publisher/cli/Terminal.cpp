#include "Terminal.h"

#include <csignal>

#ifdef _WIN32
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace terminal {
namespace {

volatile std::sig_atomic_t interruptRequested = 0;

#ifdef _WIN32
extern "C" void onInterrupt(int signal) {
    interruptRequested = signal;
}
#endif

} // namespace

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

#ifdef _WIN32
void watchInterrupt() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool interrupted() {
    return interruptRequested != 0;
}
#else
// The database client library handles SIGINT and SIGTERM itself by shutting
// every connection down, which would break off the file under way. Blocked
// before the library starts its threads, they stay pending until asked for.
void watchInterrupt() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool interrupted() {
    if (interruptRequested == 0) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGTERM) == 1) {
            interruptRequested = SIGTERM;
        } else if (sigismember(&pending, SIGINT) == 1) {
            interruptRequested = SIGINT;
        }
    }
    return interruptRequested != 0;
}
#endif

int interruptSignal() {
    interrupted();
    return interruptRequested;
}

} // namespace terminal
