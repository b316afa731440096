#include "text/VersionStamp.h"

#include <windows.h>

namespace text {

namespace {

// The first character of a locale setting, or `fallback` when it is unset.
char localeCharacter(LCTYPE item, char fallback) {
    char value[8] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, item, value, sizeof value) > 1) {
        return value[0];
    }
    return fallback;
}

} // namespace

LocaleSeparators systemSeparators() {
    const LocaleSeparators defaults;
    return {localeCharacter(LOCALE_SDATE, defaults.date),
            localeCharacter(LOCALE_STIME, defaults.time),
            localeCharacter(LOCALE_SDECIMAL, defaults.decimal)};
}

} // namespace text
