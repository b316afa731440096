// What paldrin-cli's standard output says of each entry, read as a program
// reads it: --format json parsed line by line by a strict reader, for a run,
// a dry run and a verification, and the progress bar as a terminal of 30
// columns receives it.

#include "CliFolder.h"
#include "JsonObject.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using clitest::CliFolder;
using clitest::launchArguments;
using clitest::ProcessOutcome;
using clitest::publishedFile;
using testsupport::JsonObject;
using testsupport::TestDatabase;

constexpr char kStamp[] = "20240102030405";
constexpr char kLaterStamp[] = "20240102030406";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// Every line of standard output as an object; the last one is the summary.
std::vector<JsonObject> objects(const ProcessOutcome& outcome) {
    EXPECT_TRUE(outcome.out.empty() || outcome.out.back() == '\n') << outcome.out;
    std::vector<JsonObject> result;
    for (const std::string& line : lines(outcome.out)) {
        result.emplace_back(line);
    }
    return result;
}

class CliFormatTest : public testing::Test {
protected:
    CliFormatTest()
        : db(TestDatabase::Mode::Embedded),
          arguments(launchArguments("", db.connectionString(), db.user(), db.password())) {}

    // Every outcome is kept: a JsonObject reads the text in place.
    ProcessOutcome& run(const std::vector<std::string>& options) {
        std::vector<std::string> all = options;
        all.insert(all.end(), arguments.begin(), arguments.end());
        outcomes.push_back(folder.run(all));
        ProcessOutcome& outcome = outcomes.back();
        EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
        // Standard error is no terminal here: no bar, nor its carriage returns.
        EXPECT_EQ(outcome.err.find('\r'), std::string::npos) << outcome.err;
        return outcome;
    }

    TestDatabase db;
    CliFolder folder;
    std::vector<std::string> arguments;
    // A deque, so that a run keeps the place of the ones before it.
    std::deque<ProcessOutcome> outcomes;
};

void expectSummary(const JsonObject& summary, int exitCode) {
    EXPECT_EQ(summary.text("type"), "summary");
    EXPECT_EQ(summary.number("exitStatus"), exitCode);
}

