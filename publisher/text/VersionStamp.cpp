#include "text/VersionStamp.h"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace text {

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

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

[[noreturn]] void throwNotInteger(std::string_view s) {
    throw ConversionError("'" + std::string(s) + "' is not a valid integer value");
}

} // namespace

int strToInt(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == s.size()) {
        throwNotInteger(s);
    }
    // Hexadecimal digits give the 32-bit pattern, so "$FFFFFFFF" is -1.
    const std::uint64_t limit =
        base == 16 ? std::numeric_limits<std::uint32_t>::max()
                   : static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + negative;
    std::uint64_t value = 0;
    for (; i < s.size(); ++i) {
        const int digit = hexDigitValue(s[i]);
        if (digit < 0 || digit >= base) {
            throwNotInteger(s);
        }
        value = value * base + static_cast<std::uint64_t>(digit);
        if (value > limit) {
            throwNotInteger(s);
        }
    }
    const auto pattern = static_cast<std::uint32_t>(negative ? 0 - value : value);
    return static_cast<int>(static_cast<std::int32_t>(pattern));
}

DateTime parseVersionStamp(std::string_view stamp, const LocaleSeparators& separators) {
    DateTime v;
    v.hour = strToInt(part(stamp, 9, 2));
    v.minute = strToInt(part(stamp, 11, 2));
    v.second = strToInt(part(stamp, 13, 2));
    v.day = strToInt(part(stamp, 7, 2));
    v.month = strToInt(part(stamp, 5, 2));
    v.year = strToInt(part(stamp, 1, 4));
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

bool isNewerVersion(std::string_view stamp, std::string_view stored) {
    constexpr std::size_t kStampLength = 14;
    return stored < stamp.substr(0, kStampLength);
}

} // namespace text
