// The console's JSON lines and progress bar as pieces: every text a list can
// hold comes out as a string a strict reader takes back unchanged, and the
// bar keeps within the terminal's width.

#include "ConsoleView.h"
#include "JsonLine.h"
#include "JsonObject.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using testsupport::JsonObject;

struct EscapeCase {
    const char* name;
    std::string bytes; // Windows-1252
    std::string json;  // as written
    std::string read;  // UTF-8, as a reader takes it back
};

void PrintTo(const EscapeCase& c, std::ostream* out) {
    *out << c.name;
}

class JsonEscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscapeTest, WrittenAsAsciiAndReadBack) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(jsonString(c.bytes), c.json);
    const JsonObject object(JsonLine().add("entry", c.bytes).line().substr(0, 10 + c.json.size()));
    EXPECT_EQ(object.text("entry"), c.read);
}

const EscapeCase kEscapes[] = {
    {"Plain", "sub\\a.txt", R"("sub\\a.txt")", "sub\\a.txt"},
    {"Quote", "say \"x\"", R"("say \"x\"")", "say \"x\""},
    {"LineEndsAndTab", "a\r\nb\tc", R"("a\u000d\u000ab\u0009c")", "a\r\nb\tc"},
    {"ByteZeroOfAUtf16List", std::string("a\0b", 3), R"("a\u0000b")", std::string("a\0b", 3)},
    {"Delete", "\x7F", R"("\u007f")", "\x7F"},
    {"Latin1Letters", "a\xE7\xE3o", R"("a\u00e7\u00e3o")", "a\u00E7\u00E3o"},
    {"Windows1252Only", "\x80\x99", R"("\u20ac\u2122")", "\u20AC\u2122"},
    {"UnassignedByte", "\x81", R"("\u0081")", "\u0081"},
    // Bytes that would be UTF-8 are taken as Windows-1252 too, as everywhere.
    {"Utf8BytesAsWindows1252", "\xC3\xA7", R"("\u00c3\u00a7")", "\u00C3\u00A7"},
};

INSTANTIATE_TEST_SUITE_P(Cases, JsonEscapeTest, testing::ValuesIn(kEscapes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonLineTest, OneObjectOnOneLineInTheOrderGiven) {
    const std::string line = JsonLine()
                                 .add("type", "entry")
                                 .add("added", 12)
                                 .add("removed", -1)
                                 .add("dryRun", true)
                                 .add("verify", false)
                                 .line();
    EXPECT_EQ(line, R"({"type":"entry","added":12,"removed":-1,"dryRun":true,"verify":false})"
                    "\n");
    const JsonObject object(line.substr(0, line.size() - 1));
    EXPECT_EQ(object.size(), 5u);
    EXPECT_EQ(object.text("type"), "entry");
    EXPECT_EQ(object.number("added"), 12);
    EXPECT_TRUE(object.flag("dryRun"));
}

struct BarCase {
    const char* name;
    int done;
    int total;
    int lines;
    int columns;
    std::string bar;
};

void PrintTo(const BarCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgressBarTest : public testing::TestWithParam<BarCase> {};

TEST_P(ProgressBarTest, FitsTheWidthLeavingTheLastColumn) {
    const BarCase& c = GetParam();
    const std::string bar = progressBar(c.done, c.total, c.lines, c.columns);
    EXPECT_EQ(bar, c.bar);
    EXPECT_LT(static_cast<int>(bar.size()), std::max(c.columns, 1));
}

const BarCase kBars[] = {
    {"Empty", 0, 4, 0, 20, "[.............] 0/4"},
    {"Half", 2, 4, 0, 20, "[######.......] 2/4"},
    {"Full", 4, 4, 0, 20, "[#############] 4/4"},
    // One large file under way is not shown done: its lines are counted.
    {"LinesOfALargeFile", 0, 1, 40960, 30, "[..........] 0/1, 40960 lines"},
    {"OneLine", 0, 1, 1, 30, "[...............] 0/1, 1 line"},
    {"NarrowKeepsTheCounts", 3, 400, 0, 16, "3/400"},
    {"NarrowerThanTheCounts", 3, 400, 8192, 10, "3/400, 81"},
    {"NoRoomAtAll", 3, 400, 0, 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProgressBarTest, testing::ValuesIn(kBars),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
