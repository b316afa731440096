#pragma once

#include "text/DateTime.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace text {

// The separators that a date and time is written with in the system's
// settings.
struct LocaleSeparators {
    char date = '/';
    char time = ':';
    char decimal = '.';
};

// A text that is not the number or the date and time it should be; the
// message is the text the user sees.
class ConversionError : public std::runtime_error {
    using runtime_error::runtime_error;
};

// Converts the version time stamp "yyyymmddhhnnss" (milliseconds 0). The
// parts are converted in the order hour, minute, second, day, month, year,
// each from exactly its characters, fewer or none when the stamp is shorter;
// the first that is not made of decimal digits alone is named in the
// failure ("'<part>' is not a valid integer value"). Parts that do not
// form a valid date and time fail with "''<y/m/d h:n:s.0>'' is not a valid
// date and time", written with `separators`.
DateTime parseVersionStamp(std::string_view stamp, const LocaleSeparators& separators);

// The time stamp "yyyymmddhhnnss" of a date and time.
std::string formatVersionStamp(const DateTime& value);

// The part of a header's `stamp` that a run stores and compares: its first
// 14 characters ("yyyymmddhhnnss"); any after them are left out.
std::string_view storedVersionStamp(std::string_view stamp);

// True when a file whose header gives `stamp` is newer than the version
// stored as `stored` ("yyyymmddhhnnss"), comparing character codes from the
// left, a proper beginning being the smaller. Only the stored part of the
// stamp counts, so a file is not written again for characters after it.
bool isNewerVersion(std::string_view stamp, std::string_view stored);

} // namespace text
