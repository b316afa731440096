#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace corvell {

// A path in the system's own text: UTF-16 on Windows, bytes elsewhere.
using PathText = std::filesystem::path::string_type;

// What the swap needs of the machine. No operation reports failure: the swap
// looks at the file system again to learn what happened.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // True when something other than a directory stands at the path; a link
    // counts when the file it leads to can be read.
    virtual bool exists(const PathText& path) = 0;

    // Renames; never replaces anything that stands at the destination.
    virtual void move(const PathText& from, const PathText& to) = 0;

    virtual void remove(const PathText& path) = 0;

    // Hands the file to the system to open (a program starts); does not wait.
    virtual void open(const PathText& path) = 0;

    virtual void pause(std::chrono::milliseconds duration) = 0;
};

} // namespace corvell
