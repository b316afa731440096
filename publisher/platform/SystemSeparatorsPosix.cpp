#include "text/VersionStamp.h"

namespace text {

// The program formats dates as the C locale does, whatever the environment
// says, so the values never change with the user's settings.
LocaleSeparators systemSeparators() {
    return {};
}

} // namespace text
