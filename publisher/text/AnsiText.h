#pragma once

#include <string>
#include <string_view>

// Conversions between 8-bit texts and UTF-8. Windows-1252 is the page the
// program shows a byte in when the system's own encoding cannot.
namespace ansi {

std::string toUtf8(std::string_view windows1252);
// Characters that Windows-1252 cannot hold, and malformed UTF-8 (overlong
// forms, surrogates, code points above U+10FFFF, cut sequences), become '?'.
std::string fromUtf8(std::string_view utf8);
// UTF-8 for display: well-formed UTF-8 sequences are kept as they are, and
// every other byte is taken as Windows-1252.
std::string utf8ShowingWindows1252(std::string_view text);
// The character that a byte stands for in Windows-1252.
char16_t windows1252CodePoint(unsigned char byte);

} // namespace ansi
