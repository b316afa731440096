// paldrin-cli never waits forever: not for another publisher that holds the
// repository tables past the lock time-out, not for a server that stops
// answering past --timeout, while connecting as well; and Ctrl-C or SIGTERM
// end it while it waits, the file under way rolled back whole. The other
// publisher is a transaction of this test that reserves both tables as a
// publisher's does; the server that stops answering is a relay that stops
// forwarding without closing anything.

#include "CliFolder.h"
#include "Relay.h"
#include "RequireServer.h"
#include "VersionedFiles.h"
#include "db/Connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using clitest::CliFolder;
using faulttest::VersionedFiles;
using testsupport::TestDatabase;
using Clock = std::chrono::steady_clock;

// Far beyond every bound under test: a program still running by then waits
// without end.
constexpr auto kDeadline = std::chrono::seconds(90);
constexpr int kLines = 60000;

enum class Blocker { OtherPublisher, SilentServer };

struct WaitCase {
    std::string name;
    Blocker blocker;
    std::vector<std::string> options;
    int signal; // sent once the program waits; 0 for none
    int exitCode;
    std::string said; // on standard error
    // Set for the program, as a caller's environment would.
    clitest::Environment environment = {};
};

void PrintTo(const WaitCase& c, std::ostream* out) {
    *out << c.name;
}

class WaitTest : public testing::TestWithParam<WaitCase> {};

TEST_P(WaitTest, EndsInTimeWithTheFileWholeAndSaysWhy) {
    PALDRIN_REQUIRE_SERVER();
    const WaitCase& c = GetParam();
    TestDatabase db(TestDatabase::Mode::Server);
    CliFolder folder;
    const VersionedFiles files(folder, 1, kLines);
    files.write(1);
    const auto direct = faulttest::launchArgumentsFor(db);
    const auto first = folder.run(direct);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    files.write(2);

    std::optional<db::Connection> holder;
    std::optional<bench::Relay> relay;
    std::vector<std::string> arguments = c.options;
    if (c.blocker == Blocker::OtherPublisher) {
        holder.emplace();
        holder->params()["Database"] = db.connectionString();
        holder->params()["User_Name"] = db.user();
        holder->params()["Password"] = db.password();
        holder->open();
        holder->startTransaction(db::Connection::Access::ReadWrite,
                                 {"REPOSITORIO", "REPOSITORIO_DADOS"});
        arguments.insert(arguments.end(), direct.begin(), direct.end());
    } else {
        const auto port = testsupport::serverPort();
        ASSERT_TRUE(port) << "the relay needs the server's port, PALDRIN_FIREBIRD_PORT (eval "
                             "\"$(scripts/firebird-server.sh env)\")";
        relay.emplace(*port, std::chrono::microseconds(0));
        const std::string connection = db.connectionString();
        const auto viaRelay = clitest::launchArguments("127.0.0.1/" + std::to_string(relay->port()),
                                                       connection.substr(connection.find(':') + 1),
                                                       db.user(), db.password());
        arguments.insert(arguments.end(), viaRelay.begin(), viaRelay.end());
    }

    auto child = folder.start(arguments, kDeadline, c.environment);
    // The run holds the file open from its header line to its commit.
    const auto file = folder.path() / "f1.txt";
    const auto openedBy = Clock::now() + std::chrono::seconds(60);
    while (faulttest::readOffset(child->pid(), file) < 0 && Clock::now() < openedBy) {
        child->collectFor(std::chrono::milliseconds(5));
    }
    ASSERT_GE(faulttest::readOffset(child->pid(), file), 0) << child->wait().err;
    if (relay) {
        // The content rows are on their way when the server falls silent.
        const auto sentBy = Clock::now() + std::chrono::seconds(30);
        const auto before = relay->counts().toServer;
        while (relay->counts().toServer < before + 200000 && Clock::now() < sentBy) {
            child->collectFor(std::chrono::milliseconds(5));
        }
        relay->freeze();
    } else {
        child->collectFor(std::chrono::milliseconds(1500));
    }
    const auto waiting = Clock::now();
    if (c.signal != 0) {
        child->signal(c.signal);
    }
    const auto outcome = child->wait();
    const auto took = std::chrono::duration<double>(Clock::now() - waiting).count();
    std::cout << c.name << ": ended " << took << " s after "
              << (c.signal != 0 ? "the signal" : "the wait began") << "\n";
    ASSERT_FALSE(outcome.timedOut) << "still waiting after " << kDeadline.count() << " s; stderr:\n"
                                   << outcome.err;
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    // Every bound under test is a few seconds, far below the default lock
    // time-out of 60.
    EXPECT_LT(took, 45.0) << outcome.err;
    EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;

    // What the program left on the server goes with its connection.
    relay.reset();
    faulttest::waitUntilDetached(db, child->pid());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(files.storedVersion(db, 1), 1);
    holder.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitTest,
    testing::Values(
        WaitCase{"OtherPublisherPastTheLockTimeout",
                 Blocker::OtherPublisher,
                 {"--lock-timeout", "2"},
                 0,
                 75,
                 "f1.txt: O Reposit\xC3\xB3rio est\xC3\xA1 em uso por outro publicador"},
        // The variable sets the same wait as the option.
        WaitCase{"OtherPublisherPastTheLockTimeoutOfTheEnvironment",
                 Blocker::OtherPublisher,
                 {},
                 0,
                 75,
                 "f1.txt: O Reposit\xC3\xB3rio est\xC3\xA1 em uso por outro publicador",
                 {{"PALDRIN_LOCK_TIMEOUT", "2"}}},
        WaitCase{"OtherPublisherAndSigterm", Blocker::OtherPublisher, {}, SIGTERM, 143, "failed 0"},
        WaitCase{"OtherPublisherAndCtrlC", Blocker::OtherPublisher, {}, SIGINT, 130, "failed 0"},
        WaitCase{"SilentServerPastTheTimeout",
                 Blocker::SilentServer,
                 {"--timeout", "3"},
                 0,
                 75,
                 "the server did not answer within 3 s"},
        WaitCase{"SilentServerAndSigterm", Blocker::SilentServer, {}, SIGTERM, 143, "failed 0"}),
    [](const auto& info) { return info.param.name; });

