#pragma once

#include "text/VersionStamp.h"

namespace platform {

// The separators of the system's date and time settings: the C locale's on
// Linux, the user's settings on Windows.
text::LocaleSeparators systemSeparators();

} // namespace platform
