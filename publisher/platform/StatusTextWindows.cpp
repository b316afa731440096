/*
 * Asks Windows for the message text of a status code, copies it out of a buffer that the system
 * allocates, and trims its end.
 */
#include "platform/StatusText.h"

#include "text/Ascii.h"

#include <windows.h>

namespace platform {

std::string statusDescription(std::uint32_t status) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, status, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // A failed lookup leaves text null and length 0, which gives an empty result.
    std::string result(text ? text : "", length);
    LocalFree(text);
    while (!result.empty() && (text::isBlankOrControl(result.back()) || result.back() == '.')) {
        result.pop_back();
    }
    return result;
}

} // namespace platform
