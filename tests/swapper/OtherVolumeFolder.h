#pragma once

#include "TempFolder.h"

#include <filesystem>

#include <sys/stat.h>

// A fresh folder in /dev/shm, which is memory and so another file system than
// the temporary folder's.
class OtherVolumeFolder : public TempFolder {
public:
    OtherVolumeFolder() : TempFolder("/dev/shm", "corvell") {}

    // Whether `other` lies on another file system than this folder.
    bool apartFrom(const std::filesystem::path& other) const {
        struct stat here {};
        struct stat there {};
        return stat(path().c_str(), &here) == 0 && stat(other.c_str(), &there) == 0 &&
               here.st_dev != there.st_dev;
    }
};
