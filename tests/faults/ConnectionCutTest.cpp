// The server shuts paldrin-cli's attachment down in the middle of a run, as
// an administrator does by deleting its row of MON$ATTACHMENTS: the program
// ends with a failure and the client library's reason instead of waiting
// forever, and every file keeps one whole version. A relay loses the answer
// to a commit that the server carried out. A file's rows wait for the test
// while the run times out or its attachment is cut. The server stays up, so
// this runs beside the other tests.

#include "CliFolder.h"
#include "FakeView.h"
#include "Relay.h"
#include "RequireServer.h"
#include "VersionedFiles.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "platform/FileSystem.h"
#include "run/Messages.h"
#include "run/PublishingRun.h"
#include "run/UDM.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <regex>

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
        EXPECT_EQ(outcome.exitCode, 75) << outcome.err;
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

// Through `relay`, to `db` on the test server.
std::vector<std::string> argumentsThrough(const bench::Relay& relay, const TestDatabase& db) {
    const std::string connection = db.connectionString();
    return clitest::launchArguments("127.0.0.1/" + std::to_string(relay.port()),
                                    connection.substr(connection.find(':') + 1), db.user(),
                                    db.password());
}

std::string storedCount(TestDatabase& db, const std::string& table) {
    return db.query("SELECT COUNT(*) FROM " + table).at(0).at(0).value_or("");
}

// Two published files, a.txt and b.txt, and the list of both.
void writeTwoFiles(CliFolder& folder) {
    folder.write("a.txt", clitest::publishedFile("a.txt", "20240102030405", {"um", "dois"}));
    folder.write("b.txt", clitest::publishedFile("b.txt", "20240102030405", {"tres"}));
    folder.writeList({"a.txt", "b.txt"});
}

constexpr char kCommittedA[] = "REPOSITORIO WHERE ARQUIVO = 'APP\\A.TXT'";

// The round trip of the commit of a.txt when `publish` publishes the two
// files through the relay into a fresh database: the one after whose answer
// the file is seen committed. 0 when it never is.
std::uint64_t
commitRoundTrip(const std::function<void(CliFolder&, bench::Relay&, TestDatabase&)>& publish) {
    TestDatabase probed(TestDatabase::Mode::Server);
    CliFolder folder;
    writeTwoFiles(folder);
    std::atomic<std::uint64_t> commit{0};
    bench::Relay relay(testsupport::requiredServerPort(), std::chrono::microseconds(0));
    relay.onRoundTrip([&](std::uint64_t number) {
        if (commit == 0 && storedCount(probed, kCommittedA) == "1") {
            commit = number - 1;
        }
    });
    publish(folder, relay, probed);
    return commit;
}

