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
extern "C" void onInterrupt(int) {
    interruptRequested = 1;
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
}

bool interrupted() {
    return interruptRequested != 0;
}
#else
// The database client library handles SIGINT itself by shutting every
// connection down, which would break off the file under way. Blocked before
// the library starts its threads, the signal stays pending until asked for.
void watchInterrupt() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool interrupted() {
    if (interruptRequested == 0) {
        sigset_t pending;
        sigpending(&pending);
        interruptRequested = sigismember(&pending, SIGINT) == 1;
    }
    return interruptRequested != 0;
}
#endif

} // namespace terminal