TEST_F(CliFormatTest, JsonRunSaysEachEntrysOutcomeAndCounts) {
    db.execute("CREATE EXCEPTION RECUSADO 'linha recusada'");
    db.execute("CREATE TRIGGER RECUSA FOR REPOSITORIO_DADOS BEFORE INSERT OR UPDATE AS "
               "BEGIN IF (NEW.DADOS = 'recusado') THEN EXCEPTION RECUSADO; END");
    folder.write("bin/a.txt", publishedFile("a.txt", kStamp, {"one", "two"}));
    folder.write("b.txt", publishedFile("b.txt", kStamp, {"recusado"}));
    // A name in the program's code page, with a quote and a backslash.
    folder.write("acao.txt", publishedFile("a\xE7\xE3o \"1\"\\x.txt", kStamp, {"z"}));
    folder.writeList({"bin\\a.txt", "b.txt", "acao.txt", "nada\x01.txt"});

    const ProcessOutcome& first = run({"--format", "json"});
    EXPECT_EQ(first.exitCode, 1) << first.err;
    const std::vector<JsonObject> said = objects(first);
    ASSERT_EQ(said.size(), 5u) << first.out;

    EXPECT_EQ(said[0].text("type"), "entry");
    EXPECT_EQ(said[0].text("entry"), "bin\\a.txt");
    EXPECT_EQ(said[0].text("name"), "a.txt");
    EXPECT_EQ(said[0].text("outcome"), "published");
    EXPECT_EQ(said[0].number("added"), 2);
    EXPECT_EQ(said[0].number("changed"), 0);
    EXPECT_EQ(said[0].number("removed"), 0);
    EXPECT_FALSE(said[0].has("reason"));

    EXPECT_EQ(said[1].text("outcome"), "failed");
    EXPECT_FALSE(said[1].has("added"));
    // The message, then the server's reason.
    EXPECT_EQ(said[1].text("reason").rfind("Ocorreu um erro ao tentar gravar os Dados.\n", 0), 0u);
    EXPECT_NE(said[1].text("reason").find("\n-linha recusada\n"), std::string::npos);

    EXPECT_EQ(said[2].text("name"), "a\u00E7\u00E3o \"1\"\\x.txt");
    EXPECT_EQ(said[2].text("outcome"), "published");

    EXPECT_EQ(said[3].text("entry"), "nada\x01.txt");
    EXPECT_EQ(said[3].text("outcome"), "skipped");
    EXPECT_FALSE(said[3].has("name"));
    EXPECT_EQ(said[3].text("reason"), "No such file or directory");

    expectSummary(said[4], 1);
    EXPECT_EQ(said[4].number("published"), 2);
    EXPECT_EQ(said[4].number("failed"), 1);
    EXPECT_EQ(said[4].number("skipped"), 1);
    EXPECT_EQ(said[4].number("unchanged"), 0);
    EXPECT_EQ(said[4].number("unknown"), 0);
    // Standard error says the same as in the text format.
    EXPECT_NE(first.err.find("published 2, unchanged 0, skipped 1, failed 1\n"), std::string::npos)
        << first.err;

    // A changed file's counts, and the unchanged ones.
    folder.write("bin/a.txt", publishedFile("a.txt", kLaterStamp, {"one", "dois", "three"}));
    db.execute("DROP TRIGGER RECUSA");
    folder.writeList({"bin\\a.txt", "acao.txt"});
    const ProcessOutcome& second = run({"--format=json"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    const std::vector<JsonObject> again = objects(second);
    ASSERT_EQ(again.size(), 3u) << second.out;
    EXPECT_EQ(again[0].text("outcome"), "published");
    EXPECT_EQ(again[0].number("added"), 1);
    EXPECT_EQ(again[0].number("changed"), 1);
    EXPECT_EQ(again[0].number("removed"), 0);
    EXPECT_EQ(again[1].text("outcome"), "unchanged");
    EXPECT_FALSE(again[1].has("added"));
    expectSummary(again[2], 0);
    EXPECT_EQ(again[2].number("unchanged"), 1);
}

TEST_F(CliFormatTest, JsonNamesTheFileAFailureEndedTheRunOn) {
    folder.write("a.txt", publishedFile("a.txt", kStamp, {"one"}));
    folder.write("b.txt", publishedFile("b.txt", "20240102xx0000", {"two"}));
    folder.writeList({"a.txt", "b.txt", "c.txt"});
    for (const bool dryRun : {false, true}) {
        SCOPED_TRACE(dryRun ? "dry run" : "run");
        const ProcessOutcome& outcome =
            run(dryRun ? std::vector<std::string>{"--format", "json", "--dry-run"}
                       : std::vector<std::string>{"--format", "json"});
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        const std::vector<JsonObject> said = objects(outcome);
        ASSERT_EQ(said.size(), 3u) << outcome.out;
        EXPECT_EQ(said[1].text("entry"), "b.txt");
        EXPECT_EQ(said[1].text("outcome"), dryRun ? "refused" : "failed");
        EXPECT_EQ(said[1].number("line"), 1);
        EXPECT_EQ(said[1].text("reason"), "'xx' is not a valid integer value.");
        expectSummary(said[2], 1);
        EXPECT_EQ(said[2].number("failed"), 1);
        EXPECT_EQ(said[2].has("dryRun"), dryRun);
    }
}

TEST_F(CliFormatTest, JsonDryRunSaysTheFindings) {
    folder.write("a.txt", publishedFile("a.txt", kStamp, {"one", "two", "three"}));
    folder.write("b.txt", publishedFile("b.txt", kStamp, {"x"}));
    folder.writeList({"a.txt", "b.txt"});
    ASSERT_EQ(run({}).exitCode, 0);
    folder.write("a.txt", publishedFile("a.txt", kLaterStamp, {"one", "2"}));
    folder.write("c.txt", publishedFile("c.txt", kStamp, {"x", "y"}));
    folder.write("d.txt", publishedFile(std::string(40000, 'n'), kStamp, {"x"}));
    folder.writeList({"a.txt", "b.txt", "c.txt", "d.txt", "pasta"});
    std::filesystem::create_directory(folder.path() / "pasta");

    const ProcessOutcome& outcome = run({"--dry-run", "--format", "json"});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    const std::vector<JsonObject> said = objects(outcome);
    ASSERT_EQ(said.size(), 6u) << outcome.out;
    for (const JsonObject& object : said) {
        EXPECT_TRUE(object.flag("dryRun"));
    }
    EXPECT_EQ(said[0].text("outcome"), "changed");
    EXPECT_EQ(said[0].number("added"), 0);
    EXPECT_EQ(said[0].number("changed"), 1);
    EXPECT_EQ(said[0].number("removed"), 1);
    EXPECT_EQ(said[1].text("outcome"), "unchanged");
    EXPECT_EQ(said[2].text("outcome"), "new");
    EXPECT_EQ(said[2].number("added"), 2);
    EXPECT_EQ(said[3].text("outcome"), "refused");
    EXPECT_NE(said[3].text("reason").find("a key has at most"), std::string::npos);
    EXPECT_EQ(said[4].text("outcome"), "skipped");
    EXPECT_EQ(said[4].text("reason"), "is a folder");
    expectSummary(said[5], 1);
    EXPECT_EQ(said[5].number("published"), 2);
    // Nothing was written.
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM REPOSITORIO").at(0).at(0).value(), "2");
}

TEST_F(CliFormatTest, JsonVerifySaysEachComparison) {
    folder.write("a.txt", publishedFile("a.txt", kStamp, {"one", "two"}));
    folder.write("b.txt", publishedFile("b.txt", kStamp, {"x"}));
    folder.writeList({"a.txt", "b.txt"});
    ASSERT_EQ(run({}).exitCode, 0);
    folder.write("a.txt", publishedFile("a.txt", kStamp, {"one", "2"}));
    folder.write("b.txt", publishedFile("b.txt", kLaterStamp, {"x"}));
    folder.write("c.txt", publishedFile("c.txt", kStamp, {"x"}));
    folder.writeList({"a.txt", "b.txt", "c.txt", "nada.txt"});

    const ProcessOutcome& outcome = run({"--verify", "--format", "json"});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    const std::vector<JsonObject> said = objects(outcome);
    ASSERT_EQ(said.size(), 5u) << outcome.out;
    for (const JsonObject& object : said) {
        EXPECT_TRUE(object.flag("verify"));
    }
    EXPECT_EQ(said[0].text("outcome"), "differs");
    EXPECT_EQ(said[0].number("line"), 3);
    EXPECT_EQ(said[1].text("outcome"), "differs");
    EXPECT_EQ(said[1].text("storedStamp"), kStamp);
    EXPECT_EQ(said[1].text("fileStamp"), kLaterStamp);
    EXPECT_EQ(said[2].text("outcome"), "missing");
    EXPECT_EQ(said[3].text("outcome"), "skipped");
    EXPECT_EQ(said[3].text("reason"), "No such file or directory");
    expectSummary(said[4], 1);
    EXPECT_EQ(said[4].number("differ"), 2);
    EXPECT_EQ(said[4].number("missing"), 1);
    EXPECT_EQ(said[4].number("same"), 0);
}

TEST_F(CliFormatTest, AnUnknownFormatIsRefused) {
    folder.writeList({});
    const ProcessOutcome& outcome = run({"--format", "xml"});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("--format takes 'text' or 'json', not 'xml'\nusage:", 0), 0u)
        << outcome.err;
}

// What a terminal receives, cut where the cursor goes back to the start of
// the line: each piece is what one line of the screen shows at some moment.
std::vector<std::string> screenLines(const std::string& stream) {
    std::vector<std::string> pieces(1);
    for (const char c : stream) {
        if (c == '\r' || c == '\n') {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

std::string quoted(const std::string& argument) {
    std::string result = "'";
    for (const char c : argument) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

std::vector<std::string> numbered(int count) {
    std::vector<std::string> result;
    for (int i = 1; i <= count; ++i) {
        result.push_back("line " + std::to_string(i));
    }
    return result;
}

// Runs the shell command `around` under script(1), which gives it a real
// pseudo-terminal, 30 columns wide; PROGRAM in it stands for paldrin-cli
// with the launch arguments.
ProcessOutcome onNarrowTerminal(CliFolder& folder, const std::vector<std::string>& arguments,
                                const std::string& around) {
    const auto lock = folder.path() / "lock";
    std::filesystem::create_directories(lock);
    std::string program = quoted((folder.path() / "paldrin-cli").string());
    for (const std::string& argument : arguments) {
        program += " " + quoted(argument);
    }
    std::string command = "stty cols 30 && " + around;
    command.replace(command.find("PROGRAM"), 7, program);
    clitest::ChildProcess script("/usr/bin/script", {"-qec", command, "/dev/null"},
                                 {{"FIREBIRD_LOCK", lock.string()}, {"COLUMNS", "200"}},
                                 std::chrono::seconds(120));
    ProcessOutcome outcome = script.wait();
    EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
    return outcome;
}

// Standard error a terminal, standard output a file.
TEST_F(CliFormatTest, ProgressBarFitsANarrowTerminalAndGivesWay) {
    folder.write("big.txt", publishedFile("big.txt", kStamp, numbered(10000)));
    folder.write("a.txt", publishedFile("a.txt", kStamp, {"x"}));
    folder.writeList({"big.txt", "nada.txt", "a.txt"});
    const auto out = folder.path() / "out.txt";
    const ProcessOutcome outcome =
        onNarrowTerminal(folder, arguments, "exec PROGRAM >" + quoted(out.string()));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;

    const std::vector<std::string> screen = screenLines(outcome.out);
    bool barSeen = false;
    bool linesOfTheLargeFile = false;
    for (const std::string& line : screen) {
        // The terminal's width wins over COLUMNS, and the last column stays free.
        if (line.rfind("[", 0) == 0) {
            barSeen = true;
            EXPECT_LE(line.size(), 29u) << line;
        }
        // Within the large file the bar counts its lines and does not show it done.
        linesOfTheLargeFile =
            linesOfTheLargeFile || line.find("] 0/3, 8192 lines") != std::string::npos;
        // Messages and the summary start a line of their own.
        for (const char* said : {"skipped nada", "published 2,", "nothing new"}) {
            const auto at = line.find(said);
            EXPECT_TRUE(at == std::string::npos || at == 0) << line;
        }
    }
    EXPECT_TRUE(barSeen) << outcome.out;
    EXPECT_TRUE(linesOfTheLargeFile) << outcome.out;
    EXPECT_NE(outcome.out.find("\rskipped nada.txt: No such file or directory"), std::string::npos);
    EXPECT_NE(outcome.out.find("\rpublished 2, unchanged 0, skipped 1, failed 0\r\n"),
              std::string::npos)
        << outcome.out;
    // The bar is gone at the end: the last thing drawn before the summary is blank.
    const auto summary =
        std::find(screen.begin(), screen.end(), "published 2, unchanged 0, skipped 1, failed 0");
    ASSERT_NE(summary, screen.begin());
    EXPECT_EQ((summary - 1)->find_first_not_of(' '), std::string::npos) << *(summary - 1);

    std::ifstream written(out, std::ios::binary);
    const std::string said((std::istreambuf_iterator<char>(written)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "big.txt: published\na.txt: published\n");
}

// Ctrl-C while the bar is drawn: the bar is blanked
// before the summary. The program runs as a job of its own (set -m), as at
// an interactive shell, so that it takes the interrupt.
TEST_F(CliFormatTest, ProgressBarIsClearedAfterCtrlC) {
    folder.write("a.txt", publishedFile("a.txt", kStamp, {"x"}));
    folder.write("big.txt", publishedFile("big.txt", kStamp, numbered(100000)));
    folder.writeList({"a.txt", "big.txt"});
    const std::string out = quoted((folder.path() / "out.txt").string());
    // The interrupt once the first file is done, while the large one is under way.
    const ProcessOutcome outcome = onNarrowTerminal(
        folder, arguments,
        "set -m; PROGRAM >" + out + " & n=0; until grep -q published " + out +
            " || [ $n -ge 1200 ]; do sleep 0.05; n=$((n + 1)); done; kill -INT $!; wait $!; "
            "echo \"status $?\"");
    ASSERT_NE(outcome.out.find("status 130"), std::string::npos)
        << "the interrupt came too late or not at all:\n"
        << outcome.out;
    const std::vector<std::string> screen = screenLines(outcome.out);
    const auto summary =
        std::find(screen.begin(), screen.end(), "published 1, unchanged 0, skipped 0, failed 0");
    ASSERT_NE(summary, screen.end()) << outcome.out;
    ASSERT_NE(summary, screen.begin());
    EXPECT_EQ((summary - 1)->find_first_not_of(' '), std::string::npos) << *(summary - 1);
    // The bar was up when the interrupt came.
    EXPECT_TRUE(std::any_of(screen.begin(), summary, [](const std::string& line) {
        return line.rfind("[", 0) == 0;
    })) << outcome.out;
}

} // namespace