// The connection breaks after the commit of a file reached the server, which
// carries it out: the program cannot know whether the file is published, and
// says so instead of reporting it failed; the next file is not started. The
// round trip of the commit is found on a first run of the same publish.
TEST(LostCommitAnswerTest, TheFilesOutcomeIsUnknownAndRunningAgainSettlesIt) {
    PALDRIN_REQUIRE_SERVER();
    const std::uint64_t commit =
        commitRoundTrip([](CliFolder& folder, bench::Relay& relay, TestDatabase& db) {
            const auto whole = folder.run(argumentsThrough(relay, db), kRunDeadline);
            ASSERT_EQ(whole.exitCode, 0) << whole.err;
        });
    ASSERT_GT(commit, 0u) << "the file was never seen committed during the run";

    TestDatabase db(TestDatabase::Mode::Server);
    CliFolder folder;
    writeTwoFiles(folder);
    std::optional<bench::Relay> relay(std::in_place, testsupport::requiredServerPort(),
                                      std::chrono::microseconds(0));
    relay->cutAnswerTo(commit);
    auto child = folder.start(argumentsThrough(*relay, db), kRunDeadline);
    const auto lost = child->wait();
    relay.reset();
    ASSERT_TRUE(lost.exited && !lost.timedOut) << lost.err;
    EXPECT_EQ(lost.exitCode, 75) << lost.err;
    EXPECT_EQ(lost.out, "a.txt: unknown\n");
    EXPECT_NE(lost.err.find("a.txt: N\u00E3o se sabe se o Registro foi gravado: a.txt\n"
                            "A conex\u00E3o caiu antes da resposta \u00E0 confirma\u00E7\u00E3o "
                            "(commit): atualize de novo ou confira com paldrin-cli --verify.\n"),
              std::string::npos)
        << lost.err;
    EXPECT_TRUE(faulttest::namesALostAttachment(lost.err)) << lost.err;
    EXPECT_NE(lost.err.find("published 0, unchanged 0, skipped 0, failed 0, unknown 1\n"),
              std::string::npos)
        << lost.err;
    EXPECT_EQ(lost.err.find("OLE error"), std::string::npos) << lost.err;

    // The server did commit it; a second run finds it published.
    faulttest::waitUntilDetached(db, child->pid());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(storedCount(db, kCommittedA), "1");
    EXPECT_EQ(storedCount(db, "REPOSITORIO_DADOS WHERE ID = 1"), "2");
    std::vector<std::string> verify = faulttest::launchArgumentsFor(db);
    verify.insert(verify.begin(), "--verify");
    const auto verified = folder.run(verify, kRunDeadline);
    EXPECT_EQ(verified.exitCode, 1) << verified.err;
    EXPECT_EQ(verified.out, "a.txt: same\nb.txt: missing\n");
    const auto again = folder.run(faulttest::launchArgumentsFor(db), kRunDeadline);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("published 1, unchanged 1, skipped 0, failed 0\n"), std::string::npos)
        << again.err;
}

// The run tells its face the same message, which the window programs show
// in a message box; the window stays open for another run.
TEST(LostCommitAnswerTest, TheWindowShowsTheSameMessage) {
    PALDRIN_REQUIRE_SERVER();
    const auto publish = [](CliFolder& folder, bench::Relay& relay, TestDatabase& db,
                            FakeView& view) {
        TDM dm;
        dm.Usuario = db.user();
        dm.Senha = db.password();
        const std::string connection = db.connectionString();
        PublishingRun run(dm, view, platform::realFileSystem(), folder.path().string() + "/",
                          "APP\\", "127.0.0.1/" + std::to_string(relay.port()),
                          connection.substr(connection.find(':') + 1));
        return run.execute();
    };
    const std::uint64_t commit =
        commitRoundTrip([&](CliFolder& folder, bench::Relay& relay, TestDatabase& db) {
            FakeView view;
            EXPECT_EQ(publish(folder, relay, db, view).published, 2);
        });
    ASSERT_GT(commit, 0u) << "the file was never seen committed during the run";

    TestDatabase db(TestDatabase::Mode::Server);
    CliFolder folder;
    writeTwoFiles(folder);
    bench::Relay relay(testsupport::requiredServerPort(), std::chrono::microseconds(0));
    relay.cutAnswerTo(commit);
    FakeView view;
    const RunResult result = publish(folder, relay, db, view);
    EXPECT_EQ(result.outcome, RunResult::Outcome::CommitUnknown);
    EXPECT_EQ(result.published, 0);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.unknown, 1);
    EXPECT_EQ(view.log, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(view.messages, std::vector<std::string>{std::string(messages::kCommitUnknownHead) +
                                                      "a.txt" + messages::kCommitUnknownTail});
    EXPECT_TRUE(view.failures.empty());
    EXPECT_FALSE(view.saw("listFinished"));
    ASSERT_FALSE(view.events.empty());
    EXPECT_EQ(view.events.back(), "runEnded");
}

enum class MidFileEnd { Timeout, AttachmentCut };

struct MidFileCase {
    const char* name;
    MidFileEnd end;
    std::vector<std::string> options;
    // After "a.txt, line N: " on standard error; empty: a lost attachment's reason.
    std::string said;
};

void PrintTo(const MidFileCase& c, std::ostream* out) {
    *out << c.name;
}

class MidFileTest : public testing::TestWithParam<MidFileCase> {};

