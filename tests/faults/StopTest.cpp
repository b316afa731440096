// Ctrl-C and SIGTERM inside a file of a million lines, at the size a user
// meets it: early while it is read, half-way, and near its end, embedded and
// over the server, publishing, in a dry run and verifying. The file under
// way is rolled back whole, no further file starts, and the program ends
// soon after the signal with the signal's status. When the signal goes is
// told by how far the program has read the file: its descriptor's offset.

#include "CliFolder.h"
#include "RequireServer.h"
#include "TempFolder.h"
#include "VersionedFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/types.h>

namespace {

namespace fs = std::filesystem;
using clitest::CliFolder;
using clitest::publishedFile;
using testsupport::TestDatabase;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 1000000;
constexpr char kOlderStamp[] = "20240101000000";
constexpr char kStamp[] = "20240102030405";
// Far beyond the end expected after a signal; a run that goes on to its end
// meanwhile shows in its status and tables, not in this bound.
constexpr auto kEndAfterSignal = std::chrono::seconds(30);
constexpr auto kDeadline = std::chrono::seconds(240);

// The large file, written once for the test program and linked into the
// folder of each run.
const fs::path& largeFile() {
    static const TempFolder folder;
    static const fs::path path = [] {
        const fs::path file = folder.path() / "large.txt";
        std::ofstream out(file, std::ios::binary);
        out << "large.txt;" << kStamp << "\r\n";
        std::string line;
        for (int number = 1; number <= kLines; ++number) {
            line = "line " + std::to_string(number) + " of the large file, as a build writes it";
            line += "\r\n";
            out << line;
        }
        return file;
    }();
    return path;
}

enum class Where { Embedded, Server };
enum class Kind { Publish, DryRun, Verify };

struct StopCase {
    std::string name;
    Where where;
    Kind kind;
    double readShare; // of the file's bytes read when the signal goes
    int signal;
    int exitCode;
    bool storedBefore; // an older version of the file is stored (Verify: this version)
    bool laterEntry;   // another file follows in the list
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

// What the repository holds: every header row, and the content rows' count,
// highest number and first and last texts; enough to tell a file written in
// part or whole from the version stored before.
std::string stored(TestDatabase& db) {
    std::string text;
    for (const auto& row : db.query("SELECT ID, ARQUIVO, DATA_HORA FROM REPOSITORIO ORDER BY ID")) {
        for (const auto& value : row) {
            text += value.value_or("<null>") + "|";
        }
        text += "\n";
    }
    const auto rows = db.query("SELECT COUNT(*), MAX(SEQUENCIA), MIN(DADOS), MAX(DADOS) FROM "
                               "REPOSITORIO_DADOS");
    for (const auto& value : rows.at(0)) {
        text += value.value_or("<null>") + "|";
    }
    return text;
}

class StopTest : public testing::TestWithParam<StopCase> {};

TEST_P(StopTest, RollsTheFileBackWholeAndEndsWithTheSignalsStatus) {
    const StopCase& c = GetParam();
    if (c.where == Where::Server) {
        PALDRIN_REQUIRE_SERVER();
    }
    TestDatabase db(c.where == Where::Server ? TestDatabase::Mode::Server
                                             : TestDatabase::Mode::Embedded);
    CliFolder folder;
    const auto arguments = faulttest::launchArgumentsFor(db);
    const fs::path file = folder.path() / "large.txt";
    // Stored before: an older version of the file, or this one to verify.
    if (c.storedBefore) {
        if (c.kind == Kind::Verify) {
            fs::create_hard_link(largeFile(), file);
        } else {
            folder.write("large.txt", publishedFile("large.txt", kOlderStamp, {"older", "lines"}));
        }
        folder.writeList({"large.txt"});
        const auto first = folder.run(arguments, kDeadline);
        ASSERT_EQ(first.exitCode, 0) << first.err;
        fs::remove(file);
    }
    fs::create_hard_link(largeFile(), file);
    std::vector<std::string> entries{"large.txt"};
    if (c.laterEntry) {
        folder.write("later.txt", publishedFile("later.txt", kStamp, {"later"}));
        entries.push_back("later.txt");
    }
    folder.writeList(entries);
    const std::string before = stored(db);

    std::vector<std::string> started;
    if (c.kind != Kind::Publish) {
        started.push_back(c.kind == Kind::DryRun ? "--dry-run" : "--verify");
    }
    started.insert(started.end(), arguments.begin(), arguments.end());
    auto child = folder.start(started, kDeadline);
    const auto target =
        static_cast<long long>(c.readShare * static_cast<double>(fs::file_size(file)));
    long long offset = -1;
    bool opened = false;
    const auto givenUpAt = Clock::now() + std::chrono::seconds(120);
    for (;;) {
        offset = faulttest::readOffset(child->pid(), file);
        // Closed again once opened: read to its end.
        if (offset >= target || (opened && offset < 0) || Clock::now() >= givenUpAt) {
            break;
        }
        opened = offset >= 0;
        child->collectFor(std::chrono::milliseconds(2));
    }
    ASSERT_GE(offset, target) << "the signal would come too late; output so far:\n"
                              << child->outputSoFar();
    const auto signalled = Clock::now();
    child->signal(c.signal);
    const auto outcome = child->wait();
    const auto took = Clock::now() - signalled;
    std::cout << c.name << ": signal at byte " << offset << ", ended "
              << std::chrono::duration<double>(took).count() << " s later\n";

    ASSERT_FALSE(outcome.timedOut) << outcome.err;
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    EXPECT_LT(took, kEndAfterSignal);
    const std::string summary = c.kind == Kind::Verify ? "verify: same 0, differ 0, missing 0, "
                                                         "skipped 0\n"
                                : c.kind == Kind::DryRun
                                    ? "dry run: published 0, unchanged 0, skipped 0, failed 0"
                                    : "published 0, unchanged 0, skipped 0, failed 0\n";
    EXPECT_NE(outcome.err.find(summary), std::string::npos) << outcome.err;
    // No further file was begun, and nothing of the one under way was kept.
    EXPECT_EQ(outcome.out.find("later"), std::string::npos) << outcome.out;
    if (c.where == Where::Server) {
        faulttest::waitUntilDetached(db, child->pid());
    }
    EXPECT_EQ(stored(db), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopTest,
                         testing::Values(StopCase{"EmbeddedEarlyInterrupt", Where::Embedded,
                                                  Kind::Publish, 0.02, SIGINT, 130, true, false},
                                         StopCase{"EmbeddedMidFileTerminate", Where::Embedded,
                                                  Kind::Publish, 0.5, SIGTERM, 143, false, false},
                                         StopCase{"EmbeddedLateInterrupt", Where::Embedded,
                                                  Kind::Publish, 0.9, SIGINT, 130, true, false},
                                         StopCase{"EmbeddedMidFileWithALaterEntry", Where::Embedded,
                                                  Kind::Publish, 0.5, SIGTERM, 143, true, true},
                                         StopCase{"ServerEarlyTerminate", Where::Server,
                                                  Kind::Publish, 0.02, SIGTERM, 143, false, false},
                                         StopCase{"ServerMidFileInterrupt", Where::Server,
                                                  Kind::Publish, 0.5, SIGINT, 130, true, false},
                                         StopCase{"ServerLateTerminateWithALaterEntry",
                                                  Where::Server, Kind::Publish, 0.9, SIGTERM, 143,
                                                  true, true},
                                         StopCase{"DryRunMidFileInterrupt", Where::Server,
                                                  Kind::DryRun, 0.5, SIGINT, 130, true, false},
                                         StopCase{"VerifyMidFileTerminate", Where::Embedded,
                                                  Kind::Verify, 0.5, SIGTERM, 143, true, false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
