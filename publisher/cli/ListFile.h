#pragma once

#include "platform/FileSystem.h"

#include <string>

// The error for a list file that names no file: the path looked for and why.
// A console tool fails there, so that a pipeline pointed at the wrong folder
// does not pass for one with nothing new.
inline std::string listMissingText(platform::FileSystem& files, const std::string& path) {
    return "no list file '" + path + "': " + files.whyNotAFile(path);
}
