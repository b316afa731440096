#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace text {

// The whole of `text` as a decimal integer: digits, after a '-' where T is
// signed. Nothing for an empty text, any other character (a '+', a blank) or
// a number that T cannot hold.
template <std::integral T> std::optional<T> parseInteger(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// The whole of `text` as a number of digits only, no sign, from `least` to
// `most` (neither negative); nothing otherwise.
std::optional<int> numberInRange(std::string_view text, int least, int most);

} // namespace text
