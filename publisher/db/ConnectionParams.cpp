#include "db/ConnectionParams.h"

#include <algorithm>

namespace db {

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

const std::string* ConnectionParams::find(std::string_view name) const {
    for (const auto& [key, value] : entries_)
        if (sameName(key, name))
            return &value;
    return nullptr;
}

std::string& ConnectionParams::operator[](std::string_view name) {
    if (const std::string* value = find(name))
        return const_cast<std::string&>(*value);
    return entries_.emplace_back(std::string(name), std::string()).second;
}

std::string ConnectionParams::get(std::string_view name) const {
    const std::string* value = find(name);
    return value ? *value : std::string();
}

bool ConnectionParams::contains(std::string_view name) const {
    return find(name) != nullptr;
}

bool ConnectionParams::isTrue(std::string_view name) const {
    std::string value = trimmed(get(name));
    std::transform(value.begin(), value.end(), value.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return value == "TRUE";
}

} // namespace db
