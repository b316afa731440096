#include "platform/SystemSeparators.h"

namespace platform {

// The program formats dates as the C locale does, whatever the environment
// says, so the values never change with the user's settings.
text::LocaleSeparators systemSeparators() {
    return {};
}

} // namespace platform
