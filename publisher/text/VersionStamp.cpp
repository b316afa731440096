#include "text/VersionStamp.h"

#include <cstdio>

namespace text {

namespace {

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isValid(const DateTime& v) {
    return v.year >= 1 && v.year <= 9999 && v.month >= 1 && v.month <= 12 && v.day >= 1 &&
           v.day <= daysInMonth(v.year, v.month) && v.hour >= 0 && v.hour <= 23 && v.minute >= 0 &&
           v.minute <= 59 && v.second >= 0 && v.second <= 59;
}

// The characters from the 1-based position `first`, at most `count` of them.
std::string_view part(std::string_view stamp, std::size_t first, std::size_t count) {
    return first - 1 < stamp.size() ? stamp.substr(first - 1, count) : std::string_view();
}

// A part of a stamp: decimal digits only, so that every stamp that converts
// also orders by its text as by its time (a sign, a blank or a hexadecimal
// prefix would compare above every digit).
int stampPart(std::string_view s) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) {
        throw ConversionError("'" + std::string(s) + "' is not a valid integer value");
    }
    int value = 0;
    for (const char c : s) {
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

DateTime parseVersionStamp(std::string_view stamp, const LocaleSeparators& separators) {
    DateTime v;
    v.hour = stampPart(part(stamp, 9, 2));
    v.minute = stampPart(part(stamp, 11, 2));
    v.second = stampPart(part(stamp, 13, 2));
    v.day = stampPart(part(stamp, 7, 2));
    v.month = stampPart(part(stamp, 5, 2));
    v.year = stampPart(part(stamp, 1, 4));
    v.millisecond = 0;
    if (!isValid(v)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "''%d%c%d%c%d %d%c%d%c%d%c0'' is not a valid date and time", v.year,
                      separators.date, v.month, separators.date, v.day, v.hour, separators.time,
                      v.minute, separators.time, v.second, separators.decimal);
        throw ConversionError(text);
    }
    return v;
}

std::string formatVersionStamp(const DateTime& value) {
    char text[80];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", value.year, value.month, value.day,
                  value.hour, value.minute, value.second);
    return text;
}

std::string_view storedVersionStamp(std::string_view stamp) {
    constexpr std::size_t kStampLength = 14;
    return stamp.substr(0, kStampLength);
}

bool isNewerVersion(std::string_view stamp, std::string_view stored) {
    return stored < storedVersionStamp(stamp);
}

} // namespace text
