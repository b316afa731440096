#pragma once

// bench_run's command line: which cases run, in which modes, how often.

#include <optional>
#include <string>
#include <vector>

namespace benchrun {

struct BenchOptions {
    int rounds = 1;
    std::vector<std::string> modes{"embedded", "server"};
    bool wholeRuns = true;        // the main cases
    bool largeFile = true;        // with the main cases
    bool unindexed = true;        // tables without keys or indexes
    bool largeRepository = false; // slow: off unless asked for
    bool relay = false;
    bool relayCountsOnly = false;
};

// nullopt, after printing the usage to standard error, for an unknown or
// incomplete option.
std::optional<BenchOptions> parseBenchOptions(int argc, char** argv);

} // namespace benchrun
