/*
 * Starts a small printer program with raw command lines and compares the arguments it reports, so
 * the splitting is checked across a real process start. The table gives the raw text and the
 * expected entries; printedArguments runs the child with its output on a pipe and returns one
 * entry a line. The printer must stand in the same folder as this test program. It writes
 * backslashes and bytes outside printable ASCII as \xHH, so the expected values use that form.
 */
#include "platform/ProgramArguments.h"
#include "text/CommandLine.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

std::string besideThisProgram(const std::string& name) {
    return text::executableFolder(platform::runningProgramPath(), text::PathStyle::Windows) + name;
}

// Runs the argument printer with a raw command line and reads what it printed.
Args printedArguments(const std::string& arguments) {
    const std::string program = besideThisProgram("print_arguments.exe");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        throw std::runtime_error("no pipe");
    }
    // Both ends were created inheritable; only the write end is meant for the child.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // The arguments are appended without any quoting or space, so each case must begin with its
    // own blank.
    std::string commandLine = "\"" + program + "\"" + arguments;
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process);
    // The pipe reports its end only when every write handle is closed. If this one stayed open,
    // the read loop below would wait forever.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        throw std::runtime_error("cannot start " + program);
    }
    std::string output;
    char buffer[4096];
    DWORD n = 0;
    // Reading comes before waiting: a child that fills the pipe blocks until someone reads, and
    // waiting for it first would never end.
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        output.append(buffer, n);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    Args lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        // Takes off the carriage return of a Windows line end. One inside an argument is printed
        // as \x0D, so none is lost here. An empty argument stays as an empty entry.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(ProgramArgumentsWindows, ArgumentZeroIsTheRunningProgramsFullPath) {
    const std::string self = platform::runningProgramPath();
    ASSERT_GT(self.size(), 3u);
    EXPECT_EQ(self[1], ':');
    // With a count of 0 a null argv must be accepted.
    EXPECT_EQ(platform::programArguments(0, nullptr).at(0), self);
    EXPECT_EQ(text::executableFolder(self, text::PathStyle::Windows).back(), '\\');
}

struct CommandLineCase {
    const char* name;
    std::string arguments; // what follows the quoted program on the command line
    Args expected;         // arguments 1 and on, as printed
};

class RawCommandLine : public testing::TestWithParam<CommandLineCase> {};

// The seven arguments arrive as the calling application wrote them, split by
// the program's own rules rather than the C run-time's.
TEST_P(RawCommandLine, ArrivesSplitByTheProgramsRules) {
    const Args printed = printedArguments(GetParam().arguments);
    // Stops the test here, since the first entry and begin() + 1 below need at least one line.
    ASSERT_FALSE(printed.empty());
    std::string program = besideThisProgram("print_arguments.exe");
    std::string escaped;
    for (const char c : program) {
        // Repeats the printer's escaping for backslashes only, so the folder of the test program
        // must have a path in printable ASCII.
        escaped += c == '\\' ? std::string("\\x5C") : std::string(1, c);
    }
    EXPECT_EQ(printed[0], escaped);
    EXPECT_EQ(Args(printed.begin() + 1, printed.end()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RawCommandLine,
    testing::Values(
        CommandLineCase{"Seven",
                        " Cap srv C:\\db.fdb pasta PUBLICAR user pw",
                        {"Cap", "srv", "C:\\x5Cdb.fdb", "pasta", "PUBLICAR", "user", "pw"}},
        CommandLineCase{"QuotedBlanksKept", " \" A b \" \"\"", {" A b ", ""}},
        CommandLineCase{
            "BackslashBeforeQuoteIsNoEscape", " \"C:\\dir\\\" next", {"C:\\x5Cdir\\x5C", "next"}},
        CommandLineCase{"AnsiBytesUnchanged", " Atualiza\xE7\xE3o", {"Atualiza\\xE7\\xE3o"}},
        CommandLineCase{"LooksLikeToolkitOptions",
                        " -reverse -style x -session",
                        {"-reverse", "-style", "x", "-session"}}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

} // namespace
