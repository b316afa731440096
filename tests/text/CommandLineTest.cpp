/*
 * Tables of raw command lines and of paths fix what the text helpers must return. Each raw line is
 * split and the whole vector compared, so a lost, added or moved argument fails the case. The
 * lookup by position is then checked on a split line and on lists built by hand, where a position
 * past the end gives an empty string. The last two tables cover the folder taken from a program's
 * path and the folder given by name, both under Windows and Posix separator rules.
 */
#include "text/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;
using namespace std::string_literals;

// The name ends up in the generated test's name, so it must be unique and hold only letters,
// digits or underscores. The raw line is a std::string because one case carries a zero byte inside
// it.
struct SplitCase {
    const char* name;
    std::string raw;
    Args args;
};

class SplitCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, GivesTheArgumentsInOrder) {
    EXPECT_EQ(text::splitCommandLine(GetParam().raw), GetParam().args);
}

// Quotes switch blanks on and off as separators and are dropped, without ending the argument: p
// ab"c d"e gives p and abc de. A backslash does not escape a quote, so "x\" gives x\. The
// control-code literal is cut into pieces because \x01 followed directly by b would be read as one
// longer hex escape, and the s suffix keeps the bytes after \0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLine,
    testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"OnlyBlanks", " \t ", {}},
        SplitCase{"ProgramOnly", "C:\\p\\Paldrin.exe", {"C:\\p\\Paldrin.exe"}},
        SplitCase{"RunsOfSeparators", "p  a\t\tb \r\n c ", {"p", "a", "b", "c"}},
        SplitCase{"EveryCodeFrom1To32Separates",
                  "a\x01"
                  "b\x1f"
                  "c\x20"
                  "d",
                  {"a", "b", "c", "d"}},
        SplitCase{"HighBytesAreNotSeparators", "p \xe7\xa0x \xff", {"p", "\xe7\xa0x", "\xff"}},
        SplitCase{"ByteZeroEndsTheLine", "p a\0b c"s, {"p", "a"}},
        SplitCase{"QuotedBlanksKept", "p \" a b \" c", {"p", " a b ", "c"}},
        SplitCase{"QuotesInsideAnArgument", "p ab\"c d\"e", {"p", "abc de"}},
        SplitCase{"QuotedProgramPath",
                  "\"C:\\Program Files\\P.exe\" x",
                  {"C:\\Program Files\\P.exe", "x"}},
        SplitCase{"UnclosedQuoteRunsToTheEnd", "p \"a b", {"p", "a b"}},
        SplitCase{"LoneQuoteAtTheEnd", "p a \"", {"p", "a", ""}},
        SplitCase{"BackslashesAreOrdinary", "p C:\\dir\\ \"x\\\"", {"p", "C:\\dir\\", "x\\"}},
        SplitCase{"EmptyQuotesAreAnEmptyArgument", "p \"\" b", {"p", "", "b"}},
        SplitCase{"SeveralEmptyArguments", "p \"\" \"\" c", {"p", "", "", "c"}},
        SplitCase{"EmptyQuotesBeforeText", "p \"\"abc", {"p", "abc"}},
        SplitCase{"EmptyQuotesLast", "p a \"\"", {"p", "a", ""}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// The seven arguments as the calling application passes them, with an empty
// user name: the password must stay in position 7 and never reach the user
// name, where a failed login would show it in the server's log.
TEST(SplitCommandLine, EmptyUserNameKeepsThePasswordInItsPlace) {
    const Args args = text::splitCommandLine("\"C:\\Apps\\Paldrin.exe\" \"Publicar\" srv "
                                             "\"C:\\db\\x.fdb\" \" repo \" PUBLICAR \"\" s3cret");
    // Position 0 is the program, so seven arguments make eight entries. The count matters because
    // argumentAt also gives an empty string for a missing position; if "" were dropped, s3cret
    // would slide to position 6.
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(text::argumentAt(args, 4), " repo ");
    EXPECT_EQ(text::argumentAt(args, 5), "PUBLICAR");
    EXPECT_EQ(text::argumentAt(args, 6), "");
    EXPECT_EQ(text::argumentAt(args, 7), "s3cret");
}

TEST(ArgumentAt, IsEmptyBeyondTheLastArgument) {
    const Args args{"p", "a"};
    EXPECT_EQ(text::argumentAt(args, 0), "p");
    EXPECT_EQ(text::argumentAt(args, 1), "a");
    EXPECT_EQ(text::argumentAt(args, 2), "");
    EXPECT_EQ(text::argumentAt(args, 7), "");
    EXPECT_EQ(text::argumentAt({}, 0), "");
}

// On Windows a backslash or a colon ends the folder but a slash does not, so C:\a/b/P.exe gives
// C:\. On Posix only the slash counts. Without a separator the folder is empty.
TEST(ExecutableFolder, KeepsThePathUpToItsLastSeparator) {
    using text::PathStyle;
    const struct {
        PathStyle style;
        std::string path, folder;
    } cases[] = {
        {PathStyle::Windows, "C:\\Apps\\Paldrin\\Paldrin.exe", "C:\\Apps\\Paldrin\\"},
        {PathStyle::Windows, "C:Paldrin.exe", "C:"},
        {PathStyle::Windows, "\\\\srv\\share\\P.exe", "\\\\srv\\share\\"},
        {PathStyle::Windows, "C:\\a/b/P.exe", "C:\\"},
        {PathStyle::Windows, "Paldrin.exe", ""},
        {PathStyle::Windows, "", ""},
        {PathStyle::Posix, "/opt/paldrin/bin/paldrin", "/opt/paldrin/bin/"},
        {PathStyle::Posix, "/paldrin", "/"},
        {PathStyle::Posix, "/opt/a\\b:c/x", "/opt/a\\b:c/"},
        {PathStyle::Posix, "paldrin", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::programFolder(c.path, c.style), c.folder) << c.path;
    }
}

// A separator is added only where none ends the text; on Windows a final slash or drive colon is
// enough. Empty stays empty, since adding a slash would turn it into the Posix root.
TEST(ExecutableFolder, AFolderGivenEndsInItsSeparator) {
    using text::PathStyle;
    const struct {
        PathStyle style;
        std::string given, folder;
    } cases[] = {
        {PathStyle::Windows, "C:\\Build", "C:\\Build\\"},
        {PathStyle::Windows, "C:\\Build\\", "C:\\Build\\"},
        {PathStyle::Windows, "C:/Build/", "C:/Build/"},
        {PathStyle::Windows, "D:", "D:"},
        {PathStyle::Windows, "build", "build\\"},
        {PathStyle::Posix, "/srv/build", "/srv/build/"},
        {PathStyle::Posix, "/srv/build/", "/srv/build/"},
        {PathStyle::Posix, "/", "/"},
        {PathStyle::Posix, "a\\b", "a\\b/"},
        {PathStyle::Posix, ".", "./"},
        {PathStyle::Posix, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::asProgramFolder(c.given, c.style), c.folder) << c.given;
    }
}

} // namespace
