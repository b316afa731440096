/*
 * Reduces the outcome of a run or a verification to one process status. Each exitStatus overload
 * maps its own outcome type to the shared Ending, then statusOf weighs that with whether the
 * trouble may pass and whether anything failed, so both commands follow the same rules.
 */
#include "ExitStatus.h"

#include "run/PublishingView.h"
#include "run/Verification.h"

namespace exit_status {

namespace {

// How a run or a verification ended, as far as its status goes.
enum class Ending { Completed, NotConnected, ListMissing, InvalidDatabase, Stopped, TryAgain };

// There is no default label, so a compiler can warn of an outcome without a case; at run time such
// a value would count as Completed.
Ending endingOf(RunResult::Outcome outcome) {
    switch (outcome) {
    case RunResult::Outcome::NotConnected:
        return Ending::NotConnected;
    case RunResult::Outcome::ListMissing:
        return Ending::ListMissing;
    case RunResult::Outcome::InvalidDatabase:
        return Ending::InvalidDatabase;
    case RunResult::Outcome::Cancelled:
        return Ending::Stopped;
    case RunResult::Outcome::RepositoryBusy:
    case RunResult::Outcome::CommitUnknown:
        return Ending::TryAgain;
    case RunResult::Outcome::Completed:
        break;
    }
    return Ending::Completed;
}

Ending endingOf(VerifyResult::Outcome outcome) {
    switch (outcome) {
    case VerifyResult::Outcome::NotConnected:
        return Ending::NotConnected;
    case VerifyResult::Outcome::ListMissing:
        return Ending::ListMissing;
    case VerifyResult::Outcome::InvalidDatabase:
        return Ending::InvalidDatabase;
    case VerifyResult::Outcome::Stopped:
        return Ending::Stopped;
    case VerifyResult::Outcome::Completed:
        break;
    }
    return Ending::Completed;
}

// `anyFailed`: a file failed, or an entry did not match.
int statusOf(Ending ending, bool mayPassWithTime, bool anyFailed) {
    // Comes before the ending: a SIGTERM that also cost the connection gives 143, not 75.
    if (const auto stopped = stopStatus()) {
        return *stopped;
    }
    switch (ending) {
    case Ending::NotConnected:
        return mayPassWithTime ? kTryAgainLater : kNotStarted;
    case Ending::ListMissing:
        return kNotStarted;
    // Reached when the result says stopped but no stop signal is recorded.
    case Ending::Stopped:
        return kInterrupted;
    case Ending::InvalidDatabase:
        return mayPassWithTime ? kTryAgainLater : kFileFailed;
    case Ending::TryAgain:
        return kTryAgainLater;
    case Ending::Completed:
        break;
    }
    // Failures count only for a completed run: two failed files give 1, but with a busy repository
    // the status stays 75.
    return anyFailed ? kFileFailed : kSuccess;
}

} // namespace

int exitStatus(const RunResult& result) {
    return statusOf(endingOf(result.outcome), result.mayPassWithTime, result.failed > 0);
}

int exitStatus(const VerifyResult& result) {
    return statusOf(endingOf(result.outcome), result.mayPassWithTime,
                    result.differing + result.missing + result.refused > 0);
}

} // namespace exit_status
