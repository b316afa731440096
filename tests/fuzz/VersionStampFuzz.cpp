// The version time stamp parser: any text either converts or fails with the
// user's text, a stamp of 14 digits converts exactly when it is a real date
// and time and then formats back to itself, and only a stamp whose parts are
// digits converts.
#include "FuzzCheck.h"

#include "text/VersionStamp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

const text::LocaleSeparators kSeparators{'/', ':', '.'};

int digits(std::string_view s, std::size_t first, std::size_t count) {
    int value = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

bool isRealDateTime(int year, int month, int day, int hour, int minute, int second) {
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) {
        return false;
    }
    return hour <= 23 && minute <= 59 && second <= 59;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stamp(reinterpret_cast<const char*>(data), size);
    const bool fourteenDigits = size == 14 && std::all_of(stamp.begin(), stamp.end(), [](char c) {
                                    return c >= '0' && c <= '9';
                                });

    bool converted = false;
    try {
        const text::DateTime value = text::parseVersionStamp(stamp, kSeparators);
        converted = true;
        FUZZ_CHECK(value.millisecond == 0);
        const std::string formatted = text::formatVersionStamp(value);
        FUZZ_CHECK(formatted.size() == 14);
        FUZZ_CHECK(text::parseVersionStamp(formatted, kSeparators) == value);
        if (fourteenDigits) {
            FUZZ_CHECK(formatted == stamp);
        }
        const std::string_view parts = stamp.substr(0, 14);
        FUZZ_CHECK(
            std::all_of(parts.begin(), parts.end(), [](char c) { return c >= '0' && c <= '9'; }));
    } catch (const text::ConversionError& e) {
        // A byte 0 in the stamp ends the message's C text early.
        FUZZ_CHECK(std::strstr(e.what(), "is not a valid") != nullptr ||
                   stamp.find('\0') != std::string_view::npos);
    }
    if (fourteenDigits) {
        FUZZ_CHECK(converted == isRealDateTime(digits(stamp, 0, 4), digits(stamp, 4, 2),
                                               digits(stamp, 6, 2), digits(stamp, 8, 2),
                                               digits(stamp, 10, 2), digits(stamp, 12, 2)));
    }

    return 0;
}
