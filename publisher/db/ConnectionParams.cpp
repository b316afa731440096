/*
 * Keeps settings as a list of name and value pairs, which find searches from the front without
 * regard to ASCII case for every lookup by name.
 */
#include "db/ConnectionParams.h"

#include "text/TextRules.h"

namespace db {

const std::string* ConnectionParams::find(std::string_view name) const {
    for (const auto& [key, value] : entries_) {
        if (text::equalsIgnoringAsciiCase(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

std::string& ConnectionParams::operator[](std::string_view name) {
    if (const std::string* value = find(name)) {
        return const_cast<std::string&>(*value);
    }
    // Adding an entry may move the others, so a reference from an earlier call must not be kept
    // across it.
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
    // " true " is a yes; "1", an empty value and a missing setting are a no.
    return text::equalsIgnoringAsciiCase(text::trim(get(name)), "TRUE");
}

} // namespace db
