#pragma once

#include "FileSystem.h"

namespace corvell {

// The Windows file, process and shell services, through their wide-character
// functions.
class Win32FileSystem : public FileSystem {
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
