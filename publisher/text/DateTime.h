#pragma once

#include <compare>

namespace text {

// A calendar date and time of day, to the millisecond. The zero value is
// 30 December 1899 00:00:00, the date that an empty date-and-time reads as.
struct DateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

} // namespace text
