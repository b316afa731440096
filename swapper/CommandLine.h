#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvell {

// Splits a Windows command line into its items; item 0 is the program.
// Characters with codes 1 to 32 separate items. A double quote opens a
// stretch, ended by the next double quote or the end of the line, in which
// separators belong to the item; the quotes themselves are dropped. An item
// written as an empty pair of quotes is an empty item in its own place, so
// that it does not move the next path into its position.
std::vector<std::wstring> splitCommandLine(std::wstring_view line);

// Item i, or empty text when the line has fewer items.
template <typename Text> Text itemAt(const std::vector<Text>& items, std::size_t i) {
    return i < items.size() ? items[i] : Text{};
}

} // namespace corvell
