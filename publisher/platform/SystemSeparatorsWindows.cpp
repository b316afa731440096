#include "platform/SystemSeparators.h"

#include <windows.h>

namespace platform {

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

text::LocaleSeparators systemSeparators() {
    const text::LocaleSeparators defaults;
    return {localeCharacter(LOCALE_SDATE, defaults.date),
            localeCharacter(LOCALE_STIME, defaults.time),
            localeCharacter(LOCALE_SDECIMAL, defaults.decimal)};
}

} // namespace platform
