/*
 * Writes text to a stream as plain bytes or, when the stream is a console, as wide characters
 * converted from the ANSI code page. writeText() asks textRoute() on each call, so a redirected
 * stream gets its bytes unconverted. The console route bypasses the stream's buffer and writes to
 * the handle underneath.
 */
#include "platform/ConsoleOutput.h"

#include <io.h>
#include <windows.h>

#include <string>

namespace platform {

namespace {

HANDLE streamHandle(std::FILE* stream) {
    const int descriptor = _fileno(stream);
    return descriptor < 0 ? INVALID_HANDLE_VALUE
                          : reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

std::wstring fromAnsi(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // The first conversion only measures, the second fills the buffer. As the length is passed, no
    // terminating zero is counted or written.
    const int size = static_cast<int>(text.size());
    std::wstring wide(
        static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0)),
        L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

} // namespace

// A console answers GetConsoleMode; the NUL device, also a character
// device, does not.
TextRoute textRoute(std::FILE* stream) {
    const HANDLE handle = streamHandle(stream);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
        GetConsoleMode(handle, &mode)) {
        return TextRoute::WideConsole;
    }
    return TextRoute::Bytes;
}

bool writeText(std::FILE* stream, std::string_view text) {
    if (textRoute(stream) == TextRoute::Bytes) {
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    }
    // Text still in the stream's buffer must go out first, or it would appear after this one.
    if (std::fflush(stream) != 0) {
        return false;
    }
    const HANDLE handle = streamHandle(stream);
    const std::wstring wide = fromAnsi(text);
    std::size_t written = 0;
    while (written < wide.size()) {
        // The console may take only part of the text, so the loop goes on from there; a call that
        // takes nothing counts as failure, since it would otherwise repeat forever.
        DWORD n = 0;
        if (!WriteConsoleW(handle, wide.data() + written, static_cast<DWORD>(wide.size() - written),
                           &n, nullptr) ||
            n == 0) {
            return false;
        }
        written += n;
    }
    return true;
}

} // namespace platform
