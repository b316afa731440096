#pragma once

#include "text/ByteSource.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// A file that cannot be opened or read; the message is the text the user sees.
class FileError : public std::runtime_error {
    using runtime_error::runtime_error;
};

// What the publisher needs of files. Paths are 8-bit text. List entries are
// written on Windows: on other systems a backslash separates folders too, and
// a name that does not exist exactly is matched without regard to the case of
// the letters a to z, one path part at a time, as Windows opens it.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // True for a file, or a link to one; a folder does not count, nor a path
    // holding a byte 0 (the system would read only the path up to it).
    virtual bool fileExists(const std::string& path) = 0;

    // Why fileExists() refused `path`, for a report: the system's
    // description of the reason, "is a folder", "is not a regular file", or
    // the names that match it equally when letter case is ignored.
    virtual std::string whyNotAFile(const std::string& path) = 0;

    // The whole content of a file. Throws FileError
    // "Cannot open file \"<path>\". <the system's description of the reason>".
    virtual std::string readWholeFile(const std::string& path) = 0;

    // A file opened for reading front to back. Opening throws FileError with
    // fileErrorText() of the reason; reading from the source likewise.
    virtual std::unique_ptr<text::ByteSource> openForReading(const std::string& path) = 0;
};

// Why a path holding a byte 0 names no file.
inline constexpr char kNulInName[] = "the name holds a byte 0, which no file name can hold";

// The files of the machine.
FileSystem& realFileSystem();

// The text of a failed open or read of a published file for the system's
// error code: "File not found", "File access denied", "Too many open files"
// or "I/O error <code>".
std::string fileErrorText(int systemErrorCode);

} // namespace platform
