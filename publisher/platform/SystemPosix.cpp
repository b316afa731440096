#include "platform/System.h"

#include "text/AnsiText.h"
#include "text/CommandLine.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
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

std::string asProgramFolder(std::string_view folder) {
    return text::asProgramFolder(folder, text::PathStyle::Posix);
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

std::optional<int> reportedColumns(std::FILE* stream) {
    winsize size{};
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return std::nullopt;
    }
    return size.ws_col;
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

struct SignalHandlingKept::Saved {
    struct sigaction interrupt {};
    struct sigaction terminate {};
};

SignalHandlingKept::SignalHandlingKept() : saved_(std::make_unique<Saved>()) {
    ::sigaction(SIGINT, nullptr, &saved_->interrupt);
    ::sigaction(SIGTERM, nullptr, &saved_->terminate);
}

SignalHandlingKept::~SignalHandlingKept() {
    ::sigaction(SIGINT, &saved_->interrupt, nullptr);
    ::sigaction(SIGTERM, &saved_->terminate, nullptr);
}

void endAtOnce(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

struct StopWatcher::State {
    std::function<void(StopSignal)> onStop;
    std::function<void()> onTick;
    // Signals arrive as reads on one descriptor; a write to the other ends
    // the wait at once, so that ending the watcher never waits for a tick.
    int signals = -1;
    int wake = -1;
    std::atomic<bool> done{false};
    std::thread thread;

    ~State() {
        for (const int descriptor : {signals, wake}) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
    }
};

// The signals stay blocked in every thread; this one takes them as they
// arrive, so no handler ever runs inside a call of the client library.
StopWatcher::StopWatcher(std::function<void(StopSignal)> onStop, std::function<void()> onTick)
    : state_(std::make_unique<State>()) {
    state_->onStop = std::move(onStop);
    state_->onTick = std::move(onTick);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    state_->signals = ::signalfd(-1, &set, SFD_CLOEXEC);
    state_->wake = ::eventfd(0, EFD_CLOEXEC);
    if (state_->signals < 0 || state_->wake < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot watch for stop signals");
    }
    state_->thread = std::thread([state = state_.get()] {
        constexpr int kTickMilliseconds = 100;
        while (!state->done) {
            pollfd waits[2] = {{state->signals, POLLIN, 0}, {state->wake, POLLIN, 0}};
            if (::poll(waits, 2, kTickMilliseconds) > 0 && waits[1].revents != 0) {
                break;
            }
            signalfd_siginfo arrived{};
            if (waits[0].revents != 0 &&
                ::read(state->signals, &arrived, sizeof arrived) == sizeof arrived) {
                const StopSignal signal =
                    arrived.ssi_signo == SIGINT ? StopSignal::Interrupt : StopSignal::Terminate;
                (signal == StopSignal::Interrupt ? interruptTaken : terminateTaken) = true;
                state->onStop(signal);
            }
            state->onTick();
        }
    });
}

StopWatcher::~StopWatcher() {
    state_->done = true;
    // Should the write fail, the next tick ends the wait.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(state_->wake, &one, sizeof one);
    state_->thread.join();
}

} // namespace platform
