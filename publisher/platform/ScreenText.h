#pragma once

#include <string>
#include <string_view>

namespace platform {

// The program's 8-bit texts are in the system's own encoding: the ANSI code
// page on Windows, the locale's encoding (UTF-8) elsewhere. This is such a
// text as the screen (a terminal, the window toolkit's 8-bit text) takes it.
// On Windows that is the text itself. Elsewhere, a byte that is not valid
// UTF-8 is shown as Windows-1252; the text itself is never changed.
std::string screenText(std::string_view text);

} // namespace platform
