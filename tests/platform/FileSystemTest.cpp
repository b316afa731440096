/*
 * Checks the real file system object against files, folders, links and a FIFO made in a temporary
 * folder, and against a few system paths under /dev and /proc. Paths are asked about first (is it
 * a file, and if not, why), then opened as a byte source or read whole. These two ways of reading
 * word their failures differently, so each has its own table of expected texts. Expected failures
 * are turned into strings and compared as ordinary values. Several cases rest on Linux behaviour
 * and on names that differ in letter case.
 */
#include "platform/FileSystem.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A fresh folder of real files, removed with everything in it.
class FileSystemTest : public testing::Test {
protected:
    std::string path(const std::string& name) const { return folder_ / name; }

    // Gives back the full path, so that a test can create a file and use it in one expression.
    std::string write(const std::string& name, const std::string& content) const {
        folder_.write(name, content);
        return path(name);
    }

    // Reads in pieces of up to 1000 bytes until a read gives 0, so longer content also checks that
    // successive reads join up. A read failure passes through to the caller as an exception.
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
        // Other exception types are not caught here, so they fail the test instead of passing for
        // a file error.
        try {
            action();
        } catch (const platform::FileError& e) {
            return e.what();
        }
        // This text equals none of the expected messages, so an action that wrongly succeeds fails
        // the comparison.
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
    // A link can be made without its target: "gone" does not exist, so following this link finds
    // nothing.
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

// List entries are written on Windows and joined to the program's folder,
// which keeps this system's separator.
TEST_F(FileSystemTest, EntriesWrittenOnWindowsFindTheirFiles) {
    // This file lies beside "app", not in it, so an entry reaches it only by going up with "..".
    write("outside.txt", "outside");
    fs::create_directories(path("app/sub/deep"));
    write("app/sub/a.txt", "sub a");
    write("app/sub/deep/leiame.txt", "deep");
    write("app/top.txt", "top");
    // Each of the two names has its own content, so the content read back tells which file was
    // chosen. The folders "Dir" and "dir" below do the same with a different file in each.
    write("app/x.txt", "lower x");
    write("app/X.txt", "upper X");
    write("app/pair.txt", "lower pair");
    write("app/PAIR.txt", "upper pair");
    fs::create_directories(path("app/Dir"));
    fs::create_directories(path("app/dir"));
    write("app/dir/f.txt", "dir f");
    write("app/Dir/g.txt", "Dir g");
    // The longest name a part may have, in a folder: the whole entry with
    // backslashes is longer than one name may be.
    const std::string longName(252, 'n');
    // With the usual limit of 255 bytes for a name, "sub\" and 252 letters make 256. A lookup that
    // first tries the whole entry as one name gets "name too long" and must still go on to split
    // it.
    write("app/sub/" + longName, "long");
    // The separator at the end makes the empty entry stand for the folder itself, hence "is a
    // folder" for it in the table.
    const std::string app = path("app") + "/";
    const struct {
        std::string entry;
        std::string content; // empty: no file, and why names `why`
        std::string why;
    } cases[] = {
        {"sub\\a.txt", "sub a", ""},
        {"sub/a.txt", "sub a", ""},
        {"SUB\\A.TXT", "sub a", ""},
        {"Sub\\Deep\\LeiaMe.Txt", "deep", ""},
        {"sub\\DEEP/leiame.TXT", "deep", ""},
        {"TOP.txt", "top", ""},
        // An exact name wins over the names that differ only in case.
        {"x.txt", "lower x", ""},
        {"X.txt", "upper X", ""},
        {"dir\\f.txt", "dir f", ""},
        {"Dir\\g.txt", "Dir g", ""},
        // Without one, two names that differ only in case are not guessed.
        {"Pair.TXT", "",
         "matches when letter case is ignored: " + app + "PAIR.txt, " + app + "pair.txt"},
        {"x.TXT", "", app + "X.txt, " + app + "x.txt"},
        {"DIR\\f.txt", "", app + "Dir, " + app + "dir"},
        // ".." goes one folder up, as on Windows, even through a missing folder.
        {"sub\\..\\top.txt", "top", ""},
        {"nowhere\\..\\Top.txt", "top", ""},
        {"..\\outside.txt", "outside", ""},
        {".\\sub\\.\\a.txt", "sub a", ""},
        // Always below the program's folder: a leading separator is one more
        // separator, a drive or an absolute path a name in it.
        {"\\top.txt", "top", ""},
        {path("outside.txt"), "", "No such file or directory"},
        {"C:\\top.txt", "", "No such file or directory"},
        {"sub\\b.txt", "", "No such file or directory"},
        {"sub\\a.txt\\x", "", "Not a directory"},
        {"SUB", "", "is a folder"},
        {"", "", "is a folder"},
        {"sub\\" + longName, "long", ""},
        {"SUB\\" + longName, "long", ""},
        {"sub\\" + longName + "n\\x.txt", "", "No such file or directory"},
        {"sub\\" + std::string(300, 'n'), "", "File name too long"},
        // The system would read the path only up to a byte 0.
        {"top.txt\0x"s, "", platform::kNulInName},
    };
    for (const auto& c : cases) {
        const std::string entry = app + c.entry;
        // Stops at the first wrong answer, before a file that was not found is opened. Since empty
        // content marks a missing file, an empty file cannot be a row here.
        ASSERT_EQ(files_.fileExists(entry), !c.content.empty()) << c.entry;
        if (c.content.empty()) {
            // Looks for a part of the reason, because some rows give just the names that clash and
            // not the words before them.
            EXPECT_NE(files_.whyNotAFile(entry).find(c.why), std::string::npos)
                << c.entry << ": " << files_.whyNotAFile(entry);
            continue;
        }
        // Both ways of reading must resolve the entry to the same file that the existence check
        // found.
        EXPECT_EQ(readAll(*files_.openForReading(entry)), c.content) << c.entry;
        EXPECT_EQ(files_.readWholeFile(entry), c.content) << c.entry;
    }
}

TEST_F(FileSystemTest, SaysWhyAPathIsNoFile) {
    fs::create_directory(path("folder"));
    // A plain open of a FIFO for reading waits for a writer, and there is none here, so the reason
    // has to be found without such an open.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // The two links point at each other, so following either one never reaches a file and the
    // system gives up.
    fs::create_symlink(path("loop-a"), path("loop-b"));
    fs::create_symlink(path("loop-b"), path("loop-a"));
    fs::create_symlink(path("gone"), path("dangling"));
    const struct {
        std::string name, why;
    } cases[] = {
        {"missing", "No such file or directory"},
        {"folder", "is a folder"},
        {"fifo", "is a FIFO"},
        {"loop-a", "Too many levels of symbolic links"},
        {"dangling", "No such file or directory"},
        {"/dev/null", "is not a regular file"},
    };
    for (const auto& c : cases) {
        // A name that starts with "/" is a system path and is used as it stands; the others are
        // taken in the test's folder.
        const std::string file = c.name.front() == '/' ? c.name : path(c.name);
        EXPECT_FALSE(files_.fileExists(file)) << c.name;
        EXPECT_EQ(files_.whyNotAFile(file), c.why) << c.name;
    }
}

TEST_F(FileSystemTest, ReadsEveryByteUnchanged) {
    // The s suffix keeps the byte 0, at which a plain literal would end. The lone CR, the ^Z and
    // the byte above 127 are ones that text handling could drop, stop at or convert, and the
    // 200000 letters take many reads.
    const std::string content = "h;1\r\nx\0y\r\xe7\x1a\n"s + std::string(200000, 'z') + "\r\n";
    const std::string file = write("data.txt", content);
    EXPECT_EQ(files_.readWholeFile(file), content);
    EXPECT_EQ(readAll(*files_.openForReading(file)), content);
    EXPECT_EQ(files_.readWholeFile(write("empty.txt", "")), "");
}

TEST_F(FileSystemTest, WholeFileFailuresNameThePathAndTheReason) {
    fs::create_directory(path("folder"));
    // The reason at the end is the system's own text. A folder and a failing read get the same
    // "Cannot open file" opening as a missing file.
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
    // A missing file, a missing folder and a file used as a folder share one text. Linux lets a
    // folder be opened for reading and refuses only the read, yet the failure is expected from the
    // opening call itself.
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
    // Opened outside failureOf, so that a failure to open ends the test and cannot be taken for
    // the read failure. The 5 expected below is EIO on Linux.
    const auto source = files_.openForReading("/proc/self/mem");
    EXPECT_EQ(failureOf([&] { readAll(*source); }), "I/O error 5");
}

TEST_F(FileSystemTest, UnreadableFileIsAccessDenied) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file; the mapping of EACCES is checked in "
                        "FileErrorText.MapsTheSystemsCodes";
    }
    const std::string file = write("secret.txt", "x");
    // Taken away only after the file is written. Deleting a file needs rights on its folder, not
    // on the file, so the folder can still be removed.
    fs::permissions(file, fs::perms::none);
    EXPECT_EQ(failureOf([&] { files_.openForReading(file); }), "File access denied");
}

TEST_F(FileSystemTest, NoFreeDescriptorIsTooManyOpenFiles) {
#ifdef PALDRIN_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizer's own checks need a free file descriptor";
#endif
    // Written before the limit is lowered, because creating a file needs a descriptor too.
    const std::string file = write("file.txt", "x");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The system hands out the lowest free descriptor, so this open finds out its number. With 0,
    // 1 and 2 in use it gives 3, and a limit of 3 allows just 0 to 2.
    const int probe = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(probe, 0);
    ::close(probe);
    // Every descriptor below the lowest free one is in use, so this limit
    // leaves none to open.
    rlimit tight = saved;
    // The hard limit stays as it was, so that a process without special rights may raise the soft
    // limit again.
    tight.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const std::string message = failureOf([&] { files_.openForReading(file); });
    // Restored before the message is compared, so that reporting a mismatch and removing the
    // folder can open files again.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(message, "Too many open files");
}

// Passes the codes in directly, so it also covers those that are hard to bring about in a test,
// such as ENFILE, or EACCES when run as root. Codes without a text of their own show their number:
// 28 is ENOSPC on Linux.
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
