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
    int get() const { return fd_; }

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

PathText folderOf(const PathText& path) {
    const auto slash = path.rfind('/');
    if (slash == PathText::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool copyContent(int from, int to) {
    std::vector<char> buffer(1 << 16);
    while (true) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += put;
        }
    }
}

// A copy of the regular file `from` under a new name beside `to`, with its
// permissions and times, flushed to the disk; empty text when it cannot be
// made. A link is not copied: it would lead elsewhere from another folder.
PathText copyBeside(const PathText& from, const PathText& to) {
    struct stat source {};
    if (lstat(from.c_str(), &source) != 0 || !S_ISREG(source.st_mode)) {
        return {};
    }
    const ScopedDescriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!in.valid()) {
        return {};
    }
    PathText copy = to + ".XXXXXX";
    const ScopedDescriptor out{mkostemp(copy.data(), O_CLOEXEC)};
    if (!out.valid()) {
        return {};
    }
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (!copyContent(in.get(), out.get()) || fchmod(out.get(), source.st_mode & 07777) != 0 ||
        futimens(out.get(), times) != 0 || fsync(out.get()) != 0) {
        unlink(copy.c_str());
        return {};
    }
    return copy;
}

bool renameWithoutReplacing(const PathText& from, const PathText& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // File systems without the no-replace rename: a new link fails when
    // anything stands at the destination.
    if ((errno == EINVAL || errno == ENOSYS) && link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return true;
    }
    return false;
}

// A rename cannot cross file systems. The file is copied beside `to` and
// flushed, and only that whole copy is renamed into place, so whoever looks
// at `to` sees the old state or the whole file. The folder is flushed before
// the source goes, so that a crash cannot lose both. A copy that cannot be
// placed is removed and the source stays.
void moveAcross(const PathText& from, const PathText& to, bool replacing) {
    const PathText copy = copyBeside(from, to);
    if (copy.empty()) {
        return;
    }
    const bool placed =
        replacing ? ::rename(copy.c_str(), to.c_str()) == 0 : renameWithoutReplacing(copy, to);
    if (!placed) {
        unlink(copy.c_str());
        return;
    }
    const ScopedDescriptor folder{::open(folderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.valid()) {
        fsync(folder.get());
    }
    unlink(from.c_str());
}

bool occupied(const PathText& path) {
    struct stat entry {};
    return lstat(path.c_str(), &entry) == 0 || errno != ENOENT;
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

std::optional<FileIdentity> PosixFileSystem::identity(const PathText& path) {
    struct stat file {};
    if (stat(path.c_str(), &file) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(file.st_dev),
                        static_cast<std::uint64_t>(file.st_ino)};
}

void PosixFileSystem::move(const PathText& from, const PathText& to) {
    if (renameWithoutReplacing(from, to)) {
        return;
    }
    // Copying is no use while something stands at the destination.
    if (errno == EXDEV && !occupied(to)) {
        moveAcross(from, to, false);
    }
}

void PosixFileSystem::replace(const PathText& from, const PathText& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return;
    }
    if (errno == EXDEV) {
        moveAcross(from, to, true);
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
