// The server shuts paldrin-cli's attachment down in the middle of a run, as
// an administrator does by deleting its row of MON$ATTACHMENTS: the program
// ends with a failure and the client library's reason instead of waiting
// forever, and every file keeps one whole version. The server stays up, so
// this runs beside the other tests.

#include "CliFolder.h"
#include "RequireServer.h"
#include "VersionedFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>

namespace {

using clitest::CliFolder;
using faulttest::VersionedFiles;
using testsupport::TestDatabase;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 5;
constexpr int kLines = 4000;
constexpr int kCuts = 12;
constexpr int kMaxRounds = 60;
// Far beyond a whole run; a program still going by then hangs.
constexpr auto kRunDeadline = std::chrono::seconds(60);

TEST(ConnectionCutTest, RunFailsWithTheReasonAndNothingHalfWrittenIsVisible) {
    PALDRIN_REQUIRE_SERVER();
    TestDatabase db(TestDatabase::Mode::Server);
    CliFolder folder;
    const VersionedFiles files(folder, kFiles, kLines);
    const auto arguments = faulttest::launchArgumentsFor(db);

    // The id of a started run's attachment, once the server lists it (that
    // takes a while on a loaded machine); empty when it never does. Only that
    // attachment is ever cut: the test's own, and the server's other clients,
    // carry on.
    const auto attachmentOf = [&](auto& child) {
        const std::string query =
            "SELECT MON$ATTACHMENT_ID FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " +
            std::to_string(child.pid()) + " AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION";
        const auto attachBy = Clock::now() + std::chrono::seconds(20);
        for (;;) {
            const auto rows = db.query(query);
            if (!rows.empty()) {
                return rows.at(0).at(0).value();
            }
            if (Clock::now() >= attachBy) {
                return std::string();
            }
            child.collectFor(std::chrono::milliseconds(5));
        }
    };

    // Two whole runs: the first publish, then a republish, whose time from
    // its attachment to its end bounds the moments of the cuts. The cuts come
    // in its first three quarters, since deleting an attachment takes time too.
    files.write(0);
    const auto first = folder.run(arguments, kRunDeadline);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    files.write(1);
    auto republish = folder.start(arguments, kRunDeadline);
    attachmentOf(*republish);
    const auto attached = Clock::now();
    const auto whole = republish->wait();
    auto attachedFor = Clock::now() - attached;
    ASSERT_EQ(whole.exitCode, 0) << whole.err;

    std::vector<int> stored(kFiles + 1, 1);
    std::mt19937 random(std::random_device{}());
    const auto momentWithin = [&](Clock::duration run) {
        return std::chrono::milliseconds(std::uniform_int_distribution<long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(run).count() * 3 / 4)(random));
    };
    int cuts = 0;
    int version = 2;
    for (; cuts < kCuts && version < kMaxRounds; ++version) {
        files.write(version);
        auto child = folder.start(arguments, kRunDeadline);
        const std::string attachment = attachmentOf(*child);
        const auto cutAttached = Clock::now();
        child->collectFor(momentWithin(attachedFor));
        if (!attachment.empty()) {
            db.execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + attachment);
        }
        const auto outcome = child->wait();
        ASSERT_FALSE(outcome.timedOut) << "still running " << kRunDeadline.count()
                                       << " s after its attachment was cut; stderr:\n"
                                       << outcome.err;
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
        if (outcome.exitCode == 0) {
            // Done before the cut. The load on the machine changes: the next
            // cuts come within the time this run was attached.
            attachedFor = Clock::now() - cutAttached;
            stored.assign(kFiles + 1, version);
            continue;
        }
        ++cuts;
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_EQ(outcome.err.find("published 5,"), std::string::npos) << outcome.err;
        EXPECT_TRUE(faulttest::namesALostAttachment(outcome.err)) << outcome.err;
        std::cout << "cut " << cuts << ", stderr:\n" << outcome.err;
        faulttest::waitUntilDetached(db, child->pid());
        ASSERT_FALSE(HasFatalFailure());
        for (int file = 1; file <= kFiles; ++file) {
            const int now = files.storedVersion(db, file);
            ASSERT_TRUE(now == stored[file] || now == version)
                << files.key(file) << " holds version " << now << " after cut " << cuts;
            stored[file] = now;
        }
    }
    EXPECT_EQ(cuts, kCuts) << "the runs ended before the cuts came";
    std::cout << cuts << " cuts in " << version - 2 << " rounds\n";

    const auto again = folder.run(arguments, kRunDeadline);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    for (int file = 1; file <= kFiles; ++file) {
        EXPECT_EQ(files.storedVersion(db, file), version - 1) << files.key(file);
    }
}

// The client library words a lost attachment in several ways, depending on
// where the client stood when the server dropped it; each one is a reason.
TEST(LostAttachmentReasonTest, EveryWordingOfALostAttachmentIsAReasonAndNothingElse) {
    const struct {
        const char* text;
        bool reason;
    } cases[] = {
        {"f3.txt, line 1: OLE error 8000FFFF.\nconnection shutdown\n", true},
        {"f1.txt: Error reading data from the connection.\n", true},
        {"f2.txt: Error writing data to the connection.\n", true},
        {"database /srv/x.fdb shutdown\n", true},
        {"Unable to complete network request to host \"localhost\".\n", true},
        {"connection lost to database\n", true},
        {"f1.txt: lock conflict on no wait transaction\n", false},
        {"published 2, unchanged 0, skipped 0, failed 1\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(faulttest::namesALostAttachment(c.text), c.reason) << c.text;
    }
}

} // namespace
