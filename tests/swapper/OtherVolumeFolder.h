#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>
#include <sys/stat.h>

// A fresh folder in /dev/shm, which is memory and so another file system than
// the temporary folder's; removed with everything in it when the test ends.
class OtherVolumeFolder {
public:
    OtherVolumeFolder() {
        std::string pattern = "/dev/shm/corvell-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a folder in /dev/shm");
        }
        path_ = pattern;
    }
    ~OtherVolumeFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    OtherVolumeFolder(const OtherVolumeFolder&) = delete;
    OtherVolumeFolder& operator=(const OtherVolumeFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // Whether `other` lies on another file system than this folder.
    bool apartFrom(const std::filesystem::path& other) const {
        struct stat here {};
        struct stat there {};
        return stat(path_.c_str(), &here) == 0 && stat(other.c_str(), &there) == 0 &&
               here.st_dev != there.st_dev;
    }

private:
    std::filesystem::path path_;
};
