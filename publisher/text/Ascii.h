#pragma once

#include <algorithm>
#include <string_view>

// Byte tests and letter case of plain ASCII. Every other byte, accented
// letters included, is left as it is, whatever the locale.
namespace text {

// True for a byte that trimming removes and the command line separates on
// (codes 0 to 32).
constexpr bool isBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

constexpr char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal but for the case of the letters A to Z.
inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return upperAscii(x) == upperAscii(y);
           });
}

} // namespace text
