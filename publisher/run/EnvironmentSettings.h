#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class TDM;

// The variables a program's main reads once, so that the data module and the
// units below it take plain values and never look at the environment.
inline constexpr char kLockTimeoutVariable[] = "PALDRIN_LOCK_TIMEOUT";
inline constexpr char kBatchSizeVariable[] = "PALDRIN_BATCH_SIZE";

// What the environment sets for a run. A variable left unset, or holding
// anything but a positive whole number of at most nine digits, leaves its
// default: a misspelt value must not turn into no wait or row by row.
struct EnvironmentSettings {
    // Seconds a file's transaction waits for another publisher.
    int lockTimeout;
    // Row changes of one statement shape sent together; 1 is row by row,
    // for measuring.
    std::size_t batchSize;
};

// A variable's value by name; nothing when it is not set.
using VariableLookup = std::function<std::optional<std::string>(const std::string&)>;

// Reads PALDRIN_LOCK_TIMEOUT and PALDRIN_BATCH_SIZE through `lookup`: the
// process environment, unless given.
EnvironmentSettings readEnvironmentSettings(const VariableLookup& lookup = {});

// Hands the settings to the data module: its lock time-out (and with it the
// bound on the server's silence, unless that is set), and the batch size of
// both its providers.
void applySettings(TDM& dm, const EnvironmentSettings& settings);
