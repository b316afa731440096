#include "platform/ScreenText.h"

namespace platform {

// The console and the ANSI functions of the window system take the program's
// texts in the ANSI code page as they are.
std::string screenText(std::string_view text) {
    return std::string(text);
}

} // namespace platform
