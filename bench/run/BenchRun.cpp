// Whole publishing runs through paldrin-cli, embedded and on the server, each
// beside a plain client that does the same database work with statements
// prepared once (WholeRuns, PlainPublisher); tables without keys or indexes
// against the reference schema (UnindexedCase); new files into a large
// header table and a long list (LargeRepository); round trips through a
// delaying relay (RelayCases).
//
//   bench_run [--rounds N] [--mode embedded|server|both|none] [--no-large]
//             [--relay | --relay-counts] [--no-unindexed | --unindexed-only]
//             [--large-repository | --large-repository-only]
// --no-large leaves out the large file; --relay-counts runs only the batched
// relay steps without delay; --unindexed-only runs only the tables without
// keys or indexes (and the relay when asked for), which --no-unindexed leaves
// out (--keyless-only and --no-keyless, their older names, still work);
// --large-repository adds the large-repository cases, which
// --large-repository-only runs alone.
//
// PALDRIN_BENCH_CLI names another paldrin-cli to measure (an earlier build).
// Server mode needs the test server's settings:
//   scripts/firebird-server.sh start && eval "$(scripts/firebird-server.sh env)"

#include "BenchFixture.h"
#include "BenchOptions.h"
#include "CliRun.h"
#include "LargeRepository.h"
#include "RelayCases.h"
#include "TestDatabase.h"
#include "UnindexedCase.h"
#include "WholeRuns.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

using namespace benchrun;

namespace {

bool serverSettings() {
    return !environment("PALDRIN_TEST_SERVER").empty() &&
           !environment("PALDRIN_TEST_SERVER_DIR").empty();
}

void runMode(const Workspace& workspace, const std::string& mode, const BenchOptions& options) {
    std::printf("%s: %d round(s)...\n", mode.c_str(), options.rounds);
    std::fflush(stdout);
    if (options.wholeRuns) {
        WholeRuns runs(workspace, mode);
        for (int round = 0; round < options.rounds; ++round) {
            runs.round();
        }
        runs.report(options.rounds);
        if (options.largeFile) {
            runs.largeFile();
        }
    }
    if (options.unindexed) {
        unindexedCase(workspace, mode, options.rounds);
    }
    if (options.largeRepository) {
        newFilesIntoStoredHeaders(workspace, mode);
        longList(workspace, mode);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--measure") {
        return measureChild(argc, argv);
    }
    const auto options = parseBenchOptions(argc, argv);
    if (!options) {
        return 2;
    }
    try {
        Workspace workspace;
        // The embedded engine of this process and of every paldrin-cli it
        // starts share one lock folder of their own, apart from any server's.
        ::setenv("FIREBIRD_LOCK", workspace.lockFolder().c_str(), 1);
        for (const auto& mode : options->modes) {
            if (mode == "server" && !serverSettings()) {
                std::printf("server: skipped (run scripts/firebird-server.sh start and eval "
                            "\"$(scripts/firebird-server.sh env)\")\n");
                continue;
            }
            runMode(workspace, mode, *options);
        }
        if (options->relay) {
            if (environment("PALDRIN_TEST_SERVER").empty() || !testsupport::serverPort()) {
                std::printf("relay: skipped (no server settings: PALDRIN_TEST_SERVER, "
                            "PALDRIN_FIREBIRD_PORT)\n");
            } else {
                relayCases(workspace, options->relayCountsOnly);
            }
        }
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_run: %s\n", failure.what());
        return 1;
    }
}
