#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvell {

// Splits a Windows command line into its arguments; argument 0 is the
// program. Characters with codes 1 to 32 separate arguments. A double quote
// opens a stretch, ended by the next double quote or the end of the line, in
// which separators belong to the argument; the quotes themselves are dropped.
// An argument written as an empty pair of quotes is an empty argument in its
// own place, so that it does not move the next path into its position.
std::vector<std::wstring> splitCommandLine(std::wstring_view line);

// Argument i, or empty text when the line has fewer arguments.
template <typename Text> Text argumentAt(const std::vector<Text>& arguments, std::size_t i) {
    return i < arguments.size() ? arguments[i] : Text{};
}

} // namespace corvell
