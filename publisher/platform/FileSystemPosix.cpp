#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Owns an open file descriptor.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads up to `size` bytes; -1 with errno set on failure.
ssize_t readRetrying(int fd, char* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Opens `path` for reading; a folder fails with EISDIR, as it does for
// reading on every system.
int openFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

// Where a path leads when backslashes separate folders and letter case is
// matched as Windows matches it.
struct Resolution {
    std::string path;                    // what to hand to the system
    std::vector<std::string> candidates; // two or more when a part was ambiguous
};

char lowerAZ(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAZ(x) == lowerAZ(y);
           });
}

// The names in `folder` that equal `name` when letter case is ignored, sorted.
std::vector<std::string> namesIgnoringCase(const std::string& folder, std::string_view name) {
    std::vector<std::string> matches;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        return matches;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view found(entry->d_name);
        if (found != "." && found != ".." && equalIgnoringCase(found, name)) {
            matches.emplace_back(found);
        }
    }
    std::sort(matches.begin(), matches.end());
    return matches;
}

// The parts of a path between slashes and backslashes, with "." dropped and ".." taking
// away the part before it, as Windows reads a path before it looks at the disk.
std::vector<std::string> pathParts(std::string_view path, bool absolute) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') {
            continue;
        }
        const std::string_view part = path.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else if (part != ".." || !absolute) {
            parts.emplace_back(part);
        }
    }
    return parts;
}

// A path that names something exactly is taken as it is. Otherwise each part
// is looked up in turn: its exact name when that exists, else the one name
// that matches it without regard to case. Where a part matches nothing, the
// rest is taken as written, so that the system says why.
Resolution resolve(const std::string& path) {
    struct stat info {};
    // A whole path with backslashes may be too long for one name while each
    // of its parts fits.
    const bool looked = ::lstat(path.c_str(), &info) == 0;
    if (looked || (errno != ENOENT && errno != ENOTDIR &&
                   (errno != ENAMETOOLONG || path.find('\\') == std::string::npos))) {
        return {path, {}};
    }
    const bool absolute = !path.empty() && (path.front() == '/' || path.front() == '\\');
    std::string resolved = absolute ? "/" : "";
    const auto joined = [&resolved](std::string_view name) {
        return resolved.empty() || resolved.back() == '/' ? resolved + std::string(name)
                                                          : resolved + "/" + std::string(name);
    };
    const std::vector<std::string> parts = pathParts(path, absolute);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string exact = joined(parts[i]);
        std::vector<std::string> matches;
        if (::lstat(exact.c_str(), &info) == 0) {
            matches.push_back(parts[i]);
        } else if (errno == ENOENT) {
            matches = namesIgnoringCase(resolved.empty() ? "." : resolved, parts[i]);
        }
        if (matches.size() > 1) {
            for (std::string& match : matches) {
                match = joined(match);
            }
            return {path, std::move(matches)};
        }
        if (matches.empty()) {
            for (std::size_t rest = i; rest < parts.size(); ++rest) {
                resolved = joined(parts[rest]);
            }
            return {resolved, {}};
        }
        resolved = joined(matches.front());
    }
    return {resolved, {}};
}

class PosixFileSource : public text::ByteSource {
public:
    explicit PosixFileSource(int fd) : fd_(fd) {}

    std::size_t read(char* buffer, std::size_t size) override {
        const ssize_t n = readRetrying(fd_.get(), buffer, size);
        if (n < 0) {
            throw FileError(fileErrorText(errno));
        }
        return static_cast<std::size_t>(n);
    }

private:
    UniqueFd fd_;
};

class PosixFileSystem : public FileSystem {
public:
    bool fileExists(const std::string& path) override {
        if (path.find('\0') != std::string::npos) {
            return false;
        }
        const Resolution found = resolve(path);
        struct stat info {};
        return found.candidates.empty() && ::stat(found.path.c_str(), &info) == 0 &&
               S_ISREG(info.st_mode);
    }

    std::string whyNotAFile(const std::string& path) override {
        if (path.find('\0') != std::string::npos) {
            return kNulInName;
        }
        const Resolution found = resolve(path);
        if (!found.candidates.empty()) {
            std::string names;
            for (const std::string& candidate : found.candidates) {
                names += (names.empty() ? "" : ", ") + candidate;
            }
            return "more than one name matches when letter case is ignored: " + names;
        }
        struct stat info {};
        if (::stat(found.path.c_str(), &info) != 0) {
            return std::strerror(errno);
        }
        if (S_ISDIR(info.st_mode)) {
            return "is a folder";
        }
        if (S_ISFIFO(info.st_mode)) {
            return "is a FIFO";
        }
        return S_ISREG(info.st_mode) ? "became a file while it was checked"
                                     : "is not a regular file";
    }

    std::string readWholeFile(const std::string& path) override {
        const auto fail = [&path]() {
            return FileError("Cannot open file \"" + path + "\". " + std::strerror(errno));
        };
        const UniqueFd fd(openFile(resolve(path).path));
        if (fd.get() < 0) {
            throw fail();
        }
        std::string content;
        struct stat info {};
        if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
            content.reserve(static_cast<std::size_t>(info.st_size));
        }
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = readRetrying(fd.get(), buffer, sizeof buffer);
            if (n < 0) {
                throw fail();
            }
            if (n == 0) {
                return content;
            }
            content.append(buffer, static_cast<std::size_t>(n));
        }
    }

    std::unique_ptr<text::ByteSource> openForReading(const std::string& path) override {
        const int fd = openFile(resolve(path).path);
        if (fd < 0) {
            throw FileError(fileErrorText(errno));
        }
        return std::make_unique<PosixFileSource>(fd);
    }
};

} // namespace

FileSystem& realFileSystem() {
    static PosixFileSystem instance;
    return instance;
}

std::string fileErrorText(int systemErrorCode) {
    switch (systemErrorCode) {
    case ENOENT:
    case ENOTDIR:
        return "File not found";
    case EACCES:
    case EPERM:
    case EISDIR:
        return "File access denied";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    default:
        return "I/O error " + std::to_string(systemErrorCode);
    }
}

} // namespace platform