// A network that goes silent while the connection is being made, after the
// client's n-th message of the handshake: there is no attachment yet whose
// call could be cancelled, and still --timeout, Ctrl-C and SIGTERM end it.
struct FrozenAttachCase {
    std::string name;
    std::uint64_t messages; // the client's messages that get through
    std::vector<std::string> options;
    int signal; // sent once the relay is silent; 0 for none
    int exitCode;
    std::vector<std::string> said; // on standard error
};

void PrintTo(const FrozenAttachCase& c, std::ostream* out) {
    *out << c.name;
}

class FrozenAttachTest : public testing::TestWithParam<FrozenAttachCase> {};

TEST_P(FrozenAttachTest, EndsInTimeAndSaysWhy) {
    PALDRIN_REQUIRE_SERVER();
    const FrozenAttachCase& c = GetParam();
    TestDatabase db(TestDatabase::Mode::Server);
    CliFolder folder;
    const VersionedFiles files(folder, 1, 10);
    files.write(1);
    bench::Relay relay(testsupport::requiredServerPort(), std::chrono::microseconds(0));
    relay.freezeAfterClientMessages(c.messages);
    const std::string connection = db.connectionString();
    std::vector<std::string> arguments = c.options;
    const auto viaRelay = clitest::launchArguments("127.0.0.1/" + std::to_string(relay.port()),
                                                   connection.substr(connection.find(':') + 1),
                                                   db.user(), db.password());
    arguments.insert(arguments.end(), viaRelay.begin(), viaRelay.end());

    auto child = folder.start(arguments, kDeadline);
    const auto frozenBy = Clock::now() + std::chrono::seconds(30);
    while (!relay.frozen() && Clock::now() < frozenBy) {
        child->collectFor(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(relay.frozen()) << "the handshake took fewer messages; stderr:\n"
                                << child->wait().err;
    const auto frozen = Clock::now();
    if (c.signal != 0) {
        child->signal(c.signal);
    }
    const auto outcome = child->wait();
    const auto took = std::chrono::duration<double>(Clock::now() - frozen).count();
    std::cout << c.name << ": ended " << took << " s after the network fell silent\n";
    ASSERT_FALSE(outcome.timedOut) << "still waiting after " << kDeadline.count() << " s; stderr:\n"
                                   << outcome.err;
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    EXPECT_LT(took, 30.0);
    for (const auto& piece : c.said) {
        EXPECT_NE(outcome.err.find(piece), std::string::npos) << piece << "\n" << outcome.err;
    }
    EXPECT_EQ(files.storedVersion(db, 1), VersionedFiles::kAbsent);
}

const std::vector<std::string> kTimedOut{
    "N\xC3\xA3o foi poss\xC3\xADvel conectar no Banco de Dados!",
    "Encontrado.\nthe server did not answer within 3 s; the connection was closed",
    "--timeout SECONDS sets how long the server may leave a request unanswered"};

INSTANTIATE_TEST_SUITE_P(
    Cases, FrozenAttachTest,
    testing::Values(
        FrozenAttachCase{"AfterTwoMessagesPastTheTimeout", 2, {"--timeout", "3"}, 0, 75, kTimedOut},
        FrozenAttachCase{
            "AfterThreeMessagesPastTheTimeout", 3, {"--timeout", "3"}, 0, 75, kTimedOut},
        FrozenAttachCase{
            "AfterFourMessagesPastTheTimeout", 4, {"--timeout", "3"}, 0, 75, kTimedOut},
        FrozenAttachCase{"AndCtrlC", 3, {}, SIGINT, 130, {"published 0"}},
        FrozenAttachCase{"AndSigterm", 2, {"--timeout", "60"}, SIGTERM, 143, {"published 0"}}),
    [](const auto& info) { return info.param.name; });

} // namespace
