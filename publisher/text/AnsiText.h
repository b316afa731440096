#pragma once

#include <string>
#include <string_view>

// The program keeps every text as Windows-1252 bytes; these convert for
// display on systems that speak UTF-8 (a terminal, the window toolkit).
namespace ansi {

std::string toUtf8(std::string_view windows1252);
// Characters that Windows-1252 cannot hold, and malformed UTF-8, become '?'.
std::string fromUtf8(std::string_view utf8);

} // namespace ansi
