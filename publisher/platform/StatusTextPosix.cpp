#include "platform/StatusText.h"

namespace platform {

// POSIX systems describe errno values only, not these status codes.
std::string statusDescription(std::uint32_t) {
    return {};
}

} // namespace platform
