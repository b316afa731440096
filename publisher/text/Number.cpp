#include "text/Number.h"

#include <cstdint>

namespace text {

std::optional<int> numberInRange(std::string_view text, int least, int most) {
    // Unsigned, so that a sign is refused like any other character.
    const auto number = parseInteger<std::uint64_t>(text);
    if (!number || *number < static_cast<std::uint64_t>(least) ||
        *number > static_cast<std::uint64_t>(most)) {
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

} // namespace text
