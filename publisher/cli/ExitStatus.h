#pragma once

#include "platform/System.h"

#include <optional>

struct RunResult;
struct VerifyResult;

// paldrin-cli's exit statuses, the same for a run, a dry run and a verification.
namespace exit_status {

constexpr int kSuccess = 0;
// A file failed (refused, malformed, unreadable) or, verifying, differs or
// is missing; also when standard output could not be written.
constexpr int kFileFailed = 1;
// Start refused: the command line, the launch token, the password, the
// list file, or a connection refused for a reason that trying again will
// not mend (a wrong password, a missing database).
constexpr int kNotStarted = 2;
// Try again later (EX_TEMPFAIL): no server answered or the connection was
// lost (also before a commit's answer: running again finds that file
// unchanged or writes it), the server left a request unanswered past the
// time-out, another publisher held the repository past the lock time-out.
constexpr int kTryAgainLater = 75;
constexpr int kInterrupted = 130; // Ctrl-C (SIGINT)
constexpr int kTerminated = 143;  // SIGTERM

// The status of a program that was asked to stop, whatever the run had come
// to (the last file under way, or the connection); nothing otherwise.
inline std::optional<int> stopStatus() {
    if (platform::stopRequested(platform::StopSignal::Terminate)) {
        return kTerminated;
    }
    if (platform::stopRequested(platform::StopSignal::Interrupt)) {
        return kInterrupted;
    }
    return std::nullopt;
}

// The status a run ends with, or a dry run: what the outcome and the files
// tell, unless the program was asked to stop.
int exitStatus(const RunResult& result);
// The status a verification ends with, in the same way: 1 when an entry
// differs, is missing or is refused.
int exitStatus(const VerifyResult& result);

} // namespace exit_status
