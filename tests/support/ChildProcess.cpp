#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared outside the namespaces so that it names the C library's own variable.
extern char** environ;

namespace clitest {

namespace {

std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Sets the descriptor to -1, which pump() reads as closed and which makes a second call harmless.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The parent's environment with the given variables set or replaced.
std::vector<std::string> mergedEnvironment(const Environment& overrides) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // Splits at the first equals sign, so "A=b=c" is A with the value "b=c". Entries without
        // one are dropped.
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : overrides) {
        // An empty string still sets the variable, to nothing; only a missing value removes it.
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// Builds the null-terminated array execve expects. The pointers lead into `texts`, which must stay
// alive and unchanged while they are used.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

} // namespace

// A program that cannot be executed raises no exception here: the child ends with 127, which
// wait() reports as its exit code.
ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const Environment& environment, std::chrono::milliseconds deadline)
    : deadline_(std::chrono::steady_clock::now() + deadline) {
    // All strings and arrays are built before the fork, as allocating memory in the child could
    // hang if another thread held the allocator's lock.
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = mergedEnvironment(environment);
    auto argvPointers = pointers(argv);
    auto envpPointers = pointers(envp);

    int outPipe[2];
    int errPipe[2];
    // The pipe ends close themselves at execve, while the copies made by dup2 stay open. Otherwise
    // the program would keep its own reading end, and closeOutput() would not break the pipe for
    // it.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        throw systemError("pipe");
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        throw systemError("pipe");
    }
    pid_ = ::fork();
    // The destructor does not run when a constructor throws, so the pipes are closed by hand.
    if (pid_ < 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
            ::close(fd);
        }
        throw systemError("fork");
    }
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // Input ends at once instead of coming from the test runner's terminal.
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
        }
        // The default disposition, whatever the test runner set up.
        ::signal(SIGINT, SIG_DFL);
        ::execve(argv[0].c_str(), argvPointers.data(), envpPointers.data());
        ::_exit(127);
    }
    // Also here, so that a signal to the group cannot race the child's own call.
    ::setpgid(pid_, pid_);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // With the writing ends closed on this side, a read returns 0 once no other process holds
    // them.
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

ChildProcess::~ChildProcess() {
    if (!reaped_) {
        // The kill comes first, or the blocking wait could last as long as the child does.
        killGroup();
        reap(true);
    }
    closeFd(outFd_);
    closeFd(errFd_);
}

int ChildProcess::msUntilDeadline() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    // Never negative, which poll would take as waiting forever. Less than a whole millisecond
    // counts as 0.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Does one poll and at most one read per ready pipe. True means that a pipe is still open, not
// that anything arrived: a timeout or an interrupted poll also gives true, so callers loop and
// check the time themselves.
bool ChildProcess::pump(int timeoutMs) {
    pollfd fds[2];
    nfds_t count = 0;
    for (int fd : {outFd_, errFd_}) {
        if (fd >= 0) {
            fds[count++] = pollfd{fd, POLLIN, 0};
        }
    }
    if (count == 0) {
        return false;
    }
    const int ready = ::poll(fds, count, timeoutMs);
    if (ready < 0 && errno != EINTR) {
        throw systemError("poll");
    }
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
        // A hang-up can come without POLLIN. It must still lead to a read, which finds the end and
        // closes the pipe; skipping it would leave callers spinning.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        std::string& sink = fds[i].fd == outFd_ ? outcome_.out : outcome_.err;
        if (n > 0) {
            // An interrupted read is left for the next call; any other error closes the pipe just
            // as its end does.
            sink.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            closeFd(fds[i].fd == outFd_ ? outFd_ : errFd_);
        }
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

bool ChildProcess::reap(bool block) {
    if (reaped_) {
        return true;
    }
    int status = 0;
    rusage usage{};
    pid_t done = 0;
    do {
        done = ::wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) {
        return false;
    }
    reaped_ = true;
    outcome_.cpuSeconds =
        static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    outcome_.peakKiB = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        outcome_.exited = true;
        outcome_.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome_.signal = WTERMSIG(status);
    }
    return true;
}

// The negative number addresses the whole group, so processes the child started in it are killed
// too.
void ChildProcess::killGroup() {
    if (!reaped_) {
        ::kill(-pid_, SIGKILL);
    }
}

bool ChildProcess::waitForOutput(std::string_view text) {
    std::size_t from = 0;
    while (outcome_.out.find(text, from) == std::string::npos) {
        // Only the tail that a longer output could complete is searched again.
        from = outcome_.out.size() >= text.size() ? outcome_.out.size() - text.size() + 1 : 0;
        const int left = msUntilDeadline();
        if (left == 0 || !pump(left)) {
            return outcome_.out.find(text, from) != std::string::npos;
        }
    }
    return true;
}

void ChildProcess::collectFor(std::chrono::milliseconds time) {
    // Fixed once, because pump() returns early whenever output arrives and a chatty child would
    // otherwise stretch the time.
    const auto end = std::chrono::steady_clock::now() + time;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pump(static_cast<int>(left.count()))) {
            return;
        }
    }
}

// Reaches the child alone, unlike killGroup().
void ChildProcess::signal(int number) {
    if (!reaped_) {
        ::kill(pid_, number);
    }
}

void ChildProcess::closeOutput() {
    closeFd(outFd_);
}

ProcessOutcome ChildProcess::wait() {
    // Output is drained before waiting for the end, as a child blocked on a full pipe would never
    // exit.
    while (msUntilDeadline() > 0 && pump(msUntilDeadline())) {
    }
    // The pipes may close before the end (a child that closes them) or stay
    // open after it (a grandchild holding them); the deadline bounds both.
    while (!reap(false)) {
        // Checked only after reap() has found the child still running, so one that ended in time
        // is not reported as timed out.
        if (msUntilDeadline() == 0) {
            outcome_.timedOut = true;
            killGroup();
            reap(true);
            break;
        }
        ::usleep(10000);
    }
    // Fetches what was still in the pipes at the end. The 50 rounds of 100 ms limit this to about
    // 5 seconds if a surviving process keeps a pipe open.
    for (int round = 0; round < 50 && pump(100); ++round) {
    }
    closeFd(outFd_);
    closeFd(errFd_);
    return outcome_;
}

} // namespace clitest
