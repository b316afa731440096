/*
 * Times paldrin-cli on keyed and on unindexed tables with the same files, and prints how much
 * longer the unindexed ones take. Each round gives both layouts a fresh database, a first publish
 * and a small change, then compares their digests. An unexpected summary or a differing digest
 * throws, so the times are printed only when all rounds ended with equal content.
 */
#include "UnindexedCase.h"

#include "CliRun.h"
#include "RunReport.h"

#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace benchrun {

void unindexedCase(const Workspace& workspace, const std::string& mode, int rounds) {
    constexpr int files = 20;
    constexpr int lines = 20000;
    std::map<Tables, std::vector<double>> firstTimes;
    std::map<Tables, std::vector<double>> caseTimes;
    for (int round = 0; round < rounds; ++round) {
        std::map<Tables, std::string> digests;
        for (const Tables tables : {Tables::Reference, Tables::Unindexed}) {
            const Database db = freshDatabase(
                workspace, mode, tables == Tables::Unindexed ? "unindexed" : "keyed", tables);
            const fs::path folder = workspace.programFolder(mode + "-unindexed");
            writeFiles(folder, files, lines, "20240101000000", false);
            const CliMeasure first = runCli(folder, db, workspace.lockFolder());
            // File 1 shrinks from 20,000 to 19,000 lines, so its last 1,000 stored rows have to
            // go. Only files 1 and 2 get the newer stamp.
            writePublishedFile(folder, 1, lines - 1000, "20240102000000", false);
            writePublishedFile(folder, 2, lines, "20240102000000", true);
            const CliMeasure change = runCli(folder, db, workspace.lockFolder());
            // Two newer stamps among 20 files must give 2 published and 18 unchanged; any other
            // summary means the time would measure different work.
            if (change.err.find("published 2, unchanged 18, skipped 0, failed 0") ==
                std::string::npos) {
                throw std::runtime_error("unindexed case: paldrin-cli said '" + change.err + "'");
            }
            firstTimes[tables].push_back(first.wall);
            caseTimes[tables].push_back(change.wall);
            digests[tables] = digest(db);
            drop(db);
        }
        if (digests[Tables::Reference] != digests[Tables::Unindexed]) {
            throw std::runtime_error("unindexed case: the keyed tables hold " +
                                     digests[Tables::Reference] + ", the unindexed ones " +
                                     digests[Tables::Unindexed]);
        }
    }
    const double keyed = median(caseTimes[Tables::Reference]);
    const double unindexed = median(caseTimes[Tables::Unindexed]);
    std::printf("  %d files x %d lines, first publish: keyed %.2f s, unindexed %.2f s\n", files,
                lines, median(firstTimes[Tables::Reference]),
                median(firstTimes[Tables::Unindexed]));
    // The goal compares medians over the rounds: a keyed 0.5 s allows up to 1.5 s unindexed.
    std::printf("  last 1,000 lines of one file cut, 1 %% of another changed: keyed %.3f s, "
                "unindexed %.3f s, %.2f x (goal <= 3): %s\n",
                keyed, unindexed, unindexed / keyed, unindexed <= 3 * keyed ? "met" : "MISSED");
    std::fflush(stdout);
}

} // namespace benchrun
