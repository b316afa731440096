#pragma once

#include "FileSystem.h"

namespace corvell {

// The same rules on a POSIX system: a symbolic link is followed, a move never
// replaces and crosses file systems by copying, and opening starts a program
// or hands a document to xdg-open.
class PosixFileSystem : public FileSystem {
public:
    bool exists(const PathText& path) override;
    std::optional<FileIdentity> identity(const PathText& path) override;
    void move(const PathText& from, const PathText& to) override;
    void replace(const PathText& from, const PathText& to) override;
    void remove(const PathText& path) override;
    void open(const PathText& path) override;
    void pause(std::chrono::milliseconds duration) override;
};

} // namespace corvell
