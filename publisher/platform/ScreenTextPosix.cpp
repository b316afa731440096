/*
 * Passes the text through one converter, which repairs it for display.
 */
#include "platform/ScreenText.h"

#include "text/AnsiText.h"

namespace platform {

std::string screenText(std::string_view text) {
    return ansi::utf8ShowingWindows1252(text);
}

} // namespace platform
