#pragma once

#include "swapper/FileSystem.h"

namespace corvell {

// The Windows file, process and shell services, through their wide-character
// functions. A copy is written through a handle that shares nothing, so that
// while it is written no other process can delete it.
class WindowsFileSystem : public FileSystem {
public:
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
};

} // namespace corvell
