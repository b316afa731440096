/*
 * Runs the real file system object against actual Windows files: which paths count as files,
 * whether bytes come back unchanged, and what text each failure carries. Each fixture test works
 * in its own new folder, filled through the Win32 API, so the code under test takes no part in
 * preparing its input. Failures are caught as platform::FileError and compared as text. The last
 * test needs no folder and checks the table from codes to texts alone.
 */
#include "platform/FileSystem.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// A fresh folder of this test's own under the system's temporary folder,
// created exclusively under the next free name, removed at the end.
class WindowsTempFolder {
public:
    WindowsTempFolder() {
        char base[MAX_PATH];
        GetTempPathA(sizeof base, base);
        // The loop has no upper bound: it ends when a name is free or creation fails for another
        // reason. CreateDirectoryA refuses an existing name, so success proves the folder is new;
        // a leftover "-0" merely moves n on to 1.
        for (unsigned n = 0;; ++n) {
            path_ = std::string(base) + "paldrin-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(n);
            if (CreateDirectoryA(path_.c_str(), nullptr)) {
                break;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS) {
                throw std::runtime_error("cannot create a temporary folder");
            }
        }
        // Added only once the folder exists. From here on path_ ends in a backslash, and the other
        // methods join names to it by plain concatenation.
        path_ += '\\';
    }
    // Clears one level only: RemoveDirectoryA refuses a folder that still has content, so tests
    // must leave their subfolders empty and close their own handles before the fixture goes.
    ~WindowsTempFolder() {
        const std::string pattern = path_ + "*";
        WIN32_FIND_DATAA found{};
        const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    if (name != "." && name != "..") {
                        RemoveDirectoryA((path_ + name).c_str());
                    }
                } else {
                    DeleteFileA((path_ + name).c_str());
                }
            } while (FindNextFileA(search, &found));
            // An open search keeps the folder in use, so it is closed before the folder itself is
            // removed.
            FindClose(search);
        }
        RemoveDirectoryA(path_.c_str());
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    WindowsTempFolder(const WindowsTempFolder&) = delete;
    WindowsTempFolder& operator=(const WindowsTempFolder&) = delete;

    std::string operator/(const std::string& name) const { return path_ + name; }

    // Replaces a file of the same name and returns the full path. The handle is closed before
    // returning, so the test can open the file at once.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = path_ + name;
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        return path;
    }

private:
    std::string path_;
};

std::string readAll(text::ByteSource& source) {
    std::string content;
    char buffer[7]; // small, so that reading takes several calls
    // A read of 0 bytes is the end. With full reads, 20 bytes arrive as 7, 7 and 6.
    while (const std::size_t n = source.read(buffer, sizeof buffer)) {
        content.append(buffer, n);
    }
    return content;
}

// Only FileError becomes text; any other exception passes through and fails the test. A call that
// succeeds gives "no failure", which then shows up in the failed comparison.
template <class F> std::string failureOf(F&& f) {
    try {
        f();
    } catch (const platform::FileError& error) {
        return error.what();
    }
    return "no failure";
}

class FileSystemWindows : public testing::Test {
protected:
    WindowsTempFolder folder_;
    platform::FileSystem& files_ = platform::realFileSystem();
};

TEST_F(FileSystemWindows, OnlyFilesExist) {
    folder_.write("file.txt", "x");
    ASSERT_TRUE(CreateDirectoryA((folder_ / "folder").c_str(), nullptr));
    EXPECT_TRUE(files_.fileExists(folder_ / "file.txt"));
    EXPECT_FALSE(files_.fileExists(folder_ / "folder"));
    EXPECT_FALSE(files_.fileExists(folder_ / "missing.txt"));
    EXPECT_FALSE(files_.fileExists(folder_ / "no-folder\\missing.txt"));
    // Windows allows no '<' in a file name, so the lookup fails in another way than for a missing
    // file; the answer must still be false and not an exception.
    EXPECT_FALSE(files_.fileExists(folder_ / "bad<name"));
}

TEST_F(FileSystemWindows, ReadsEveryByteUnchanged) {
    // The length is given because a plain C string would end at the NUL. Text mode would shorten
    // \r\n and stop at \x1a, so equality shows that both ways of reading are binary.
    const std::string content("line 1\r\nline 2\n\0\x1a\xe7\xe3o\r", 20);
    const std::string path = folder_.write("data.txt", content);
    EXPECT_EQ(files_.readWholeFile(path), content);
    EXPECT_EQ(readAll(*files_.openForReading(path)), content);
    EXPECT_EQ(files_.readWholeFile(folder_.write("empty.txt", "")), "");
}

// The whole-file message names the path and the system's own reason, without
// the line end and full stop the system puts after it.
TEST_F(FileSystemWindows, WholeFileFailureNamesThePathAndTheSystemsReason) {
    const std::string path = folder_ / "missing.txt";
    EXPECT_EQ(failureOf([&] { files_.readWholeFile(path); }),
              "Cannot open file \"" + path + "\". " + platform::statusDescription(2));
    // Without this, the comparison above would also pass if the reason were empty on both sides.
    EXPECT_FALSE(platform::statusDescription(2).empty());
}

TEST_F(FileSystemWindows, OpenFailuresGiveTheShortTexts) {
    ASSERT_TRUE(CreateDirectoryA((folder_ / "folder").c_str(), nullptr));
    EXPECT_EQ(failureOf([&] { files_.openForReading(folder_ / "missing.txt"); }), "File not found");
    EXPECT_EQ(failureOf([&] { files_.openForReading(folder_ / "no-folder\\x.txt"); }),
              "File not found");
    // Windows answers a plain open of a folder with access denied, not with a missing file.
    EXPECT_EQ(failureOf([&] { files_.openForReading(folder_ / "folder"); }), "File access denied");
}

// A file that another program holds without sharing cannot be published now.
TEST_F(FileSystemWindows, FileHeldWithoutSharingIsASharingViolation) {
    const std::string path = folder_.write("held.txt", "x");
    // Share mode 0 makes the system refuse every further open until this handle is closed.
    const HANDLE held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(failureOf([&] { files_.openForReading(path); }), "I/O error 32");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // message begins with this text.
    EXPECT_EQ(failureOf([&] { files_.readWholeFile(path); }).rfind("Cannot open file \"", 0), 0u);
    // The same path reads well once the handle is gone, which ties the failures to the handle. It
    // also lets the fixture delete the file.
    CloseHandle(held);
    EXPECT_EQ(files_.readWholeFile(path), "x");
}

// Both kinds of missing path share one text. A code without a text of its own is shown by number,
// as ERROR_DISK_FULL is with 112.
TEST(FileErrorTextWindows, MapsTheSystemsCodes) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "File not found"},
        {ERROR_PATH_NOT_FOUND, "File not found"},
        {ERROR_ACCESS_DENIED, "File access denied"},
        {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
        {ERROR_SHARING_VIOLATION, "I/O error 32"},
        {ERROR_DISK_FULL, "I/O error 112"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::fileErrorText(c.code), c.text) << c.code;
    }
}

} // namespace
