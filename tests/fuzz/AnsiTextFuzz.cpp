// The 8-bit text conversions. Every Windows-1252 text survives the way to
// UTF-8 and back, the way there gives well-formed UTF-8, and reading UTF-8
// keeps exactly the well-formed sequences: any malformed stretch (an overlong
// form, a surrogate, a cut sequence, a stray continuation byte) gives '?'.
// How many '?' a malformed stretch gives is left open, so runs of '?' are
// compared as one.
#include "FuzzCheck.h"

#include "text/AnsiText.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s` (the
// Unicode standard's table of well-formed byte sequences), 0 when there is
// none; `codePoint` receives its value.
std::size_t wellFormedLength(std::string_view s, std::uint32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(s[0]);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (s.size() < length) {
        return 0;
    }
    codePoint = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return length;
}

// The byte that each code point of Windows-1252 stands for, taken from the
// conversion the other way, whose round trip is checked below.
char windows1252Byte(std::uint32_t codePoint) {
    static const std::array<std::uint32_t, 256> kCodePoints = [] {
        std::array<std::uint32_t, 256> points{};
        for (int byte = 0; byte < 256; ++byte) {
            const std::string utf8 = ansi::toUtf8(std::string(1, static_cast<char>(byte)));
            FUZZ_CHECK(!utf8.empty() && wellFormedLength(utf8, points[byte]) == utf8.size());
        }
        return points;
    }();
    for (int byte = 0; byte < 256; ++byte) {
        if (kCodePoints[byte] == codePoint) {
            return static_cast<char>(byte);
        }
    }
    return '?';
}

std::string modelFromUtf8(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t codePoint = 0;
        const std::size_t length = wellFormedLength(utf8.substr(i), codePoint);
        out += length == 0 ? '?' : windows1252Byte(codePoint);
        i += length == 0 ? 1 : length;
    }
    return out;
}

std::string collapseQuestionMarks(std::string_view s) {
    std::string out;
    for (const char c : s) {
        if (c != '?' || out.empty() || out.back() != '?') {
            out += c;
        }
    }
    return out;
}

bool isWellFormed(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t codePoint = 0;
        const std::size_t length = wellFormedLength(utf8.substr(i), codePoint);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string utf8 = ansi::toUtf8(input);
    FUZZ_CHECK(isWellFormed(utf8));
    FUZZ_CHECK(ansi::fromUtf8(utf8) == input);

    FUZZ_CHECK(collapseQuestionMarks(ansi::fromUtf8(input)) ==
               collapseQuestionMarks(modelFromUtf8(input)));
    return 0;
}
