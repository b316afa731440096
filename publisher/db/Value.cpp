/*
 * Converts between calendar dates with a time of day and the server's pair of day number and
 * 100-microsecond units. Both directions count in eras of 400 years, or 146097 days, with years
 * that begin on 1 March, so that a leap day falls at the end of its year. They must use the same
 * constants, or a date would not survive the round trip.
 */
#include "db/Value.h"

namespace db {

namespace {

// Days from 1 March of year 0 of the proleptic Gregorian calendar, shifted so
// that the server's day 0 (17 November 1858) is 0.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // gives era -1 and yearOfEra 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // March counts as month 0 and February as 11; 17 November gives (153 * 8 + 2) / 5 + 16 = 261.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// daysFromCivil() gives 0 for 1 January 1970, which makes this -40587; subtracting it moves day 0
// to the server's.
const std::int64_t kServerEpoch = daysFromCivil(1858, 11, 17);
constexpr std::uint32_t kUnitsPerSecond = 10000;

} // namespace

Timestamp Timestamp::fromDateTime(const text::DateTime& dateTime) {
    Timestamp result;
    result.date = static_cast<std::int32_t>(daysFromCivil(dateTime.year,
                                                          static_cast<unsigned>(dateTime.month),
                                                          static_cast<unsigned>(dateTime.day)) -
                                            kServerEpoch);
    // 12:30:15.250 becomes 45015 * 10000 + 250 * 10 = 450152500.
    result.time = static_cast<std::uint32_t>(
        ((dateTime.hour * 60 + dateTime.minute) * 60 + dateTime.second) * kUnitsPerSecond +
        dateTime.millisecond * (kUnitsPerSecond / 1000));
    return result;
}

text::DateTime Timestamp::toDateTime() const {
    const std::int64_t z = date + kServerEpoch + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);

    text::DateTime result;
    result.year = static_cast<int>(year);
    result.month = static_cast<int>(month);
    result.day = static_cast<int>(day);
    std::uint32_t units = time;
    // Units below a millisecond are dropped: a remainder of 2507 gives 250.
    result.millisecond = static_cast<int>(units % kUnitsPerSecond / (kUnitsPerSecond / 1000));
    units /= kUnitsPerSecond;
    result.second = static_cast<int>(units % 60);
    result.minute = static_cast<int>(units / 60 % 60);
    result.hour = static_cast<int>(units / 3600);
    return result;
}

Value Value::null() {
    // A default Value is Unassigned, so the null tag has to be set explicitly.
    Value value;
    value.data_ = NullTag{};
    return value;
}

} // namespace db