// Content line 300 (the file's line 301) waits for a row that the test holds
// locked: the run ends there, and its message names the entry and a line of
// the batch that was under way.
TEST_P(MidFileTest, TheFailureNamesTheEntryAndTheLine) {
    PALDRIN_REQUIRE_SERVER();
    const MidFileCase& c = GetParam();
    TestDatabase db(TestDatabase::Mode::Server);
    db.execute("CREATE TABLE TRAVA (ID INTEGER NOT NULL PRIMARY KEY, X INTEGER)");
    db.execute("INSERT INTO TRAVA VALUES (1, 0)");
    db.execute("CREATE SEQUENCE CHEGOU");
    db.execute("CREATE TRIGGER ESPERA FOR REPOSITORIO_DADOS BEFORE INSERT AS "
               "DECLARE N BIGINT; BEGIN IF (NEW.SEQUENCIA = 300) THEN BEGIN "
               "N = GEN_ID(CHEGOU, 1); UPDATE TRAVA SET X = X + 1 WHERE ID = 1; END END");
    db::Connection holder;
    holder.params()["Database"] = db.connectionString();
    holder.params()["User_Name"] = db.user();
    holder.params()["Password"] = db.password();
    holder.open();
    holder.startTransaction();
    db::Statement(holder).execute("UPDATE TRAVA SET X = 1 WHERE ID = 1");

    CliFolder folder;
    std::vector<std::string> lines;
    for (int i = 1; i <= 1000; ++i) {
        lines.push_back("linha " + std::to_string(i));
    }
    folder.write("a.txt", clitest::publishedFile("a.txt", "20240102030405", lines));
    folder.writeList({"a.txt"});
    std::vector<std::string> arguments = c.options;
    const auto direct = faulttest::launchArgumentsFor(db);
    arguments.insert(arguments.end(), direct.begin(), direct.end());
    auto child = folder.start(arguments, kRunDeadline);

    const auto arrivedBy = Clock::now() + std::chrono::seconds(60);
    while (db.query("SELECT GEN_ID(CHEGOU, 0) FROM RDB$DATABASE").at(0).at(0).value() != "1") {
        ASSERT_LT(Clock::now(), arrivedBy) << "line 301 never reached the server\n"
                                           << child->wait().err;
        child->collectFor(std::chrono::milliseconds(5));
    }
    if (c.end == MidFileEnd::AttachmentCut) {
        db.execute("DELETE FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " +
                   std::to_string(child->pid()));
    }
    const auto outcome = child->wait();
    holder.rollback();
    holder.close();
    std::cout << c.name << ", stderr:\n" << outcome.err;
    ASSERT_TRUE(outcome.exited && !outcome.timedOut) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 75) << outcome.err;
    std::smatch where;
    ASSERT_TRUE(std::regex_search(outcome.err, where, std::regex("a\\.txt, line ([0-9]+): ")))
        << outcome.err;
    // The 1,000 content lines go in one packed batch.
    const int line = std::stoi(where[1]);
    EXPECT_GE(line, 2) << outcome.err;
    EXPECT_LE(line, 1001) << outcome.err;
    const std::string after = where.suffix();
    if (c.said.empty()) {
        EXPECT_TRUE(faulttest::namesALostAttachment(after)) << outcome.err;
    } else {
        EXPECT_EQ(after.rfind(c.said, 0), 0u) << outcome.err;
    }
    EXPECT_NE(outcome.err.find("published 0, unchanged 0, skipped 0, failed 1\n"),
              std::string::npos)
        << outcome.err;
    faulttest::waitUntilDetached(db, child->pid());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(storedCount(db, "REPOSITORIO"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MidFileTest,
    testing::Values(MidFileCase{"Timeout",
                                MidFileEnd::Timeout,
                                {"--timeout", "3"},
                                "the server did not answer within 3 s; the connection was "
                                "closed.\n"},
                    MidFileCase{
                        "AttachmentCut", MidFileEnd::AttachmentCut, {"--lock-timeout", "600"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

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
