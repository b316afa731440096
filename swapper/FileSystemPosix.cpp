#include "swapper/FileSystemPosix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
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
// Returns 0, or the error that kept it from starting.
int start(const char* program, std::vector<std::string> arguments, bool searchPath) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return searchPath ? posix_spawnp(nullptr, program, nullptr, nullptr, argv.data(), environ)
                      : posix_spawn(nullptr, program, nullptr, nullptr, argv.data(), environ);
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

void syncFolderOf(const PathText& path) {
    const ScopedDescriptor folder{
        ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.valid()) {
        fsync(folder.get());
    }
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

PosixFileSystem::~PosixFileSystem() {
    for (const int copy : copies_) {
        close(copy);
    }
}

bool PosixFileSystem::occupied(const PathText& path) {
    struct stat entry {};
    return lstat(path.c_str(), &entry) == 0;
}

bool PosixFileSystem::isFolder(const PathText& path) {
    struct stat entry {};
    return stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

bool PosixFileSystem::isRegularFile(const PathText& path) {
    struct stat file {};
    return stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode);
}

void PosixFileSystem::move(const PathText& from, const PathText& to) {
    if (renameWithoutReplacing(from, to)) {
        syncFolderOf(to);
    }
}

void PosixFileSystem::replace(const PathText& from, const PathText& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
        syncFolderOf(to);
    }
}

void PosixFileSystem::remove(const PathText& path) {
    unlink(path.c_str());
}

bool PosixFileSystem::renameInstalls(const PathText& from, const PathText& to) {
    struct statx source {};
    struct statx folder {};
    if (statx(AT_FDCWD, from.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &source) !=
            0 ||
        statx(AT_FDCWD, folderOf(to).c_str(), 0, STATX_MNT_ID, &folder) != 0 ||
        S_ISLNK(source.stx_mode)) {
        return false;
    }
    // A rename stays inside one mount: a second mount of the same file
    // system (a bind mount) has the same device but another mount.
    const bool mountsKnown = (source.stx_mask & folder.stx_mask & STATX_MNT_ID) != 0;
    return source.stx_dev_major == folder.stx_dev_major &&
           source.stx_dev_minor == folder.stx_dev_minor &&
           (!mountsKnown || source.stx_mnt_id == folder.stx_mnt_id);
}

bool PosixFileSystem::copy(const PathText& from, const PathText& to) {
    // Non-blocking, so that a named pipe cannot stall the swap; it is then
    // refused as no regular file.
    const ScopedDescriptor in{::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    struct stat source {};
    if (!in.valid() || fstat(in.get(), &source) != 0 || !S_ISREG(source.st_mode)) {
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        return false;
    }
    // Shared locks, so that a descriptor for reading can take over the lock
    // from the one for writing: a program cannot be started from a file
    // that is open for writing.
    const timespec times[2] = {source.st_atim, source.st_mtim};
    int held = -1;
    struct stat written {};
    struct stat reopened {};
    if (flock(out, LOCK_SH) != 0 || !copyContent(in.get(), out) ||
        fchmod(out, source.st_mode & 07777) != 0 || futimens(out, times) != 0 || fsync(out) != 0 ||
        fstat(out, &written) != 0 ||
        (held = ::open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) < 0 ||
        flock(held, LOCK_SH) != 0 || fstat(held, &reopened) != 0 ||
        reopened.st_ino != written.st_ino || reopened.st_dev != written.st_dev) {
        unlink(to.c_str());
        close(out);
        if (held >= 0) {
            close(held);
        }
        return false;
    }
    close(out);
    syncFolderOf(to);
    copies_.push_back(held);
    return true;
}

void PosixFileSystem::removeAbandoned(const PathText& path) {
    const ScopedDescriptor file{
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat opened {};
    if (!file.valid() || fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    // Only the file that was found unlocked, not one that took its name since.
    struct stat named {};
    if (lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
        unlink(path.c_str());
    }
}

void PosixFileSystem::open(const PathText& path) {
    // A relative name must not read as an option: a script gets its path as
    // an argument of its interpreter, and xdg-open could take it for an
    // address.
    const PathText file = path.starts_with('/') ? path : "./" + path;
    struct stat entry {};
    const bool program = stat(file.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
                         access(file.c_str(), X_OK) == 0;
    const int error =
        program ? start(file.c_str(), {file}, false) : start("xdg-open", {"xdg-open", file}, true);
    if (error == 0) {
        return;
    }
    // The swap stands and the exit status stays 0: this line is all that
    // tells the user why nothing opened.
    const std::string reason = !program && error == ENOENT
                                   ? "xdg-open is not on the PATH (it comes with xdg-utils)"
                                   : (program ? file : "xdg-open") + ": " + std::strerror(error);
    std::fprintf(stderr, "corvell: cannot open %s: %s\n", path.c_str(), reason.c_str());
}

void PosixFileSystem::pause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

} // namespace corvell
