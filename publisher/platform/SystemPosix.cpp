#include "platform/System.h"

#include "text/AnsiText.h"
#include "text/CommandLine.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <thread>

#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace platform {

std::string runningProgramPath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) {
        return {};
    }
    return std::string(path, static_cast<std::size_t>(n));
}

std::vector<std::string> programArguments(int argc, char** argv) {
    return withRunningProgram(std::vector<std::string>(argv, argv + argc), runningProgramPath());
}

std::string programFolder(const std::vector<std::string>& args) {
    return text::programFolder(text::argumentAt(args, 0), text::PathStyle::Posix);
}

// POSIX systems describe errno values only, not these status codes.
std::string statusDescription(std::uint32_t) {
    return {};
}

// The program formats dates as the C locale does, whatever the environment
// says, so the values never change with the user's settings.
text::LocaleSeparators localeSeparators() {
    return {};
}

std::string screenText(std::string_view text) {
    return ansi::utf8ShowingWindows1252(text);
}

// A terminal takes the locale's encoding, which the program's texts are in.
TextRoute textRoute(std::FILE*) {
    return TextRoute::Bytes;
}

bool writeText(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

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
void watchStopSignals(std::initializer_list<StopSignal> watched) {
    sigset_t set;
    sigemptyset(&set);
    for (const StopSignal signal : watched) {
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
