/*
 * Turns the command line into a BenchOptions record, starting from its defaults and letting each
 * argument switch fields in turn. The first argument it does not accept prints the usage and ends
 * the parse without a result.
 */
#include "BenchOptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace benchrun {

namespace {

void printUsage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--rounds N] [--mode embedded|server|both|none] [--no-large] "
                 "[--relay | --relay-counts] [--no-unindexed | --unindexed-only] "
                 "[--large-repository | --large-repository-only]\n"
                 "(--no-keyless and --keyless-only are the older names of --no-unindexed and "
                 "--unindexed-only)\n",
                 program);
}

// "both" passes both tests and gives embedded first; "none" passes neither, and the empty list
// means no mode runs.
std::vector<std::string> modesOf(const std::string& name) {
    std::vector<std::string> modes;
    if (name == "both" || name == "embedded") {
        modes.push_back("embedded");
    }
    if (name == "both" || name == "server") {
        modes.push_back("server");
    }
    return modes;
}

} // namespace

std::optional<BenchOptions> parseBenchOptions(int argc, char** argv) {
    BenchOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Without a value after it, the option fails this test and falls through to the usage
        // message.
        if (arg == "--rounds" && i + 1 < argc) {
            // At least one round always runs: atoi gives 0 for "abc", which is raised to 1.
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--mode" && i + 1 < argc) {
            options.modes = modesOf(argv[++i]);
        } else if (arg == "--no-large") {
            options.largeFile = false;
        } else if (arg == "--relay") {
            options.relay = true;
        } else if (arg == "--relay-counts") {
            options.relay = options.relayCountsOnly = true;
        } else if (arg == "--no-unindexed" || arg == "--no-keyless") {
            options.unindexed = false;
        } else if (arg == "--unindexed-only" || arg == "--keyless-only") {
            // `unindexed` keeps its default of true, so that case still runs.
            options.wholeRuns = false;
        } else if (arg == "--large-repository") {
            options.largeRepository = true;
        } else if (arg == "--large-repository-only") {
            options.wholeRuns = options.unindexed = false;
            options.largeRepository = true;
        } else {
            printUsage(argv[0]);
            return std::nullopt;
        }
    }
    return options;
}

} // namespace benchrun
