#include "swapper/FileSystemWindows.h"

#include "swapper/WindowsExistence.h"

#include <windows.h>

#include <shellapi.h>

#include <vector>

namespace corvell {

namespace {

// Owns a handle of the file services, closed by the function that goes with it.
class ScopedHandle {
public:
    using Close = BOOL(WINAPI*)(HANDLE);

    // Search handles must go to FindClose and file handles to CloseHandle, so the closer comes in
    // with the handle.
    ScopedHandle(HANDLE handle, Close close) : handle_(handle), close_(close) {}
    ~ScopedHandle() {
        if (valid()) {
            close_(handle_);
        }
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    // CreateFileW and FindFirstFileW report failure as INVALID_HANDLE_VALUE, not null, so a null
    // test alone would take a failed open for a handle.
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
    Close close_;
};

// Opens a file or folder for its attributes alone, which conflicts with no
// sharing mode: a file that another process holds still answers.
ScopedHandle openForAttributes(const PathText& path) {
    return ScopedHandle{CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                        CloseHandle};
}

AttributeSource::Attributes fromFlags(DWORD flags) {
    return {(flags & FILE_ATTRIBUTE_DIRECTORY) != 0, (flags & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
}

class WindowsAttributeSource : public AttributeSource {
public:
    std::optional<Attributes> attributes(const PathText& path, std::uint32_t& error) override {
        const DWORD flags = GetFileAttributesW(path.c_str());
        if (flags == INVALID_FILE_ATTRIBUTES) {
            // Set on failure only, and read before another system call can overwrite it.
            error = GetLastError();
            return std::nullopt;
        }
        return fromFlags(flags);
    }

    // Reads the entry from the parent folder's listing, which can still answer when the file
    // itself cannot be queried.
    std::optional<Attributes> search(const PathText& path) override {
        WIN32_FIND_DATAW found{};
        const ScopedHandle search{FindFirstFileW(path.c_str(), &found), FindClose};
        if (!search.valid()) {
            return std::nullopt;
        }
        return fromFlags(found.dwFileAttributes);
    }

    // Zero means the file opened; otherwise the result is the Win32 error. Sharing for reading
    // alone makes this fail while another process has the file open for writing.
    std::uint32_t openForReading(const PathText& path) override {
        const ScopedHandle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                                CloseHandle};
        if (!file.valid()) {
            return GetLastError();
        }
        return 0;
    }
};

// The folder part of a path, with its last separator; "." for a bare name.
PathText folderOf(const PathText& path) {
    const auto separator = path.find_last_of(L"\\/");
    if (separator == PathText::npos) {
        // C:app.exe lies in the current folder of drive C, which C: names.
        return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : PathText(L".");
    }
    // C:\app.exe gives C:\, the root; without the separator it would become C:, the drive's
    // current folder.
    return path.substr(0, separator + 1);
}

bool copyContent(HANDLE from, HANDLE to) {
    std::vector<char> buffer(1 << 16);
    while (true) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return false;
        }
        // A successful read of zero bytes is the end of the file, so an empty source counts as
        // copied.
        if (got == 0) {
            return true;
        }
        for (DWORD done = 0; done < got;) {
            DWORD put = 0;
            // A write may take fewer bytes than offered, so the loop resumes at done; one that
            // takes none is a failure, or the loop would never end.
            if (!WriteFile(to, buffer.data() + done, got - done, &put, nullptr) || put == 0) {
                return false;
            }
            done += put;
        }
    }
}

} // namespace

bool WindowsFileSystem::exists(const PathText& path) {
    WindowsAttributeSource source;
    return existsAsFile(source, path);
}

std::optional<FileIdentity> WindowsFileSystem::identity(const PathText& path) {
    const ScopedHandle file = openForAttributes(path);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &information)) {
        return std::nullopt;
    }
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                            information.nFileIndexLow};
}

