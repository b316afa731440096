#pragma once

#include "swapper/FileSystem.h"

#include <vector>

namespace corvell {

// The same rules on a POSIX system: a symbolic link is followed, a move never
// replaces nor leaves its file system, a rename is flushed to the disk with
// its folder, and opening starts a program or hands a document to xdg-open,
// saying on standard error when neither can be started.
// The copies it writes stay locked (flock) until it is destroyed, so that
// another process does not take them for abandoned ones.
class PosixFileSystem : public FileSystem {
public:
    PosixFileSystem() = default;
    ~PosixFileSystem() override;
    PosixFileSystem(const PosixFileSystem&) = delete;
    PosixFileSystem& operator=(const PosixFileSystem&) = delete;

    bool exists(const PathText& path) override;
    bool occupied(const PathText& path) override;
    bool isFolder(const PathText& path) override;
    bool isRegularFile(const PathText& path) override;
    std::optional<FileIdentity> identity(const PathText& path) override;
    void move(const PathText& from, const PathText& to) override;
    void replace(const PathText& from, const PathText& to) override;
    void remove(const PathText& path) override;
    bool renameInstalls(const PathText& from, const PathText& to) override;
    bool copy(const PathText& from, const PathText& to) override;
    void removeAbandoned(const PathText& path) override;
    void open(const PathText& path) override;
    void pause(std::chrono::milliseconds duration) override;

private:
    std::vector<int> copies_;
};

} // namespace corvell
