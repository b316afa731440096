#include "platform/FileSystem.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A fresh folder of real files, removed with everything in it.
class FileSystemTest : public testing::Test {
protected:
    std::string path(const std::string& name) const { return folder_ / name; }

    std::string write(const std::string& name, const std::string& content) const {
        folder_.write(name, content);
        return path(name);
    }

    static std::string readAll(text::ByteSource& source) {
        std::string content;
        char buffer[1000];
        while (const std::size_t n = source.read(buffer, sizeof buffer)) {
            content.append(buffer, n);
        }
        return content;
    }

    // The message of the FileError that `action` raises.
    template <typename Action> static std::string failureOf(Action action) {
        try {
            action();
        } catch (const platform::FileError& e) {
            return e.what();
        }
        return "(no failure)";
    }

    platform::FileSystem& files_ = platform::realFileSystem();
    TempFolder folder_;
};

TEST_F(FileSystemTest, OnlyFilesAndLinksToFilesExist) {
    write("file.txt", "x");
    write("empty.txt", "");
    fs::create_directory(path("folder"));
    fs::create_symlink(path("file.txt"), path("to-file"));
    fs::create_symlink(path("folder"), path("to-folder"));
    fs::create_symlink(path("gone"), path("dangling"));
    const struct {
        std::string name;
        bool exists;
    } cases[] = {
        {"file.txt", true}, {"empty.txt", true},   {"folder", false},
        {"to-file", true},  {"to-folder", false},  {"dangling", false},
        {"missing", false}, {"file.txt/x", false}, {"folder/../file.txt", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files_.fileExists(path(c.name)), c.exists) << c.name;
    }
}

TEST_F(FileSystemTest, ReadsEveryByteUnchanged) {
    const std::string content = "h;1\r\nx\0y\r\xe7\x1a\n"s + std::string(200000, 'z') + "\r\n";
    const std::string file = write("data.txt", content);
    EXPECT_EQ(files_.readWholeFile(file), content);
    EXPECT_EQ(readAll(*files_.openForReading(file)), content);
    EXPECT_EQ(files_.readWholeFile(write("empty.txt", "")), "");
}

TEST_F(FileSystemTest, WholeFileFailuresNameThePathAndTheReason) {
    fs::create_directory(path("folder"));
    const struct {
        std::string path, message;
    } cases[] = {
        {path("missing"),
         "Cannot open file \"" + path("missing") + "\". No such file or directory"},
        {path("folder"), "Cannot open file \"" + path("folder") + "\". Is a directory"},
        // Reading this file's first page fails: a real read error.
        {"/proc/self/mem", "Cannot open file \"/proc/self/mem\". Input/output error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] { files_.readWholeFile(c.path); }), c.message);
    }
}

TEST_F(FileSystemTest, OpenFailuresGiveTheShortTexts) {
    write("file.txt", "x");
    fs::create_directory(path("folder"));
    const struct {
        std::string name, message;
    } cases[] = {
        {"missing", "File not found"},
        {"no-folder/file.txt", "File not found"},
        {"file.txt/x", "File not found"},
        {"folder", "File access denied"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] { files_.openForReading(path(c.name)); }), c.message) << c.name;
    }
}

TEST_F(FileSystemTest, ReadFailureOfAnOpenFileGivesItsErrorNumber) {
    const auto source = files_.openForReading("/proc/self/mem");
    EXPECT_EQ(failureOf([&] { readAll(*source); }), "I/O error 5");
}

TEST_F(FileSystemTest, UnreadableFileIsAccessDenied) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file; the mapping of EACCES is checked in "
                        "FileErrorText.MapsTheSystemsCodes";
    }
    const std::string file = write("secret.txt", "x");
    fs::permissions(file, fs::perms::none);
    EXPECT_EQ(failureOf([&] { files_.openForReading(file); }), "File access denied");
}

TEST_F(FileSystemTest, NoFreeDescriptorIsTooManyOpenFiles) {
    const std::string file = write("file.txt", "x");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int probe = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(probe, 0);
    ::close(probe);
    // Every descriptor below the lowest free one is in use, so this limit
    // leaves none to open.
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const std::string message = failureOf([&] { files_.openForReading(file); });
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(message, "Too many open files");
}

TEST(FileErrorText, MapsTheSystemsCodes) {
    const struct {
        int code;
        std::string text;
    } cases[] = {
        {ENOENT, "File not found"},      {ENOTDIR, "File not found"},
        {EACCES, "File access denied"},  {EPERM, "File access denied"},
        {EISDIR, "File access denied"},  {EMFILE, "Too many open files"},
        {ENFILE, "Too many open files"}, {EIO, "I/O error 5"},
        {ENOSPC, "I/O error 28"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::fileErrorText(c.code), c.text) << c.code;
    }
}

} // namespace