bool WindowsFileSystem::occupied(const PathText& path) {
    // The attributes of a link are its own, wherever it leads.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WindowsFileSystem::isFolder(const PathText& path) {
    const DWORD flags = GetFileAttributesW(path.c_str());
    return flags != INVALID_FILE_ATTRIBUTES && (flags & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool WindowsFileSystem::isRegularFile(const PathText& path) {
    // A device name (NUL, COM1) or a pipe opens too, but is no file on a disk.
    const ScopedHandle file = openForAttributes(path);
    BY_HANDLE_FILE_INFORMATION information{};
    return file.valid() && GetFileType(file.get()) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(file.get(), &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void WindowsFileSystem::move(const PathText& from, const PathText& to) {
    // Without MOVEFILE_COPY_ALLOWED, unlike MoveFileW: across volumes a move
    // would copy, with nothing at the destination until the copy is whole.
    MoveFileExW(from.c_str(), to.c_str(), 0);
}

void WindowsFileSystem::replace(const PathText& from, const PathText& to) {
    // Without MOVEFILE_COPY_ALLOWED: across volumes the system would copy
    // over the destination, which is not one step.
    MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void WindowsFileSystem::remove(const PathText& path) {
    if (DeleteFileW(path.c_str())) {
        return;
    }
    // A link to a directory is removed as a directory.
    const DWORD flags = GetFileAttributesW(path.c_str());
    // A plain folder lacks the reparse flag and is left alone. For a link, RemoveDirectoryW takes
    // away the link, not the folder it leads to.
    if (flags != INVALID_FILE_ATTRIBUTES && (flags & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (flags & FILE_ATTRIBUTE_DIRECTORY)) {
        RemoveDirectoryW(path.c_str());
    }
}

bool WindowsFileSystem::renameInstalls(const PathText& from, const PathText& to) {
    const DWORD flags = GetFileAttributesW(from.c_str());
    if (flags == INVALID_FILE_ATTRIBUTES || (flags & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return false;
    }
    const auto file = identity(from);
    // The folder is asked because nothing may stand at the destination yet. If either identity is
    // missing, the answer is false.
    const auto folder = identity(folderOf(to));
    return file && folder && file->volume == folder->volume;
}

bool WindowsFileSystem::copy(const PathText& from, const PathText& to) {
    // Read sharing only: a replacement that another process still writes
    // is held, as for a move.
    const ScopedHandle in{CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr),
                          CloseHandle};
    BY_HANDLE_FILE_INFORMATION source{};
    if (!in.valid() || !GetFileInformationByHandle(in.get(), &source) ||
        (source.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    bool whole = false;
    {
        const ScopedHandle out{CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr),
                               CloseHandle};
        // CREATE_NEW fails when something already stands there; returning here leaves that file
        // alone, since this call did not create it.
        if (!out.valid()) {
            return false;
        }
        // The times are set after the content, as writing would change the last write time, and
        // the flush comes last to cover both.
        whole = copyContent(in.get(), out.get()) &&
                SetFileTime(out.get(), &source.ftCreationTime, &source.ftLastAccessTime,
                            &source.ftLastWriteTime) &&
                FlushFileBuffers(out.get());
    }
    // The inner block has closed the output by now. It was opened without delete sharing, so
    // deleting it any earlier would fail.
    if (!whole) {
        DeleteFileW(to.c_str());
    }
    return whole;
}

void WindowsFileSystem::removeAbandoned(const PathText& path) {
    // A copy being written is open without delete sharing: this fails.
    const DWORD flags = GetFileAttributesW(path.c_str());
    if (flags != INVALID_FILE_ATTRIBUTES &&
        (flags & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        DeleteFileW(path.c_str());
    }
}

void WindowsFileSystem::open(const PathText& path) {
    // The shell chooses by file type: a program is run, a document goes to its registered
    // application.
    ShellExecuteW(nullptr, L"open", path.c_str(), L"", L"", SW_SHOWNORMAL);
}

void WindowsFileSystem::pause(std::chrono::milliseconds duration) {
    // Sleep takes an unsigned 32-bit count, so the duration must not be negative: minus one would
    // become INFINITE.
    Sleep(static_cast<DWORD>(duration.count()));
}

} // namespace corvell
