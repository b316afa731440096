// The line reader against a plain model of the published-file line rules,
// over buffers from one byte up and reads that come back short.
#include "FuzzCheck.h"

#include "text/LineReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kEndOfFileMark = 26;

// Hands out the content in pieces whose sizes cycle through `pieceSizes`; a
// size of 0 fills the whole request.
class PiecewiseSource : public text::ByteSource {
public:
    PiecewiseSource(std::string_view content, std::string_view pieceSizes)
        : content_(content), pieceSizes_(pieceSizes) {}

    std::size_t read(char* buffer, std::size_t size) override {
        std::size_t n = std::min(size, content_.size() - pos_);
        if (!pieceSizes_.empty()) {
            const auto piece =
                static_cast<unsigned char>(pieceSizes_[next_++ % pieceSizes_.size()]);
            if (piece != 0) {
                n = std::min<std::size_t>(n, piece);
            }
        }
        std::memcpy(buffer, content_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string_view content_;
    std::string_view pieceSizes_;
    std::size_t pos_ = 0;
    std::size_t next_ = 0;
};

// The rules read one byte at a time: LF ends a line, a lone CR is dropped,
// ^Z at the start of a line ends the file and inside a line cuts it and skips
// to the line end.
std::vector<std::string> modelLines(std::string_view content) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < content.size() && content[i] != kEndOfFileMark) {
        std::string line;
        for (; i < content.size() && content[i] != '\n'; ++i) {
            if (content[i] == kEndOfFileMark) {
                i = std::min(content.find('\n', i), content.size());
                break;
            }
            if (content[i] != '\r') {
                line += content[i];
            }
        }
        if (i < content.size()) {
            ++i;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

// The first byte says how many of the following bytes are piece sizes (up to
// 7); the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t pieceCount = std::min<std::size_t>(input[0] & 7, input.size() - 1);
    const std::string_view pieceSizes = input.substr(1, pieceCount);
    const std::string_view content = input.substr(1 + pieceCount);
    const std::vector<std::string> expected = modelLines(content);

    for (const std::size_t bufferSize :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64},
          text::LineReader::kDefaultBufferSize}) {
        PiecewiseSource source(content, pieceSizes);
        text::LineReader reader(source, bufferSize);
        std::vector<std::string> lines;
        std::string reused;
        while (!reader.atEnd()) {
            // Both ways of reading a line, the reused string first holding
            // the previous line.
            if (lines.size() % 2 == 0) {
                lines.push_back(reader.readLine());
            } else {
                reader.readLine(reused);
                lines.push_back(reused);
            }
            FUZZ_CHECK(lines.size() <= expected.size());
        }
        FUZZ_CHECK(lines == expected);
        FUZZ_CHECK(reader.atEnd());
        FUZZ_CHECK(reader.readLine().empty());
    }
    return 0;
}
