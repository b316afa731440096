/*
 * Answers questions about files and reads them through the Windows ANSI calls, so paths are in the
 * system's 8-bit code page. Whole-file reading and the streaming source share openFile() and
 * readSome(), and both keep their handle in an owner that closes it on every way out, exceptions
 * included. Failures become FileError, with the system's description for whole files and the short
 * fileErrorText() for streamed ones.
 */
#include "platform/FileSystem.h"

#include "platform/System.h"

#include <windows.h>

namespace platform {

namespace {

// Owns an open file handle.
class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    // A copy would close the same handle a second time.
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Sharing only for reading makes the open fail while another program has the file open for
// writing, and keeps writers out until the handle is closed. A folder cannot be opened this way
// and fails with access denied.
HANDLE openFile(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Reads up to `size` bytes; false with the last error set on failure.
bool readSome(HANDLE file, char* buffer, std::size_t size, std::size_t& got) {
    // ReadFile takes a 32-bit count. Without the limit, a request of exactly 4 GiB would be cut to
    // 0 and the empty read taken for the end of the file; a larger request just gets fewer bytes
    // than it asked for.
    const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!ReadFile(file, buffer, wanted, &n, nullptr)) {
        return false;
    }
    got = n;
    return true;
}

class WindowsFileSource : public text::ByteSource {
public:
    explicit WindowsFileSource(HANDLE file) : file_(file) {}

    std::size_t read(char* buffer, std::size_t size) override {
        std::size_t got = 0;
        if (!readSome(file_.get(), buffer, size, got)) {
            // The error code is fetched before anything else runs, because later system calls,
            // such as those made while the message is built, may overwrite it.
            const DWORD error = GetLastError();
            throw FileError(fileErrorText(static_cast<int>(error)));
        }
        return got;
    }

private:
    UniqueHandle file_;
};

class WindowsFileSystem : public FileSystem {
public:
    bool fileExists(const std::string& path) override {
        // c_str() would end at the byte 0, and the system would look up a different, shorter name.
        if (path.find('\0') != std::string::npos) {
            return false;
        }
        const DWORD attributes = GetFileAttributesA(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    std::string whyNotAFile(const std::string& path) override {
        if (path.find('\0') != std::string::npos) {
            return kNulInName;
        }
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            return statusDescription(error);
        }
        // The path is looked up afresh here, so a file may have appeared since fileExists()
        // refused it.
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "is a folder"
                                                       : "became a file while it was checked";
    }

    std::string readWholeFile(const std::string& path) override {
        const auto fail = [&path](DWORD error) {
            return FileError("Cannot open file \"" + path + "\". " + statusDescription(error));
        };
        const UniqueHandle file(openFile(path));
        if (file.get() == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            throw fail(error);
        }
        std::string content;
        LARGE_INTEGER size{};
        // The size only serves to reserve memory. The loop reads until a read returns nothing, so
        // a file whose size is unknown or differs is still read to its end.
        if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
            content.reserve(static_cast<std::size_t>(size.QuadPart));
        }
        char buffer[64 * 1024];
        for (;;) {
            std::size_t got = 0;
            if (!readSome(file.get(), buffer, sizeof buffer, got)) {
                const DWORD error = GetLastError();
                throw fail(error);
            }
            if (got == 0) {
                return content;
            }
            content.append(buffer, got);
        }
    }

    std::unique_ptr<text::ByteSource> openForReading(const std::string& path) override {
        const HANDLE file = openFile(path);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            throw FileError(fileErrorText(static_cast<int>(error)));
        }
        // The source takes over the handle and closes it when destroyed.
        return std::make_unique<WindowsFileSource>(file);
    }
};

} // namespace

FileSystem& realFileSystem() {
    static WindowsFileSystem instance;
    return instance;
}

std::string fileErrorText(int systemErrorCode) {
    // Takes Windows error codes as GetLastError() gives them, not errno values.
    switch (systemErrorCode) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "File not found";
    case ERROR_ACCESS_DENIED:
        return "File access denied";
    case ERROR_TOO_MANY_OPEN_FILES:
        return "Too many open files";
    default:
        return "I/O error " + std::to_string(systemErrorCode);
    }
}

} // namespace platform
