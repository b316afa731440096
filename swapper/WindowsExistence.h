#pragma once

#include "swapper/FileSystem.h"

#include <cstdint>
#include <optional>

namespace corvell {

// The raw answers of the Windows file services that the existence test
// combines. Kept apart from the calls so that the rule can be checked where
// links cannot be made on demand.
class AttributeSource {
public:
    struct Attributes {
        bool directory = false;
        bool reparsePoint = false;
    };

    virtual ~AttributeSource() = default;

    // The path's attributes, or nullopt with the error code in `error`.
    virtual std::optional<Attributes> attributes(const PathText& path, std::uint32_t& error) = 0;

    // The attributes of the entry a directory search for the path finds.
    virtual std::optional<Attributes> search(const PathText& path) = 0;

    // Opens the file the path leads to for reading with read sharing and
    // closes it again: 0 on success, otherwise the error code.
    virtual std::uint32_t openForReading(const PathText& path) = 0;
};

namespace windows_error {
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kSharingViolation = 32;
inline constexpr std::uint32_t kInvalidName = 123;
} // namespace windows_error

// Whether a path names something that counts as an existing file: no
// directory, and a link only when the file it leads to can be read or is in
// use by another process.
bool existsAsFile(AttributeSource& source, const PathText& path);

} // namespace corvell
