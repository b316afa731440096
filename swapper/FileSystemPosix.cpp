#include "FileSystemPosix.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace corvell {

namespace {

// Owns a file descriptor.
class ScopedDescriptor {
public:
    explicit ScopedDescriptor(int fd) : fd_(fd) {}
    ~ScopedDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Starts a program without waiting for it. Its standard streams are ours.
void start(const char* program, std::vector<std::string> arguments, bool searchPath) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    if (searchPath) {
        posix_spawnp(nullptr, program, nullptr, nullptr, argv.data(), environ);
    } else {
        posix_spawn(nullptr, program, nullptr, nullptr, argv.data(), environ);
    }
}

} // namespace

bool PosixFileSystem::exists(const PathText& path) {
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0) {
        return false;
    }
    if (!S_ISLNK(entry.st_mode)) {
        return !S_ISDIR(entry.st_mode);
    }
    struct stat linked {};
    if (stat(path.c_str(), &linked) != 0 || S_ISDIR(linked.st_mode)) {
        return false;
    }
    // Non-blocking, so that a link to a named pipe cannot stall the test.
    const ScopedDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    return file.valid();
}

void PosixFileSystem::move(const PathText& from, const PathText& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    // File systems without the no-replace rename: a new link fails when
    // anything stands at the destination.
    if ((errno == EINVAL || errno == ENOSYS) && link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
    }
}

void PosixFileSystem::remove(const PathText& path) {
    unlink(path.c_str());
}

void PosixFileSystem::open(const PathText& path) {
    struct stat file {};
    if (stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
        access(path.c_str(), X_OK) == 0) {
        start(path.c_str(), {path}, false);
        return;
    }
    // A relative name must not read as an option or an address to xdg-open.
    const PathText document = path.starts_with('/') ? path : "./" + path;
    start("xdg-open", {"xdg-open", document}, true);
}

void PosixFileSystem::pause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

} // namespace corvell
