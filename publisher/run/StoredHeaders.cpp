#include "run/StoredHeaders.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

// The server pads the shorter of two texts with blanks before comparing.
std::string keyWithoutTrailingBlanks(std::string_view key) {
    const std::size_t end = key.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(key.substr(0, end + 1));
}

} // namespace

void StoredHeaders::add(const std::string& storedKey, Header header) {
    Entry& entry = byKey_[keyWithoutTrailingBlanks(storedKey)];
    entry.header = std::move(header);
    ++entry.matches;
}

void StoredHeaders::wrote(const std::string& key, Header header) {
    // Keys stored more than once stay undecided here.
    Entry& entry = byKey_[keyWithoutTrailingBlanks(key)];
    entry.header = std::move(header);
    entry.matches = std::max(entry.matches, 1);
}

std::optional<StoredHeaders::Header> StoredHeaders::find(const std::string& key) const {
    const auto found = byKey_.find(keyWithoutTrailingBlanks(key));
    if (found == byKey_.end() || found->second.matches != 1) {
        return std::nullopt;
    }
    return found->second.header;
}
