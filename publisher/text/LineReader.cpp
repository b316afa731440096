/*
 * Serves lines out of one fixed buffer that is refilled from the byte source whenever it has been
 * used up. The unread bytes are those from pos_ up to end_, and every method tests for an empty
 * stretch before it looks at a byte. Lines may span several refills.
 */
#include "text/LineReader.h"

#include <algorithm>
#include <cstring>

namespace text {

namespace {

// Compared with the next unread byte in atEnd, and searched for inside a line by readLine.
constexpr char kEndOfFileMark = 26;

// Appends [data, data + size) to `line` without its CR bytes.
void appendWithoutCr(std::string& line, const char* data, std::size_t size) {
    while (size > 0) {
        const auto* cr = static_cast<const char*>(std::memchr(data, '\r', size));
        const std::size_t run = cr ? static_cast<std::size_t>(cr - data) : size;
        line.append(data, run);
        if (!cr) {
            return;
        }
        size -= run + 1;
        data = cr + 1;
    }
}

} // namespace

LineReader::LineReader(ByteSource& source, std::size_t bufferSize)
    : source_(source), capacity_(std::max<std::size_t>(bufferSize, 1)) {
    buffer_ = std::make_unique<char[]>(capacity_);
}

// Overwrites the buffer, so it may be called only when pos_ has reached end_. Once the source has
// returned 0 it is not read again.
bool LineReader::fill() {
    if (sourceDone_) {
        return false;
    }
    pos_ = 0;
    end_ = source_.read(buffer_.get(), capacity_);
    sourceDone_ = end_ == 0;
    return !sourceDone_;
}

// Consumes nothing: a mark stays unread, so repeated calls keep answering true.
bool LineReader::atEnd() {
    if (pos_ == end_ && !fill()) {
        return true;
    }
    return buffer_[pos_] == kEndOfFileMark;
}

void LineReader::skipRestOfLine() {
    for (;;) {
        if (pos_ == end_ && !fill()) {
            return;
        }
        const char* start = buffer_.get() + pos_;
        const auto* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
        if (lf) {
            pos_ += static_cast<std::size_t>(lf - start) + 1;
            return;
        }
        pos_ = end_;
    }
}

std::string LineReader::readLine() {
    std::string line;
    readLine(line);
    return line;
}

void LineReader::readLine(std::string& line) {
    line.clear();
    for (;;) {
        if (pos_ == end_ && !fill()) {
            return;
        }
        const char* start = buffer_.get() + pos_;
        const std::size_t available = end_ - pos_;
        const auto* lf = static_cast<const char*>(std::memchr(start, '\n', available));
        const std::size_t span = lf ? static_cast<std::size_t>(lf - start) : available;
        // Only the bytes before the line feed are searched, so a mark in the next line is not
        // taken for this one. pos_ has not moved yet; the skip rescans this stretch and refills if
        // the line end lies further on.
        if (const auto* mark = static_cast<const char*>(std::memchr(start, kEndOfFileMark, span))) {
            appendWithoutCr(line, start, static_cast<std::size_t>(mark - start));
            skipRestOfLine();
            return;
        }
        appendWithoutCr(line, start, span);
        pos_ += span;
        if (lf) {
            ++pos_;
            return;
        }
    }
}

} // namespace text
