/*
 * Tables of byte strings pin how text converts between UTF-8 and Windows-1252 in both directions.
 * The tests go from strict decoding, where malformed bytes turn into question marks, to a round
 * trip over the whole byte range, and then to a function that keeps well-formed UTF-8 and converts
 * the remaining bytes. The cases are independent and share no state.
 */
#include "text/AnsiText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(FromUtf8, MalformedInputBecomesAQuestionMarkPerByte) {
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"plain and accented", "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC", "a\xE7\xE3o \x80"},
        {"outside the page", "\xE2\x9C\x93 \xF0\x9F\x98\x80", "? ?"},
        {"shortest of each length", "\xC2\x81\xE0\xA0\x80\xF0\x90\x80\x80", "\x81??"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "?"},
        {"overlong NUL", "a\xC0\x80z", "a??z"},
        {"overlong slash, three bytes", "\xE0\x80\xAF", "???"},
        {"overlong slash, four bytes", "\xF0\x80\x80\xAF", "????"},
        {"overlong two-byte lead C1", "\xC1\xBF", "??"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"lead F5", "\xF5\x80\x80\x80", "????"},
        {"cut at the end", "x\xC3", "x?"},
        {"cut by another lead", "\xE2\x82\xC3\xA7", "??\xE7"},
        {"lone continuation", "\x80\xBF", "??"},
        {"NUL itself", "a\0b"s, "a\0b"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ansi::fromUtf8(c.in), c.out) << c.name;
    }
}

TEST(FromUtf8, EveryByteRoundTripsThroughWindows1252) {
    std::string all;
    // The counter is an int because an unsigned char would wrap before 256 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    EXPECT_EQ(ansi::fromUtf8(ansi::toUtf8(all)), all);
}

// The choice is made sequence by sequence, not once for the whole text: C3 A7 E7 keeps its first
// two bytes and turns only the lone E7 into C3 A7.
TEST(Utf8ShowingWindows1252, KeepsUtf8AndShowsOtherBytesAsWindows1252) {
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"empty", "", ""},
        {"ASCII", "C:\\db.fdb", "C:\\db.fdb"},
        {"UTF-8 kept", "Atualiza\xC3\xA7\xC3\xA3o \xE2\x9C\x93",
         "Atualiza\xC3\xA7\xC3\xA3o \xE2\x9C\x93"},
        {"four-byte sequence kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"Latin-1 bytes", "Atualiza\xE7\xE3o", "Atualiza\xC3\xA7\xC3\xA3o"},
        {"Windows-1252 high controls", "\x80\x93\x9F", "\xE2\x82\xAC\xE2\x80\x9C\xC5\xB8"},
        {"both in one text", "\xC3\xA7\xE7", "\xC3\xA7\xC3\xA7"},
        {"overlong is not UTF-8", "\xC0\x80", "\xC3\x80\xE2\x82\xAC"},
        {"surrogate is not UTF-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"cut sequence", "\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ansi::utf8ShowingWindows1252(c.in), c.out) << c.name;
    }
}

} // namespace
