#include "LargeRepository.h"

#include "CliRun.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace fs = std::filesystem;

namespace benchrun {

namespace {

constexpr int kNewFiles = 1000;
constexpr int kStoredHeaders = 500000;
constexpr int kListEntries = 100000;
// The entries at the start and at the end of the long list whose pace is told.
constexpr int kPaceEntries = 1000;
// Content lines of each new file: small, so that the header table's cost shows.
constexpr int kNewFileLines = 20;
constexpr double kStoredHeadersGoal = 1.5;

// `count` header rows without content under the folder ARCHIVE, identifiers
// 1 to `count`, written by one block on the server rather than a round trip
// per row.
void storeHeaders(const Database& db, int count) {
    execute(db, "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " +
                    std::to_string(count) +
                    ") DO BEGIN I = I + 1; INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) "
                    "VALUES (:I, 'ARCHIVE\\F' || LPAD(:I, 7, '0') || '.TXT', "
                    "TIMESTAMP '2024-01-01 00:00:00'); END END");
}

std::string summaryOfNewFiles(int files) {
    return "published " + std::to_string(files) + ", unchanged 0, skipped 0, failed 0";
}

// Waits until paldrin-cli has said that `entry` is published; returns the
// seconds since `start`.
double publishedAt(clitest::ChildProcess& cli, const std::string& entry, Clock::time_point start) {
    if (!cli.waitForOutput(entry + ": published\n")) {
        throw std::runtime_error("long list: paldrin-cli ended or overran before " + entry +
                                 " was published: " + cli.wait().err);
    }
    return secondsSince(start);
}

// Seconds from the start of the long list until these entries were published.
struct LongListTimes {
    double firstDone = 0;   // the first kPaceEntries
    double lastStarted = 0; // all but the last kPaceEntries
    double allDone = 0;
};

LongListTimes publishLongList(const fs::path& folder, const Database& db) {
    const auto started = Clock::now();
    const auto cli = startCli(folder, db, std::chrono::hours(3));
    LongListTimes times;
    times.firstDone = publishedAt(*cli, fileName(kPaceEntries), started);
    times.lastStarted = publishedAt(*cli, fileName(kListEntries - kPaceEntries), started);
    times.allDone = publishedAt(*cli, fileName(kListEntries), started);
    const clitest::ProcessOutcome outcome = cli->wait();
    if (!outcome.exited || outcome.exitCode != 0 ||
        outcome.err.find(summaryOfNewFiles(kListEntries)) == std::string::npos) {
        throw std::runtime_error("long list: paldrin-cli said '" + outcome.err + "'");
    }
    return times;
}

} // namespace

void newFilesIntoStoredHeaders(const Workspace& workspace, const std::string& mode) {
    const fs::path folder = workspace.programFolder(mode + "-new-files");
    writeFiles(folder, kNewFiles, kNewFileLines, "20240101000000", false);
    double times[2] = {};
    for (const int stored : {0, kStoredHeaders}) {
        const Database db = freshDatabase(workspace, mode, stored == 0 ? "no-headers" : "headers");
        if (stored != 0) {
            const auto started = Clock::now();
            storeHeaders(db, stored);
            std::printf("  %d header rows stored under another folder in %.1f s\n", stored,
                        secondsSince(started));
            std::fflush(stdout);
        }
        const CliMeasure run = runCli(folder, db, workspace.lockFolder());
        if (run.err.find(summaryOfNewFiles(kNewFiles)) == std::string::npos) {
            throw std::runtime_error("new files: paldrin-cli said '" + run.err + "'");
        }
        times[stored == 0 ? 0 : 1] = run.wall;
        drop(db);
    }
    const double ratio = times[1] / times[0];
    std::printf("  %d new files of %d lines: into an empty repository %.2f s, into %d stored "
                "headers %.2f s, %.2f x (goal <= %.1f): %s\n",
                kNewFiles, kNewFileLines, times[0], kStoredHeaders, times[1], ratio,
                kStoredHeadersGoal, ratio <= kStoredHeadersGoal ? "met" : "MISSED");
    std::fflush(stdout);
}

void longList(const Workspace& workspace, const std::string& mode) {
    const fs::path folder = workspace.programFolder(mode + "-long-list");
    writeFiles(folder, kListEntries, kNewFileLines, "20240101000000", false);
    const Database db = freshDatabase(workspace, mode, "long-list");
    LongListTimes times;
    try {
        times = publishLongList(folder, db);
    } catch (...) {
        // The database holds up to 100,000 files: not left behind.
        drop(db);
        throw;
    }
    drop(db);
    std::printf("  list of %d new files of %d lines: %.0f s; first %d files %.0f files/s, last "
                "%d files %.0f files/s\n",
                kListEntries, kNewFileLines, times.allDone, kPaceEntries,
                kPaceEntries / times.firstDone, kPaceEntries,
                kPaceEntries / (times.allDone - times.lastStarted));
    std::fflush(stdout);
}

} // namespace benchrun
