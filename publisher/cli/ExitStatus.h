#pragma once

#include "platform/System.h"

#include <optional>

// paldrin-cli's exit statuses, the same for a run, a dry run and a verification.
namespace exit_status {

constexpr int kSuccess = 0;
// A file failed (or, verifying, differs or is missing); also when standard
// output could not be written.
constexpr int kFileFailed = 1;
// Start refused or no connection.
constexpr int kNotStarted = 2;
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

} // namespace exit_status
