// The server stops while paldrin-cli republishes a list: the run reports the
// failure, and once the server is back every file is entirely its old or
// entirely its new version. Stops the shared test server, so CTest runs this
// test alone.

#include "CliFolder.h"
#include "Relay.h"
#include "RequireServer.h"
#include "ScriptServer.h"
#include "VersionedFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

namespace {

using clitest::CliFolder;
using faulttest::VersionedFiles;
using testsupport::TestDatabase;

constexpr int kFiles = 10;
constexpr int kLines = 20000;
constexpr auto kRunDeadline = std::chrono::seconds(180);

clitest::ProcessOutcome serverScript(const std::string& command) {
    return faulttest::serverScript(command, std::chrono::seconds(60));
}

// Starts the server again however the test ends, so the tests after this one
// find it running.
class ServerRestart {
public:
    ~ServerRestart() {
        if (stopped_) {
            serverScript("start");
        }
    }
    void stop() {
        stopped_ = true;
        const auto outcome = serverScript("stop");
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    }
    void start() {
        const auto outcome = serverScript("start");
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
        stopped_ = false;
    }

private:
    bool stopped_ = false;
};

TEST(ServerStopTest, RunReportsTheFailureAndNothingHalfWrittenIsVisible) {
    PALDRIN_REQUIRE_SERVER();
    PALDRIN_REQUIRE_SCRIPT_SERVER();
    TestDatabase db(TestDatabase::Mode::Server);
    // Destroyed before the database, which is dropped through the server.
    ServerRestart server;
    CliFolder folder;
    const VersionedFiles files(folder, kFiles, kLines);
    const auto arguments = faulttest::launchArgumentsFor(db);

    files.write(0);
    const auto first = folder.run(arguments, kRunDeadline);
    ASSERT_EQ(first.exitCode, 0) << first.err;

    // The republish goes through a relay that falls silent once the first
    // file is done, so the run cannot end while the server is stopping;
    // when it speaks again, the server's side of the connection is gone.
    files.write(1);
    bench::Relay relay(*testsupport::serverPort(), std::chrono::microseconds(0));
    auto viaRelay = arguments;
    viaRelay.at(1) = "127.0.0.1/" + std::to_string(relay.port());
    auto child = folder.start(viaRelay, kRunDeadline);
    ASSERT_TRUE(child->waitForOutput("\n")) << child->wait().err;
    relay.freeze();
    server.stop();
    relay.thaw();
    const auto stopped = child->wait();
    ASSERT_FALSE(stopped.timedOut);
    ASSERT_TRUE(stopped.exited) << "signal " << stopped.signal;
    EXPECT_EQ(stopped.exitCode, 75) << stopped.err;
    EXPECT_FALSE(stopped.err.empty());
    EXPECT_EQ(stopped.err.find("published 10"), std::string::npos) << stopped.err;
    std::cout << "exit " << stopped.exitCode << ", stderr:\n" << stopped.err;

    server.start();
    int renewed = 0;
    for (int file = 1; file <= kFiles; ++file) {
        const int version = files.storedVersion(db, file);
        EXPECT_TRUE(version == 0 || version == 1) << files.key(file) << ": " << version;
        renewed += version == 1 ? 1 : 0;
    }
    EXPECT_LT(renewed, kFiles) << "the run was over before the server stopped";

    const auto again = folder.run(arguments, kRunDeadline);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    for (int file = 1; file <= kFiles; ++file) {
        EXPECT_EQ(files.storedVersion(db, file), 1) << files.key(file);
    }
}

} // namespace
