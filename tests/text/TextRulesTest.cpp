/*
 * Three tables check byte-wise text rules: trimming, upper-casing and picking one field out of a
 * separated line. Bytes above 127 appear in each of them, because these rules must leave such code
 * page letters as they are.
 */
#include "text/TextRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// The limit applies to the unsigned value of a byte: as a signed char, E7 would be negative and
// pass for a control code.
TEST(Trim, RemovesEveryByteUpToCode32FromBothEndsOnly) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"abc", "abc"},
        {"  a b  ", "a b"},
        {"\t\r\n\x01x\x1f\x20", "x"},
        {"\0a\0"s, "a"},
        // Bytes above 127 are letters of the code page, not control codes.
        {"\xe7\xe3o ", "\xe7\xe3o"},
        {"\xa0x\xa0", "\xa0x\xa0"},
        {"\x7f", "\x7f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::trim(c.in), c.out) << '"' << c.in << '"';
    }
}

// The characters `, {, @ and [ sit directly beside the two letter ranges and catch a bound that is
// off by one.
TEST(UpperAZ, ChangesOnlyTheLettersAToZ) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"abcxyz", "ABCXYZ"},
        {"MiXeD 09;\\_", "MIXED 09;\\_"},
        {"`{@[", "`{@["},
        {"a\xe7\xe3o\xe9\xc7", "A\xe7\xe3O\xe9\xc7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::upperAscii(c.in), c.out) << '"' << c.in << '"';
    }
}

// Fields count from 0, and an index below 0 or past the last field gives the same empty string as
// an empty field. An empty or two-byte separator splits nothing, so the whole line is field 0.
TEST(ExtraiCampo, ReturnsTheTextBetweenTheNthAndNextSeparator) {
    const struct {
        std::string line, separator;
        int index;
        std::string field;
    } cases[] = {
        {"a;b;c", ";", 0, "a"},
        {"a;b;c", ";", 1, "b"},
        {"a;b;c", ";", 2, "c"},
        {"a;b;c", ";", 3, ""},
        {"a;;c", ";", 1, ""},
        {"a;;c", ";", 2, "c"},
        {"whole line", ";", 0, "whole line"},
        {"whole line", ";", 1, ""},
        {" name ; 2024 ", ";", 0, " name "},
        {" name ; 2024 ", ";", 1, " 2024 "},
        {";x;", ";", 0, ""},
        {";x;", ";", 2, ""},
        {"", ";", 0, ""},
        {"a;b", ";", -1, ""},
        {"a;b", "", 0, "a;b"},
        {"a;b", "", 1, ""},
        {"a;;b", ";;", 0, "a;;b"},
        {"a;;b", ";;", 1, ""},
        {"x\xe7y\xe7z", "\xe7", 2, "z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::ExtraiCampo(c.line, c.separator, c.index), c.field)
            << '"' << c.line << "\" sep \"" << c.separator << "\" index " << c.index;
    }
}

} // namespace
