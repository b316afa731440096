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

    // True when anything at all stands at the path itself: a file, a
    // directory, or a link wherever it leads, also nowhere.
    virtual bool occupied(const PathText& path) = 0;

    // True when a directory, or a link to one, stands at the path.
    virtual bool isFolder(const PathText& path) = 0;

    // True when the path leads, following links, to a regular file: a named
    // pipe, a device or a socket holds no version of a file.
    virtual bool isRegularFile(const PathText& path) = 0;

    // The identity of the file the path leads to, following links; nullopt
    // when it leads to nothing.
    virtual std::optional<FileIdentity> identity(const PathText& path) = 0;

    // Renames; never replaces anything that stands at the destination and
    // never copies: nothing happens across volumes.
    virtual void move(const PathText& from, const PathText& to) = 0;

    // Renames over a file that stands at the destination, in one step: the
    // destination holds either its old file or the moved one, never neither.
    // Does nothing where that cannot be done in one step.
    virtual void replace(const PathText& from, const PathText& to) = 0;

    virtual void remove(const PathText& path) = 0;

    // Whether renaming `from` onto `to` would install the file that `from`
    // leads to. Not when `from` is a link (moved to another folder, a
    // relative one would lead elsewhere or nowhere), nor when `to` lies on
    // another volume (a rename cannot reach it), nor when that cannot be told.
    virtual bool renameInstalls(const PathText& from, const PathText& to) = 0;

    // Writes a copy of the file that `from` leads to at `to`, where nothing
    // may stand, with its times, flushed to the disk. The one operation that
    // reports: whether the whole copy stands at `to`; a copy cut short is
    // removed. While this program runs, or while the copy is being written,
    // removeAbandoned in another process leaves the copy alone.
    virtual bool copy(const PathText& from, const PathText& to) = 0;

    // Removes the plain file at the path unless a running copy (see copy)
    // holds it: removes what a killed run left behind.
    virtual void removeAbandoned(const PathText& path) = 0;

    // Hands the file to the system to open (a program starts); does not wait.
    virtual void open(const PathText& path) = 0;

    virtual void pause(std::chrono::milliseconds duration) = 0;
};

} // namespace corvell
