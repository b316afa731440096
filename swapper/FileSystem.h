#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvell {

// A path in the system's own text: UTF-16 on Windows, bytes elsewhere.
using PathText = std::filesystem::path::string_type;

// Which file a path leads to: two paths that name, or link to, one file
// have the same identity.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// What the swap needs of the machine. No operation reports failure: the swap
// looks at the file system again to learn what happened.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // True when something other than a directory stands at the path; a link
    // counts when the file it leads to can be read.
    virtual bool exists(const PathText& path) = 0;

    // The identity of the file the path leads to, following links; nullopt
    // when it leads to nothing.
    virtual std::optional<FileIdentity> identity(const PathText& path) = 0;

    // Renames; never replaces anything that stands at the destination. A
    // file on another volume is copied there and then removed at its source.
    virtual void move(const PathText& from, const PathText& to) = 0;

    // Renames over a file that stands at the destination, in one step: the
    // destination holds either its old file or the moved one, never neither.
    // Does nothing where that cannot be done in one step.
    virtual void replace(const PathText& from, const PathText& to) = 0;

    virtual void remove(const PathText& path) = 0;

    // Hands the file to the system to open (a program starts); does not wait.
    virtual void open(const PathText& path) = 0;

    virtual void pause(std::chrono::milliseconds duration) = 0;
};

} // namespace corvell
