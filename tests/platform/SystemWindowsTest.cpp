/*
 * Checks argument splitting, system error descriptions and text output on Windows. Raw command
 * lines go to a separate printer program, whose output comes back through a pipe in its escaped
 * form. The output tests send ANSI text to a file, a pipe, the null device and a real console,
 * checking first which route is chosen: only the console gets wide characters, the others the
 * bytes as they are. The console test replaces the console of the whole test process, so it
 * affects whatever runs after it.
 */
#include "platform/System.h"
#include "text/CommandLine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Plain concatenation works because the folder comes back with its trailing backslash, which a
// test below confirms.
std::string besideThisProgram(const std::string& name) {
    return text::programFolder(platform::runningProgramPath(), text::PathStyle::Windows) + name;
}

// Runs the argument printer with a raw command line and reads what it printed.
Args printedArguments(const std::string& arguments) {
    // The full path is used both to start the program and, in quotes, as the first item of the
    // command line.
    const std::string program = besideThisProgram("print_arguments.exe");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        throw std::runtime_error("no pipe");
    }
    // Keeps the child from holding the reading end as well; it needs only the writing one.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    std::string commandLine = "\"" + program + "\"" + arguments;
    // The TRUE passes inheritable handles on, without which the standard handles in startup would
    // mean nothing to the child.
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process);
    // Must happen before reading, whether or not the start succeeded: while this process holds a
    // write handle, ReadFile never sees the end of the output.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        throw std::runtime_error("cannot start " + program);
    }
    std::string output;
    char buffer[4096];
    DWORD n = 0;
    // ReadFile fails once the child has ended and the pipe is empty, which ends the loop. Draining
    // the pipe before the wait keeps a child with much output from blocking.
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
        // The child's lines may end in \r\n, while getline removes only the \n.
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
    EXPECT_EQ(platform::programArguments(0, nullptr).at(0), self);
    EXPECT_EQ(text::programFolder(self, text::PathStyle::Windows).back(), '\\');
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
    // An empty list would make the accesses to the first entry below invalid.
    ASSERT_FALSE(printed.empty());
    std::string program = besideThisProgram("print_arguments.exe");
    std::string escaped;
    for (const char c : program) {
        escaped += c == '\\' ? std::string("\\x5C") : std::string(1, c);
    }
    EXPECT_EQ(printed[0], escaped);
    EXPECT_EQ(Args(printed.begin() + 1, printed.end()), GetParam().expected);
}

// QuotedBlanksKept expects blanks inside quotes to survive and "" to count as an empty argument.
// LooksLikeToolkitOptions expects words with a leading dash to come through in place, with none
// taken out as options.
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

TEST(StatusTextWindows, SystemDescriptionsWithoutLineEndOrFullStop) {
    for (const std::uint32_t status : {2u, 5u, 0x80004005u}) {
        const std::string text = platform::statusDescription(status);
        ASSERT_FALSE(text.empty()) << status;
        EXPECT_NE(text.back(), '.') << text;
        // The cast matters where char is signed: an accented last letter would be negative and
        // seem smaller than a blank. The check rules out a trailing line end or space.
        EXPECT_GT(static_cast<unsigned char>(text.back()), ' ') << text;
    }
    // A code the system has no text for gives an empty string, not an error.
    EXPECT_EQ(platform::statusDescription(0x2000FFFFu), "");
}

using platform::TextRoute;

// "Não foi possível" in the ANSI code page, Windows-1252.
const std::string kAnsiText = "N\xE3o foi poss\xEDvel\n";

std::string readAll(std::FILE* stream) {
    std::string bytes;
    char buffer[256];
    // A short read is not taken for the end; only a count of 0 is.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        bytes.append(buffer, n);
    }
    return bytes;
}

TEST(ConsoleOutput, AFileTakesTheBytesAsTheyAre) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(platform::textRoute(file), TextRoute::Bytes);
    ASSERT_TRUE(platform::writeText(file, kAnsiText));
    // The stream is used for writing and then reading, and C requires a repositioning between the
    // two; it also goes back to the first byte.
    std::rewind(file);
    EXPECT_EQ(readAll(file), kAnsiText);
    std::fclose(file);
}

TEST(ConsoleOutput, APipeTakesTheBytesAsTheyAre) {
    int ends[2];
    // The text is far smaller than the 4096 bytes of the pipe, so one thread can write it all
    // before reading. Binary mode keeps \n from becoming \r\n.
    ASSERT_EQ(_pipe(ends, 4096, _O_BINARY), 0);
    std::FILE* writer = _fdopen(ends[1], "wb");
    std::FILE* reader = _fdopen(ends[0], "rb");
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(platform::textRoute(writer), TextRoute::Bytes);
    ASSERT_TRUE(platform::writeText(writer, kAnsiText));
    // Flushes the text and closes the last write end; without it the reader would wait for more.
    std::fclose(writer);
    EXPECT_EQ(readAll(reader), kAnsiText);
    std::fclose(reader);
}

// The NUL device is a character device as a console is, but no console.
TEST(ConsoleOutput, TheNullDeviceIsNoConsole) {
    std::FILE* device = std::fopen("NUL", "wb");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(platform::textRoute(device), TextRoute::Bytes);
    EXPECT_TRUE(platform::writeText(device, kAnsiText));
    std::fclose(device);
}

// The console's own screen shows the accented letters, whatever its code page.
TEST(ConsoleOutput, AConsoleShowsTheTextInWideCharacters) {
    // A console of this test's own, whatever this program was started with.
    FreeConsole();
    // A process can have only one console, so this succeeds only after the old one has been given
    // up.
    ASSERT_TRUE(AllocConsole()) << "no console (error " << GetLastError() << ")";
    // CONOUT$ names the console's screen even when standard output is redirected. Read access is
    // needed for reading the characters back.
    const HANDLE screen =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE) << GetLastError();
    // An OEM code page, in which the ANSI bytes would show other letters.
    SetConsoleOutputCP(850);
    // Keeps the cursor position from before the write, which is where the text will start on the
    // screen.
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (!GetConsoleScreenBufferInfo(screen, &before)) {
        // No stream owns the handle yet, so it is closed by hand on this way out.
        CloseHandle(screen);
        GTEST_SKIP() << "the console has no screen to read back: under Wine a console needs a "
                        "display (DISPLAY)";
    }
    // Ownership moves from the handle to the descriptor and then to the stream, so the fclose at
    // the end closes all three. The screen handle must not be closed separately and is valid only
    // until then.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(screen), _O_WRONLY);
    std::FILE* console = _fdopen(descriptor, "w");
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(platform::textRoute(console), TextRoute::WideConsole);

    ASSERT_TRUE(platform::writeText(console, "N\xE3o poss\xEDvel"));
    wchar_t shown[16] = {};
    DWORD read = 0;
    // Reads the 12 characters of the text: 3, a blank and 8. The stream is still open, so the text
    // must have reached the screen by the time writeText returns.
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown, 12, before.dwCursorPosition, &read));
    EXPECT_EQ(std::wstring(shown, read), L"N\u00E3o poss\u00EDvel");
    std::fclose(console);
}

} // namespace
