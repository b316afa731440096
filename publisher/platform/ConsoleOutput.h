#pragma once

#include <cstdio>
#include <string_view>

namespace platform {

// How the program's texts reach standard output or standard error.
enum class TextRoute {
    // A file, a pipe, a device, or any terminal outside Windows: the bytes
    // as they are.
    Bytes,
    // A Windows console: it shows 8-bit text in its own code page (the OEM
    // one, 850 in Brazil), not in the ANSI code page that the program's
    // texts are in, so they go as wide characters converted from that.
    WideConsole,
};

TextRoute textRoute(std::FILE* stream);

// Writes a program text (bytes in the system's own encoding) to the stream
// by its route, after whatever the stream still holds. False when the write
// failed.
bool writeText(std::FILE* stream, std::string_view text);

} // namespace platform
