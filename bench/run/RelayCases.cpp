/*
 * Compares the network cost of paldrin-cli with that of the plain client by sending both through a
 * relay that delays and counts the traffic. Each scenario is a list of steps run in order on the
 * same pair of databases, every step building on what the one before it stored, and each prints
 * one table row. Batching is switched through the environment variable PALDRIN_BATCH_SIZE, which
 * is set or removed before the steps run and removed again at the end. A last case measures the
 * gain from batching at 10 ms against a goal.
 */
#include "RelayCases.h"

#include "CliRun.h"
#include "PlainPublisher.h"
#include "Relay.h"
#include "TestDatabase.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bench::Relay;

namespace benchrun {

namespace {

// One run of paldrin-cli: the stamp and content variant to write into the files, and the text its
// standard error must contain. An empty option marks a publishing step, which the plain client
// then repeats; with an option there is no plain run and the table shows a dash.
struct RelayStep {
    const char* name;
    const char* stamp;
    bool changed;
    const char* summary;
    const char* option = "";
};

// `db` as reached through `relay`.
Database throughRelay(const Database& db, const Relay& relay) {
    Database via = db;
    via.server = "127.0.0.1/" + std::to_string(relay.port());
    via.connection = via.server + ":" + via.path;
    return via;
}

// Runs the steps on a fresh server database through `relay` and prints one
// line per step; returns each step's time. A step that publishes is then
// done by the plain client on a database of its own, through the same relay,
// for its round trips.
std::vector<double> relaySteps(const Workspace& workspace, Relay& relay, const char* what,
                               int files, int lines, const std::vector<RelayStep>& steps,
                               const char* delay, const char* batching) {
    // Two databases, so that the plain client meets the same stored state at each step as
    // paldrin-cli did; on a shared one it would find every file already published.
    const Database db = freshDatabase(workspace, "server", "relay");
    const Database plainDb = freshDatabase(workspace, "server", "relay-plain");
    const Database viaRelay = throughRelay(db, relay);
    const Database plainViaRelay = throughRelay(plainDb, relay);
    const fs::path folder = workspace.programFolder("relay");
    std::vector<double> times;
    for (const RelayStep& step : steps) {
        // The files are written anew for each step while the databases keep their rows, so a
        // step's stamp decides whether it publishes or finds everything unchanged.
        writeFiles(folder, files, lines, step.stamp, step.changed);
        // Reset right before each of the two runs, so that neither count includes the other's
        // traffic or that of an earlier step.
        relay.resetCounts();
        const CliMeasure run = runCli(folder, viaRelay, workspace.lockFolder(), step.option);
        if (run.err.find(step.summary) == std::string::npos) {
            throw std::runtime_error(std::string(step.name) + ": paldrin-cli said '" + run.err +
                                     "'");
        }
        const Relay::Counts counts = relay.counts();
        std::string plain = "-";
        std::string plainPerFile = "-";
        if (step.option[0] == '\0') {
            relay.resetCounts();
            // Only the round trips are of interest here; the returned times are dropped.
            plainPublish(plainViaRelay, folder);
            const std::uint64_t trips = relay.counts().roundTrips;
            plain = std::to_string(trips);
            char perFile[32];
            // An average over the files: 250 trips for 100 files print as 2.5.
            std::snprintf(perFile, sizeof perFile, "%.1f", static_cast<double>(trips) / files);
            plainPerFile = perFile;
        }
        std::printf("  %-6s %-11s %-22s %-16s %9llu %9s %9.1f %9s %9.1f %9.1f %8.2f\n", delay,
                    batching, what, step.name, static_cast<unsigned long long>(counts.roundTrips),
                    plain.c_str(), static_cast<double>(counts.roundTrips) / files,
                    plainPerFile.c_str(), static_cast<double>(counts.toServer) / 1000.0,
                    static_cast<double>(counts.toClient) / 1000.0, run.wall);
        std::fflush(stdout);
        times.push_back(run.wall);
    }
    drop(db);
    drop(plainDb);
    return times;
}

std::uint16_t relayedPort() {
    return testsupport::serverPort().value_or(0);
}

// Each delay's steps, batched and row by row.
void relayTable(const Workspace& workspace, bool countsOnly) {
    // The order matters. The second step has a newer stamp but the same content, the third changes
    // content as well, and the last two reuse the third one's stamp and content, so that nothing
    // is left to publish and verify finds no difference.
    const std::vector<RelayStep> oneFile = {
        {"first publish", "20240101000000", false, "published 1, unchanged 0, skipped 0, failed 0"},
        {"newer, unchanged", "20240102000000", false,
         "published 1, unchanged 0, skipped 0, failed 0"},
        {"newer, 1 % changed", "20240103000000", true,
         "published 1, unchanged 0, skipped 0, failed 0"},
        {"equal stamps", "20240103000000", true, "published 0, unchanged 1, skipped 0, failed 0"},
        {"verify", "20240103000000", true, "verify: same 1, differ 0, missing 0, skipped 0",
         "--verify"},
    };
    const std::vector<RelayStep> list = {
        {"first publish", "20240101000000", false,
         "published 100, unchanged 0, skipped 0, failed 0"},
        {"equal stamps", "20240101000000", false,
         "published 0, unchanged 100, skipped 0, failed 0"},
        {"verify", "20240101000000", false, "verify: same 100, differ 0, missing 0, skipped 0",
         "--verify"},
    };
    std::printf("\nserver through the relay (one-way delay each direction; round trips are "
                "requests the server answers; plain: the plain client's, for the same work)\n");
    std::printf("  %-6s %-11s %-22s %-16s %9s %9s %9s %9s %9s %9s %8s\n", "rtt", "batching",
                "files", "step", "trips", "plain", "per file", "plain/f", "KB up", "KB down", "s");
    // The delay applies in each direction, so the round trip is twice as long: 0, 1000 and 5000
    // microseconds are shown as 0, 2 and 10 ms.
    for (const int oneWayMicros : {0, 1000, 5000}) {
        Relay relay(relayedPort(), std::chrono::microseconds(oneWayMicros));
        const std::string rtt = std::to_string(2 * oneWayMicros / 1000) + " ms";
        for (const bool batched : {true, false}) {
            // Without the variable paldrin-cli uses its own batch size; a size of 1 gives the
            // row-by-row runs.
            if (batched) {
                ::unsetenv("PALDRIN_BATCH_SIZE");
            } else {
                ::setenv("PALDRIN_BATCH_SIZE", "1", 1);
            }
            const char* batching = batched ? "batched" : "row by row";
            relaySteps(workspace, relay, "1 x 2,000 lines", 1, 2000, oneFile, rtt.c_str(),
                       batching);
            relaySteps(workspace, relay, "100 x 20 lines", 100, 20, list, rtt.c_str(), batching);
            // Counting needs just one pass, the batched one without delay. The variable has been
            // removed just above, so returning here leaves no setting behind.
            if (countsOnly) {
                return;
            }
        }
        ::unsetenv("PALDRIN_BATCH_SIZE");
    }
}

// The first publish of 100 files of 2,000 lines at 10 ms, batched and row by
// row. Row by row takes about half an hour; it runs on a few of the files,
// and the time of the rest follows from their equal size.
void tenMillisecondsFirstPublish(const Workspace& workspace) {
    constexpr int kRowByRowFiles = 5;
    Relay relay(relayedPort(), std::chrono::microseconds(5000));
    const std::vector<RelayStep> first = {{"first publish", "20240101000000", false,
                                           "published 100, unchanged 0, skipped 0, failed 0"}};
    // Runs while the variable is unset, as relayTable leaves it, and therefore batched. The
    // row-by-row run below needs the setenv in between.
    const double batched =
        relaySteps(workspace, relay, "100 x 2,000 lines", kFiles, kLines, first, "10 ms", "batched")
            .front();
    ::setenv("PALDRIN_BATCH_SIZE", "1", 1);
    const std::vector<RelayStep> few = {{"first publish", "20240101000000", false,
                                         "published 5, unchanged 0, skipped 0, failed 0"}};
    // Scaled up from the few files to all of them: with 100 files, 90 s measured for 5 count as 90
    // * 100 / 5 = 1,800 s. The time comes first in the expression, so the whole calculation is
    // done in floating point.
    const double rowByRow = relaySteps(workspace, relay, "5 x 2,000 lines", kRowByRowFiles, kLines,
                                       few, "10 ms", "row by row")
                                .front() *
                            kFiles / kRowByRowFiles;
    ::unsetenv("PALDRIN_BATCH_SIZE");
    const double speed = rowByRow / batched;
    std::printf("  10 ms, first publish of 100 x 2,000 lines: batched %.1f s, row by row %.0f s "
                "(from %d files), %.1f x (goal >= 30): %s\n",
                batched, rowByRow, kRowByRowFiles, speed, speed >= 30 ? "met" : "MISSED");
}

} // namespace

// With countsOnly the slow 10 ms comparison is left out as well, since it yields times and not
// counts.
void relayCases(const Workspace& workspace, bool countsOnly) {
    relayTable(workspace, countsOnly);
    if (!countsOnly) {
        tenMillisecondsFirstPublish(workspace);
    }
}

} // namespace benchrun
