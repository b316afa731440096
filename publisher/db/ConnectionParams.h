#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace db {

// Named connection settings; a name is looked up without regard to letter
// case, and keeps the spelling it was first stored with.
class ConnectionParams {
public:
    // The value of `name`, added empty when missing.
    std::string& operator[](std::string_view name);
    // The value of `name`, or the empty text when missing.
    std::string get(std::string_view name) const;
    bool contains(std::string_view name) const;
    // Yes exactly when the value, trimmed and upper-cased, is "TRUE".
    bool isTrue(std::string_view name) const;

    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    const std::string* find(std::string_view name) const;

    std::vector<std::pair<std::string, std::string>> entries_;
};

} // namespace db
