#include "platform/System.h"

#include "text/CommandLine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;
using platform::StopSignal;

TEST(ProgramArguments, ArgumentZeroIsTheRunningProgramTheRestAsGiven) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char arg0[] = "platform_tests";
    char caption[] = " Publicar ";
    char empty[] = "";
    char high[] = "\xe7\xe3o";
    char* argv[] = {arg0, caption, empty, high, nullptr};

    EXPECT_EQ(platform::programArguments(4, argv), (Args{self, " Publicar ", "", "\xe7\xe3o"}));
    // Even with no arguments counted, the program's own path is supplied.
    EXPECT_EQ(platform::programArguments(0, argv), Args{self});
    EXPECT_EQ(platform::programFolder(Args{self}),
              std::filesystem::path(self).parent_path().string() + "/");
}

TEST(SystemSeparators, AreTheCLocalesOnThisSystem) {
    const text::LocaleSeparators separators = platform::localeSeparators();
    EXPECT_EQ(separators.date, '/');
    EXPECT_EQ(separators.time, ':');
    EXPECT_EQ(separators.decimal, '.');
}

// Each case runs in a child process: watching blocks signals for good.
TEST(Terminal, WatchedSignalsBecomeRequestsOfTheirOwnKind) {
    // The parent sees only the exit code, so the findings are gathered in flags and turned into 0
    // or 1. SIGTERM alone must not set the other request, and after SIGINT the earlier request
    // must still stand: asking for it does not clear it.
    EXPECT_EXIT(
        {
            platform::watchStopSignals({StopSignal::Interrupt, StopSignal::Terminate});
            const bool noneBefore = !platform::stopRequested(StopSignal::Interrupt) &&
                                    !platform::stopRequested(StopSignal::Terminate);
            std::raise(SIGTERM);
            const bool onlyTerminate = platform::stopRequested(StopSignal::Terminate) &&
                                       !platform::stopRequested(StopSignal::Interrupt);
            std::raise(SIGINT);
            const bool both = platform::stopRequested(StopSignal::Interrupt) &&
                              platform::stopRequested(StopSignal::Terminate);
            std::exit(noneBefore && onlyTerminate && both ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A signal left out of the list keeps its default action, so the child dies at the raise. The exit
// with 0 is reached only if the signal was swallowed, and then the expectation fails.
TEST(Terminal, AnUnwatchedSignalStillEndsTheProgram) {
    EXPECT_EXIT(
        {
            platform::watchStopSignals({StopSignal::Interrupt});
            std::raise(SIGTERM);
            std::exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

// What the streams hold is written out; no clean-up of the program's
// libraries runs, as none registered at exit does.
TEST(EndAtOnce, WritesTheStreamsOutAndRunsNoCleanUp) {
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("clean-up", stderr); });
            static char buffer[64];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::fputs("written", stderr);
            platform::endAtOnce(7);
        },
        testing::ExitedWithCode(7), "^written$");
}

TEST(Terminal, FilesAreNoTerminals) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(platform::isTerminal(file));
    std::fclose(file);
}

struct ColumnsCase {
    const char* columns; // nullptr: not set
    int width;
};

class TerminalColumns : public testing::TestWithParam<ColumnsCase> {};

// A stream that is no terminal reports no width: COLUMNS tells it, or 80.
TEST_P(TerminalColumns, ComeFromColumnsWhenTheStreamSaysNone) {
    const char* saved = std::getenv("COLUMNS");
    const std::string before = saved ? saved : "";
    if (GetParam().columns) {
        setenv("COLUMNS", GetParam().columns, 1);
    } else {
        unsetenv("COLUMNS");
    }
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(platform::reportedColumns(file));
    EXPECT_EQ(platform::terminalColumns(file), GetParam().width);
    std::fclose(file);
    if (saved) {
        setenv("COLUMNS", before.c_str(), 1);
    } else {
        unsetenv("COLUMNS");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalColumns,
                         testing::Values(ColumnsCase{"57", 57}, ColumnsCase{nullptr, 80},
                                         ColumnsCase{"", 80}, ColumnsCase{"0", 80},
                                         ColumnsCase{"wide", 80}, ColumnsCase{"-3", 80},
                                         ColumnsCase{"123456", 80}));

} // namespace
