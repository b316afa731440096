#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }

    std::string readWholeFile(const std::string& path) override {
        const auto fail = [&path]() {
            return FileError("Cannot open file \"" + path + "\". " + std::strerror(errno));
        };
        const UniqueFd fd(openFile(path));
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
        const int fd = openFile(path);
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
