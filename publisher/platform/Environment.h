#pragma once

#include <optional>
#include <string>

namespace platform {

// The value of one of the program's environment variables; nothing when it
// is not set.
std::optional<std::string> environmentVariable(const std::string& name);

} // namespace platform
