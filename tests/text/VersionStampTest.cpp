/*
 * Pins the conversion between a 14-digit version stamp and a date and time, and the comparison
 * that decides whether one stamp is newer than another. Parsing can fail in two stages, covered by
 * separate tests: first a part that is no integer, then integers that together form no valid date
 * and time. failureOf turns such a failure into its message so that tables can compare texts. The
 * comparison has its own table because it also takes stamps that do not parse.
 */
#include "text/VersionStamp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The defaults give a slash in dates, a colon in times and a point before the milliseconds, as the
// refusal messages below show.
const text::LocaleSeparators kC{};

// Other exception types pass through and fail the test. The text returned after a successful parse
// equals none of the expected messages, so a stamp accepted by mistake fails its case.
std::string failureOf(const std::string& stamp, const text::LocaleSeparators& separators = kC) {
    try {
        text::parseVersionStamp(stamp, separators);
    } catch (const text::ConversionError& e) {
        return e.what();
    }
    return "(no failure)";
}

// The value lists year, month, day, hour, minute, second and millisecond; the last is 0 because a
// stamp has no place for it.
TEST(ParseVersionStamp, ReadsEachPartFromItsCharacters) {
    const struct {
        std::string stamp;
        text::DateTime value;
    } cases[] = {
        {"20240131235959", {2024, 1, 31, 23, 59, 59, 0}},
        {"00010101000000", {1, 1, 1, 0, 0, 0, 0}},
        {"99991231235959", {9999, 12, 31, 23, 59, 59, 0}},
        {"20240229120000", {2024, 2, 29, 12, 0, 0, 0}},
        {"20000229000000", {2000, 2, 29, 0, 0, 0, 0}},
        // Characters beyond the fourteenth are not looked at.
        {"20240131101112xyz", {2024, 1, 31, 10, 11, 12, 0}},
        // A 13-character stamp takes its last character alone as the second.
        {"2024013110111", {2024, 1, 31, 10, 11, 1, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::parseVersionStamp(c.stamp, kC), c.value) << c.stamp;
    }
}

// Hour, minute, second, day, month, year: the first part that is no integer
// is the one named, whatever the parts before it in the text hold.
TEST(ParseVersionStamp, NamesTheFirstPartThatIsNoIntegerInConversionOrder) {
    // Parts are cut by position, and one beyond the end of the stamp is empty. 20240131 has no
    // hour, so the message quotes an empty text; yyyymmdd101112 has a good time, so dd is named
    // although yyyy stands before it.
    const struct {
        std::string stamp, message;
    } cases[] = {
        {"", "'' is not a valid integer value"},
        {"20240131", "'' is not a valid integer value"},
        {"202401311011", "'' is not a valid integer value"},
        {"2024013110", "'' is not a valid integer value"},
        {"yyyymmddhhnnss", "'hh' is not a valid integer value"},
        {"yyyymmdd10nnss", "'nn' is not a valid integer value"},
        {"yyyymmdd1011ss", "'ss' is not a valid integer value"},
        {"yyyymmdd101112", "'dd' is not a valid integer value"},
        {"yyyymm31101112", "'mm' is not a valid integer value"},
        {"yyyy0131101112", "'yyyy' is not a valid integer value"},
        {"2024013110111 ", "'1 ' is not a valid integer value"},
        {"20240131 -1112", "' -' is not a valid integer value"},
        {"2024O131101112", "'O1' is not a valid integer value"},
        {"20240131101$12", "'1$' is not a valid integer value"},
        {"202401310x1112", "'0x' is not a valid integer value"},
        // Decimal digits only: a sign, a blank or a hexadecimal prefix would
        // make a stamp that compares as text above every stamp of digits.
        {"x7E80101120000", "'x7E8' is not a valid integer value"},
        {"$7E80101120000", "'$7E8' is not a valid integer value"},
        {"+0240101120000", "'+024' is not a valid integer value"},
        {"-0010101120000", "'-001' is not a valid integer value"},
        {"2024 1 1 1 1 1", "' 1' is not a valid integer value"},
        {"2024010112+1+1", "'+1' is not a valid integer value"},
        {"2024-1-1101112", "'-1' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.stamp), c.message) << c.stamp;
    }
}

// The integers are judged together, so the message shows the whole date and time, without leading
// zeros and with a millisecond of 0. 1900 has no 29 February because it divides by 100 but not by
// 400, while 2000 in the table further up has one.
TEST(ParseVersionStamp, RefusesPartsThatAreNoDateAndTime) {
    const struct {
        std::string stamp, message;
    } cases[] = {
        {"20241301000000", "''2024/13/1 0:0:0.0'' is not a valid date and time"},
        {"20240001000000", "''2024/0/1 0:0:0.0'' is not a valid date and time"},
        {"20240431120000", "''2024/4/31 12:0:0.0'' is not a valid date and time"},
        {"20230229000000", "''2023/2/29 0:0:0.0'' is not a valid date and time"},
        {"19000229000000", "''1900/2/29 0:0:0.0'' is not a valid date and time"},
        {"20240100000000", "''2024/1/0 0:0:0.0'' is not a valid date and time"},
        {"00000101000000", "''0/1/1 0:0:0.0'' is not a valid date and time"},
        {"20240101240000", "''2024/1/1 24:0:0.0'' is not a valid date and time"},
        {"20240101006000", "''2024/1/1 0:60:0.0'' is not a valid date and time"},
        {"20240101000060", "''2024/1/1 0:0:60.0'' is not a valid date and time"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.stamp), c.message) << c.stamp;
    }
}

TEST(ParseVersionStamp, WritesTheRefusedDateWithTheGivenSeparators) {
    // The separators are given in the order date, time, milliseconds: the point makes 2024.2.30,
    // the hyphen 8-15-2, and the comma stands before the final 0. The 30th of February forces the
    // refusal.
    EXPECT_EQ(failureOf("20240230081502", {'.', '-', ','}),
              "''2024.2.30 8-15-2,0'' is not a valid date and time");
}

// Zero padding to four and two digits keeps each part in the place where parsing looks for it and
// lets stamps compare as text. Milliseconds are cut off, not rounded: 999 leaves the second at 12.
TEST(FormatVersionStamp, WritesFixedWidthsThatParseBack) {
    const struct {
        text::DateTime value;
        std::string stamp;
    } cases[] = {
        {{2024, 1, 31, 23, 59, 59, 0}, "20240131235959"},
        {{1, 2, 3, 4, 5, 6, 0}, "00010203040506"},
        {{2024, 1, 31, 10, 11, 12, 999}, "20240131101112"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::formatVersionStamp(c.value), c.stamp);
    }
    EXPECT_EQ(text::formatVersionStamp(text::parseVersionStamp("20240131101112", kC)),
              "20240131101112");
}

// The version that would be stored, its first 14 characters, is compared;
// every other stamp compares as text, a proper beginning being the smaller.
TEST(IsNewerVersion, ComparesTheVersionThatWouldBeStored) {
    // 202401011200001 is cut to its first 14 characters, equals the stored version and is not
    // newer. 2024010112005 has only 13 but wins at the last of them, 5 against 0. "3" wins at its
    // first character, and 2024-01-01 loses because a hyphen sorts below the digits.
    const struct {
        std::string stamp;
        bool newer;
    } cases[] = {
        {"20240101120000", false},
        {"20240101120000 x", false},
        {"202401011200001", false},
        {"20240101115959 x", false},
        {"20240101120001", true},
        {"20240101120001x", true},
        {"2024010112000", false},
        {"2024010112005", true},
        {"2024-01-01", false},
        {"3", true},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::isNewerVersion(c.stamp, "20240101120000"), c.newer) << c.stamp;
    }
}

} // namespace
