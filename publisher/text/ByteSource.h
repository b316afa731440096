#pragma once

#include <cstddef>

namespace text {

// A stream of bytes read front to back (an open file, or a buffer in tests).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes into `buffer`; returns 0 only at the end.
    // Throws std::runtime_error (with the text the user sees) on a read error.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

} // namespace text
