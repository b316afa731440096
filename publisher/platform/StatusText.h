#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The operating system's own description of a status code, without its
// trailing line break and full stop; empty where the system has none.
std::string statusDescription(std::uint32_t status);

} // namespace platform
