/*
 * Feeds a line reader from in-memory sources and checks the lines it yields for different sizes of
 * its buffer and of the pieces it is given. readAll drives the reading loop, asking atEnd before
 * each readLine, and the parameterized suite repeats it for each pairing of sizes. Two further
 * tests cover reading into the caller's own string and an error thrown by the source.
 */
#include "text/LineReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

// Hands out a text in pieces of at most `piece` bytes, as a file might.
class TextSource : public text::ByteSource {
public:
    // A `piece` of 0 would make the first read return 0, the same answer as at the end of the
    // text.
    TextSource(std::string content, std::size_t piece)
        : content_(std::move(content)), piece_(piece) {}

    // Returns 0 once the text is used up. With a large buffer, 6 bytes in pieces of 4 come as 4, 2
    // and then 0.
    std::size_t read(char* buffer, std::size_t size) override {
        // The subtraction cannot wrap below zero, because pos_ grows by no more than what is left.
        const std::size_t n = std::min({size, piece_, content_.size() - pos_});
        std::memcpy(buffer, content_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string content_;
    std::size_t piece_;
    std::size_t pos_ = 0;
};

// An empty string from readLine is no sign of the end, since an empty line gives the same; atEnd
// alone tells them apart. One more read after the loop must not change that state.
Lines readAll(const std::string& content, std::size_t bufferSize, std::size_t piece) {
    TextSource source(content, piece);
    text::LineReader reader(source, bufferSize);
    Lines lines;
    while (!reader.atEnd()) {
        lines.push_back(reader.readLine());
    }
    EXPECT_EQ(reader.readLine(), "") << "reading past the end";
    EXPECT_TRUE(reader.atEnd());
    return lines;
}

struct LineCase {
    const char* name;
    std::string content;
    Lines lines;
};

// Every case runs with buffers and reads small enough to put a boundary at
// every byte, so a CR and its LF, or a line and its ^Z, land in different
// buffer loads, and lines run longer than the buffer.
class LineReaderCases : public testing::TestWithParam<LineCase> {};

TEST_P(LineReaderCases, ReadsTheSameLinesWhereverTheBufferBreaks) {
    const LineCase& c = GetParam();
    // The smaller of the two sizes limits a load. The largest pair takes a short case in one read,
    // while the line of 200000 characters still spans several loads of 64 KiB.
    for (const std::size_t bufferSize : {1u, 2u, 3u, 5u, 64u * 1024u}) {
        for (const std::size_t piece : {1u, 4u, 1u << 20}) {
            EXPECT_EQ(readAll(c.content, bufferSize, piece), c.lines)
                << "buffer " << bufferSize << ", pieces of " << piece;
        }
    }
}

// LF ends a line and a CR is dropped wherever it stands. A ^Z (byte 1A) inside a line discards the
// rest up to the LF and reading goes on after it, but at the start of a line it ends the file. A
// final line end opens no further line, yet a CR alone still counts as one empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderCases,
    testing::Values(LineCase{"EmptyFile", "", {}}, LineCase{"OneLineNoEnd", "head", {"head"}},
                    LineCase{"OneLineWithEnd", "head\r\n", {"head"}},
                    LineCase{"LfAndCrLf", "h\na\r\nb\n", {"h", "a", "b"}},
                    LineCase{"NoFinalLineEnd", "h\r\na\r\nlast", {"h", "a", "last"}},
                    LineCase{"EmptyLastLine", "h\r\na\r\n\r\n", {"h", "a", ""}},
                    LineCase{"EmptyLinesOnly", "\n\n", {"", ""}},
                    LineCase{"LoneCrIsDropped", "a\rb\r\nc\r", {"ab", "c"}},
                    LineCase{"CrOnlyFileIsOneLine", "h;1\ra\rb\r", {"h;1ab"}},
                    LineCase{"CrCrLf", "a\r\r\nb", {"a", "b"}}, LineCase{"LoneCrLine", "\r", {""}},
                    LineCase{"BlanksKept", "  a \t\n \n", {"  a \t", " "}},
                    LineCase{"HighBytesAndNul", "\xe7\xe3o\0x\n"s, {"\xe7\xe3o\0x"s}},
                    LineCase{"CtrlZMidLineCutsTheLine",
                             "h\nab\x1a"
                             "cd\r\nmore\n",
                             {"h", "ab", "more"}},
                    LineCase{"CtrlZCutsTheLastLine",
                             "h\nab\x1a"
                             "cd",
                             {"h", "ab"}},
                    LineCase{"CtrlZThenCtrlZEndsTheFile",
                             "h\nab\x1a"
                             "cd\n\x1a"
                             "more\n",
                             {"h", "ab"}},
                    LineCase{"CtrlZAtLineStart",
                             "h\n\x1a"
                             "rest\n",
                             {"h"}},
                    LineCase{"CtrlZAfterCr", "h\nab\r\x1a", {"h", "ab"}},
                    LineCase{"CtrlZFirst",
                             "\x1a"
                             "h\n",
                             {}},
                    LineCase{"LongLine",
                             "h\n" + std::string(200000, 'x') + "\r\ny",
                             {"h", std::string(200000, 'x'), "y"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The overload taking a string must replace the old content, also when the new line is shorter
// than the last. atEnd is already true after the final line, without another read.
TEST(LineReader, ReusesTheCallersLine) {
    TextSource source("first line\nx\n", 64);
    text::LineReader reader(source);
    std::string line = "left over";
    reader.readLine(line);
    EXPECT_EQ(line, "first line");
    reader.readLine(line);
    EXPECT_EQ(line, "x");
    EXPECT_TRUE(reader.atEnd());
}

// A source that fails after some bytes, like a file on a lost network drive.
class FailingSource : public text::ByteSource {
public:
    // The first call hands over at most the four bytes h, LF, a, b; any later call throws.
    std::size_t read(char* buffer, std::size_t size) override {
        if (served_) {
            throw std::runtime_error("I/O error 59");
        }
        served_ = true;
        const std::string part = "h\nab";
        const std::size_t n = std::min(size, part.size());
        std::memcpy(buffer, part.data(), n);
        return n;
    }

private:
    bool served_ = false;
};

// The complete line h must come out before the error shows. The next one has only ab and no line
// end, so the reader needs more data and must pass the exception on instead of returning the
// fragment as a last line.
TEST(LineReader, ReadErrorsReachTheCaller) {
    FailingSource source;
    text::LineReader reader(source);
    EXPECT_EQ(reader.readLine(), "h");
    EXPECT_THROW(reader.readLine(), std::runtime_error);
}

} // namespace
