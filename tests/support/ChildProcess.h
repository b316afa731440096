#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace clitest {

// How a child process ended and what it wrote.
struct ProcessOutcome {
    bool exited = false; // ended by itself; exitCode holds its status
    int exitCode = -1;
    int signal = 0;        // the signal that ended it, 0 when it exited
    bool timedOut = false; // killed for overrunning its deadline
    double cpuSeconds = 0; // user and system time of the child and of its waited-for children
    long peakKiB = 0;      // the child's largest resident set
    std::string out;
    std::string err;
};

// Variables set for a child over the parent's; one without a value is removed.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A program running in a process group of its own, its standard output and
// error captured. Whatever happens to the test, it is killed at its deadline
// and when this object goes away, so a hanging child never outlives the test.
// POSIX only: the tests that use it send real signals.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const Environment& environment, std::chrono::milliseconds deadline);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }

    // Collects output until standard output holds `text`; false when the
    // child ended or the deadline passed first. Each part of the output is
    // searched once, so waiting through a long output stays linear.
    bool waitForOutput(std::string_view text);
    // Collects output for the given time at most, returning early when the
    // child ends.
    void collectFor(std::chrono::milliseconds time);
    void signal(int number);
    // Closes the reading end of the child's standard output, as a reader
    // that goes away does; what it writes there from now on is lost.
    void closeOutput();
    // Waits for the end, collecting the rest of the output.
    ProcessOutcome wait();

    const std::string& outputSoFar() const { return outcome_.out; }

private:
    // Reads what the pipes hold, waiting at most `timeoutMs`; false once
    // both are closed.
    bool pump(int timeoutMs);
    bool reap(bool block);
    void killGroup();
    int msUntilDeadline() const;

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    bool reaped_ = false;
    std::chrono::steady_clock::time_point deadline_;
    ProcessOutcome outcome_;
};

} // namespace clitest
