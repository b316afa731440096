#pragma once

#include "text/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

// What one query read of the stored headers under a destination folder:
// enough to tell that a file is unchanged without asking the server again.
class StoredHeaders {
public:
    struct Header {
        std::int32_t id = 0;
        // As formatVersionStamp writes it; a null stamp reads as the zero date.
        std::string stamp;
        // The stored value itself, to find the row unchanged by; none when null.
        std::optional<text::DateTime> storedAt;
    };

    void add(const std::string& storedKey, Header header);
    // What this run itself stored under `key`, in place of what was read.
    void wrote(const std::string& key, Header header);
    // The one header stored under `key`, compared as bytes with trailing
    // blanks ignored. That is never looser than the server's comparison, so a
    // header found here is the one the look-up finds; none when no stored
    // key or more than one matches, which leaves the decision to the look-up.
    std::optional<Header> find(const std::string& key) const;

private:
    struct Entry {
        Header header;
        int matches = 0;
    };
    std::unordered_map<std::string, Entry> byKey_;
};
