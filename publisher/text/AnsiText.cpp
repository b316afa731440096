#include "text/AnsiText.h"

#include <array>
#include <cstdint>

namespace ansi {
namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the page equals Latin-1.
// The five unassigned bytes map to the C1 controls of the same value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes at most three bytes, so `cp` must stay below 0x10000; a byte or a table entry does.
// 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendWindows1252(std::string& out, unsigned char byte) {
    appendUtf8(out, windows1252CodePoint(byte));
}

// Code points 0x80 to 0x9F go through the table search instead of being cast: U+0081 is in the
// table and gives byte 0x81, while U+0080 is not and gives '?'.
char toByte(std::uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<char>(cp);
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == cp) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

struct Decoded {
    std::uint32_t codePoint = 0;
    std::size_t length = 0; // 0: no well-formed sequence starts here
};

// The well-formed UTF-8 sequence at `at` (RFC 3629): the shortest form only,
// no surrogates, nothing above U+10FFFF.
Decoded decodeAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    std::uint32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        smallest = 0x10000;
    } else {
        return {};
    }
    // `at` must lie inside the text, as it does in both calling loops; otherwise this unsigned
    // subtraction would wrap.
    if (text.size() - at < length) {
        return {};
    }
    // The mask leaves the payload bits of the lead byte: 0x1F for a length of 2, 0x0F for 3, 0x07
    // for 4.
    std::uint32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            return {};
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below the 0x800 that
    // three bytes must reach, and F4 90 80 80 decodes to 0x110000.
    if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return {};
    }
    return {cp, length};
}

// Walks `text` front to back: `valid` gets each well-formed sequence with its
// code point, `invalid` each byte that begins none, which is then passed.
template <class Valid, class Invalid>
void walkUtf8(std::string_view text, Valid&& valid, Invalid&& invalid) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Decoded decoded = decodeAt(text, i);
        if (decoded.length == 0) {
            invalid(static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            valid(text.substr(i, decoded.length), decoded.codePoint);
            i += decoded.length;
        }
    }
}

} // namespace

char16_t windows1252CodePoint(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

std::string toUtf8(std::string_view windows1252) {
    std::string out;
    out.reserve(windows1252.size());
    for (char c : windows1252) {
        appendWindows1252(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string fromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    walkUtf8(
        utf8, [&](std::string_view, std::uint32_t codePoint) { out += toByte(codePoint); },
        [&](unsigned char) { out += '?'; });
    return out;
}

std::string utf8ShowingWindows1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    walkUtf8(
        text, [&](std::string_view sequence, std::uint32_t) { out.append(sequence); },
        [&](unsigned char byte) { appendWindows1252(out, byte); });
    return out;
}

} // namespace ansi
