#pragma once

#include "text/ByteSource.h"

#include <cstddef>
#include <memory>
#include <string>

namespace text {

// Reads the lines of a published file front to back through a fixed buffer,
// so only the current line is held in memory, whatever the file's size.
//
// LF or CR LF ends a line; a CR that is not followed by LF is left out of the
// line. A line has no length limit. A byte 26 (^Z) at the start of a line
// marks the end of the file; met inside a line it cuts the line short there,
// and the rest of that line up to its line end is skipped.
class LineReader {
public:
    static constexpr std::size_t kDefaultBufferSize = 64 * 1024;

    explicit LineReader(ByteSource& source, std::size_t bufferSize = kDefaultBufferSize);

    // True when no byte is left or the next byte is 26.
    bool atEnd();

    // The next line without its line end; empty text at the end of the file.
    std::string readLine();
    // The same into `line`, reusing its storage.
    void readLine(std::string& line);

private:
    bool fill();
    void skipRestOfLine();

    ByteSource& source_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool sourceDone_ = false;
};

} // namespace text
