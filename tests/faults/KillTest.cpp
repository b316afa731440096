// paldrin-cli killed outright at random moments while it republishes large
// files: after every kill each file in the repository is entirely the version
// it held before or entirely the new one, and a later run publishes the rest.
//
// The program talks to the server here: a killed client of the server is
// rolled back by the server, which is how the program is used in production.

#include "CliFolder.h"
#include "RequireServer.h"
#include "VersionedFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <random>

namespace {

using clitest::CliFolder;
using faulttest::VersionedFiles;
using testsupport::TestDatabase;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 5;
constexpr int kLines = 20000;
constexpr int kKills = 20;
constexpr int kMaxRounds = 60;
constexpr auto kRunDeadline = std::chrono::seconds(180);

TEST(KillTest, EveryFileIsOneWholeVersionAfterEachKill) {
    PALDRIN_REQUIRE_SERVER();
    TestDatabase db(TestDatabase::Mode::Server);
    CliFolder folder;
    const VersionedFiles files(folder, kFiles, kLines);
    const auto arguments = faulttest::launchArgumentsFor(db);

    std::vector<int> stored(kFiles + 1, VersionedFiles::kAbsent);
    auto expectStored = [&](int version) {
        for (int file = 1; file <= kFiles; ++file) {
            EXPECT_EQ(files.storedVersion(db, file), version) << files.key(file);
            stored[file] = version;
        }
    };

    // Two whole runs: the first publish, then a republish, which bounds the
    // moments of the kills.
    Clock::duration wholeRun{};
    for (int version = 0; version < 2; ++version) {
        files.write(version);
        const auto started = Clock::now();
        const auto outcome = folder.run(arguments, kRunDeadline);
        const auto took = Clock::now() - started;
        wholeRun = took;
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        std::cout << "version " << version << " published in "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
        expectStored(version);
    }

    std::mt19937 random(std::random_device{}());
    const auto momentWithin = [&](Clock::duration run) {
        return std::chrono::milliseconds(std::uniform_int_distribution<long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(run).count())(random));
    };
    int kills = 0;
    int partlyPublished = 0;
    int version = 2;
    for (; kills < kKills && version < kMaxRounds; ++version) {
        files.write(version);
        const auto started = Clock::now();
        auto child = folder.start(arguments, kRunDeadline);
        child->collectFor(momentWithin(wholeRun));
        child->signal(SIGKILL);
        const auto outcome = child->wait();
        ASSERT_FALSE(outcome.timedOut);
        if (outcome.exited) {
            // It finished before the kill came. The load on the machine
            // changes: the next kills come within the time this run took.
            wholeRun = Clock::now() - started;
            ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
            expectStored(version);
            continue;
        }
        ASSERT_EQ(outcome.signal, SIGKILL);
        ++kills;
        faulttest::waitUntilDetached(db, child->pid());
        ASSERT_FALSE(HasFatalFailure());

        int renewed = 0;
        for (int file = 1; file <= kFiles; ++file) {
            const int now = files.storedVersion(db, file);
            ASSERT_NE(now, VersionedFiles::kTorn) << "after kill " << kills;
            ASSERT_TRUE(now == stored[file] || now == version)
                << files.key(file) << " holds version " << now << " after kill " << kills
                << "; expected " << stored[file] << " or " << version;
            renewed += now == version ? 1 : 0;
            stored[file] = now;
        }
        partlyPublished += renewed > 0 && renewed < kFiles ? 1 : 0;
    }
    ASSERT_EQ(kills, kKills) << "the runs ended before the kills came";
    std::cout << kills << " kills in " << version - 2 << " rounds, " << partlyPublished
              << " left the list partly published\n";
    EXPECT_GT(partlyPublished, 0) << "no kill came in the middle of the list";

    // Nothing a killed run left behind stands in the way of the next one.
    const auto outcome = folder.run(arguments, kRunDeadline);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    expectStored(version - 1);
}

} // namespace
