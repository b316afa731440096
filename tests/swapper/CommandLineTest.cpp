#include "swapper/CommandLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct LineCase {
    const wchar_t* line;
    std::vector<std::wstring> arguments;
};

// Names each case by its line, so that the test names stay the same from one
// build to the next; characters outside ASCII print as '?'.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << '[';
    for (const wchar_t* p = c.line; *p != L'\0'; ++p) {
        *os << (*p >= 32 && *p < 127 ? static_cast<char>(*p) : '?');
    }
    *os << ']';
}

class CommandLineCases : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLineCases, SplitsIntoTheseArguments) {
    EXPECT_EQ(corvell::splitCommandLine(GetParam().line), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineCases,
    testing::Values(LineCase{L"", {}}, LineCase{L"  \t ", {}},
                    LineCase{L"Corvell.exe", {L"Corvell.exe"}},
                    LineCase{L"Corvell.exe a.exe b.tmp", {L"Corvell.exe", L"a.exe", L"b.tmp"}},
                    // Every code from 1 to 32 separates; 33 does not.
                    LineCase{L"p\x01"
                             L"a\x1f"
                             L"b\x0d\x0a"
                             L"c!d",
                             {L"p", L"a", L"b", L"c!d"}},
                    LineCase{L"\"C:\\Program Files\\Corvell.exe\" \"C:\\My Apps\\app.exe\" "
                             L"\"C:\\My Apps\\app.tmp\"",
                             {L"C:\\Program Files\\Corvell.exe", L"C:\\My Apps\\app.exe",
                              L"C:\\My Apps\\app.tmp"}},
                    // Unquoted blanks cut a path in two.
                    LineCase{L"p C:\\My Apps\\app.exe", {L"p", L"C:\\My", L"Apps\\app.exe"}},
                    // A quoted stretch may stand inside an argument, which goes on after it.
                    LineCase{L"p C:\\\"My Apps\"\\app.exe x",
                             {L"p", L"C:\\My Apps\\app.exe", L"x"}},
                    LineCase{L"p a\"b c\"d\"e f\"", {L"p", L"ab cde f"}},
                    // An unclosed quote runs to the end of the line.
                    LineCase{L"p \"a b", {L"p", L"a b"}},
                    // An empty pair of quotes is an empty argument in its place: an empty
                    // target never hands its role to the replacement or to a third path.
                    LineCase{L"p \"\" b.tmp", {L"p", L"", L"b.tmp"}},
                    LineCase{L"p \"\" a.exe a.new", {L"p", L"", L"a.exe", L"a.new"}},
                    LineCase{L"p \"\"\"\" b.tmp", {L"p", L"", L"b.tmp"}},
                    LineCase{L"p a.exe \"\"", {L"p", L"a.exe", L""}},
                    LineCase{L"p \"\"a.exe", {L"p", L"a.exe"}},
                    // Characters beyond 8 bits pass through unchanged.
                    LineCase{L"p \"C:\\Programas\\Ação\\café.exe\" \x4e2d.tmp",
                             {L"p", L"C:\\Programas\\Ação\\café.exe", L"\x4e2d.tmp"}}));

TEST(CommandLine, MissingArgumentsReadAsEmpty) {
    const std::vector<std::wstring> arguments = corvell::splitCommandLine(L"p a.exe");
    EXPECT_EQ(corvell::argumentAt(arguments, 1), L"a.exe");
    EXPECT_EQ(corvell::argumentAt(arguments, 2), L"");
    EXPECT_EQ(corvell::argumentAt(arguments, 7), L"");
}

} // namespace
