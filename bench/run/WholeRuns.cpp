/*
 * Runs the same sequence of publishes through paldrin-cli and the plain client, each on its own
 * database, and collects their times. The steps build on each other: every step publishes over
 * what the previous one left, so their order matters. Figures pile up in one map over the rounds
 * until the report takes their medians. A wrong summary or differing digests end the run with an
 * exception.
 */
#include "WholeRuns.h"

#include "CliRun.h"
#include "PlainPublisher.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace benchrun {

namespace {

constexpr int kLargeLines = 2000000;
// The most paldrin-cli may hold publishing the large file.
constexpr double kLargePeakGoalMiB = 100.0;

// The steps after the start-up, in order, with the summary each must end with.
struct WholeRunStep {
    // Serves as the key in the figures map, so the leading digit gives the printed order, and
    // round() also tests it.
    const char* name;
    const char* stamp;
    bool changed;
    const char* summary;
};
// Step 2 still counts 100 published, because the newer stamp decides that and not the lines. Step
// 4 writes the same stamp and content as step 3, so all 100 files must come out unchanged.
const WholeRunStep kWholeRunSteps[] = {
    {"1 first publish", "20240101000000", false, "published 100, unchanged 0, skipped 0, failed 0"},
    {"2 newer stamps, lines unchanged", "20240102000000", false,
     "published 100, unchanged 0, skipped 0, failed 0"},
    {"3 newer stamps, 1 % changed", "20240103000000", true,
     "published 100, unchanged 0, skipped 0, failed 0"},
    {"4 equal stamps", "20240103000000", true, "published 0, unchanged 100, skipped 0, failed 0"},
};

} // namespace

void WholeRuns::round() {
    const Database cliDb = freshDatabase(workspace_, mode_, "cli");
    const Database loopDb = freshDatabase(workspace_, mode_, "loop");
    const fs::path folder = workspace_.programFolder(mode_ + "-files");

    const fs::path empty = workspace_.programFolder(mode_ + "-empty");
    // The temporary stream creates or empties the list file and closes it at the end of this
    // statement, before paldrin-cli starts.
    std::ofstream(empty / "ListaArquivos.txt", std::ios::trunc);
    const CliMeasure noop = runCli(empty, cliDb, workspace_.lockFolder());
    // No loop times are added here, which is how the step table knows that the plain client has no
    // counterpart.
    Figures& startup = figures_["0 start-up, empty list"];
    startup.cli.push_back(noop.wall);
    startup.cpu.push_back(noop.cpu);
    startup.peak.push_back(noop.peakMiB);

    for (const WholeRunStep& step : kWholeRunSteps) {
        largestFile_ =
            std::max(largestFile_, writeFiles(folder, kFiles, kLines, step.stamp, step.changed));
        Figures& figures = figures_[step.name];
        const CliMeasure cli = runCli(folder, cliDb, workspace_.lockFolder());
        if (cli.err.find(step.summary) == std::string::npos) {
            throw std::runtime_error(std::string(step.name) + ": paldrin-cli said '" + cli.err +
                                     "'");
        }
        figures.cli.push_back(cli.wall);
        figures.cpu.push_back(cli.cpu);
        figures.peak.push_back(cli.peakMiB);
        const auto [loopWall, loopCpu] = plainPublish(loopDb, folder);
        figures.loop.push_back(loopWall);
        figures.loopCpu.push_back(loopCpu);
        // Only step 2 is compared with a bare fetch, which reads the rows the plain client has
        // just left.
        if (step.name[0] == '2') {
            figures.fetch.push_back(bareFetch(loopDb));
        }
        const std::string a = digest(cliDb);
        const std::string b = digest(loopDb);
        // The comparison follows every step, so a difference is reported under the step that
        // caused it.
        if (a != b) {
            throw std::runtime_error(std::string(step.name) + ": paldrin-cli left " + a +
                                     ", the plain loop " + b);
        }
    }
    drop(cliDb);
    drop(loopDb);
}

void WholeRuns::report(int rounds) const {
    reportWholeRuns(mode_, rounds, figures_, largestFile_);
}

void WholeRuns::largeFile() {
    const Database db = freshDatabase(workspace_, mode_, "large");
    const fs::path folder = workspace_.programFolder(mode_ + "-large");
    // Both passes use one database and folder: the second pass has a newer stamp and replaces what
    // the first one stored. The size is not put into largestFile_, so the memory goal of the main
    // cases stays tied to their own files.
    for (const bool changed : {false, true}) {
        const std::size_t size = writeFiles(folder, 1, kLargeLines,
                                            changed ? "20240102000000" : "20240101000000", changed);
        const CliMeasure run = runCli(folder, db, workspace_.lockFolder());
        std::printf("  large file %.1f MiB (%d lines), %s: %.2f s, peak %.1f MiB, goal <= "
                    "%.0f MiB: %s\n",
                    static_cast<double>(size) / kMiB, kLargeLines,
                    changed ? "republish, 1 % changed" : "first publish", run.wall, run.peakMiB,
                    kLargePeakGoalMiB, run.peakMiB <= kLargePeakGoalMiB ? "met" : "MISSED");
        std::fflush(stdout);
    }
    drop(db);
}

} // namespace benchrun
