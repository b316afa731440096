#include "FileSystemPosix.h"
#include "OtherVolumeFolder.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

struct ExistsCase {
    const char* name;
    std::function<void(const TempFolder&)> arrange;
    bool exists;
};

void PrintTo(const ExistsCase& c, std::ostream* os) {
    *os << c.name;
}

class PosixExists : public testing::TestWithParam<ExistsCase> {};

// Every case asks about "entry" in a fresh folder.
TEST_P(PosixExists, CountsOnlyFilesAndLinksToReadableFiles) {
    const TempFolder folder;
    GetParam().arrange(folder);
    corvell::PosixFileSystem files;
    EXPECT_EQ(files.exists(folder / "entry"), GetParam().exists);
}

INSTANTIATE_TEST_SUITE_P(
    Posix, PosixExists,
    testing::Values(
        ExistsCase{"missing", [](const TempFolder&) {}, false},
        ExistsCase{"file", [](const TempFolder& f) { writeFile(f / "entry", "x"); }, true},
        ExistsCase{"empty_file", [](const TempFolder& f) { writeFile(f / "entry", ""); }, true},
        ExistsCase{"directory", [](const TempFolder& f) { fs::create_directory(f / "entry"); },
                   false},
        ExistsCase{"link_to_file",
                   [](const TempFolder& f) {
                       writeFile(f / "real", "x");
                       fs::create_symlink("real", f / "entry");
                   },
                   true},
        ExistsCase{"link_to_link_to_file",
                   [](const TempFolder& f) {
                       writeFile(f / "real", "x");
                       fs::create_symlink("real", f / "middle");
                       fs::create_symlink("middle", f / "entry");
                   },
                   true},
        ExistsCase{"link_to_directory",
                   [](const TempFolder& f) {
                       fs::create_directory(f / "real");
                       fs::create_symlink("real", f / "entry");
                   },
                   false},
        ExistsCase{"dangling_link",
                   [](const TempFolder& f) { fs::create_symlink("gone", f / "entry"); }, false},
        ExistsCase{"link_to_named_pipe",
                   [](const TempFolder& f) {
                       ASSERT_EQ(mkfifo((f / "pipe").c_str(), 0600), 0);
                       fs::create_symlink("pipe", f / "entry");
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PosixMove, NeverReplacesWhatStandsAtTheDestination) {
    const TempFolder folder;
    writeFile(folder / "from", "new");
    writeFile(folder / "file", "old");
    fs::create_directory(folder / "dir");
    corvell::PosixFileSystem files;

    files.move(folder / "from", folder / "file");
    files.move(folder / "from", folder / "dir");
    EXPECT_EQ(readFile(folder / "file"), "old");
    EXPECT_TRUE(fs::is_empty(folder / "dir"));
    EXPECT_EQ(readFile(folder / "from"), "new");

    files.move(folder / "from", folder / "free");
    EXPECT_EQ(readFile(folder / "free"), "new");
    EXPECT_FALSE(fs::exists(folder / "from"));
}

TEST(PosixMoveAndRemove, ActOnALinkItselfNotOnTheFileItLeadsTo) {
    const TempFolder folder;
    writeFile(folder / "real", "data");
    fs::create_symlink(folder / "real", folder / "link");
    corvell::PosixFileSystem files;

    files.move(folder / "link", folder / "moved");
    EXPECT_TRUE(fs::is_symlink(folder / "moved"));
    files.remove(folder / "moved");
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "moved")));
    EXPECT_EQ(readFile(folder / "real"), "data");
}

TEST(PosixRemove, LeavesADirectoryAlone) {
    const TempFolder folder;
    fs::create_directory(folder / "dir");
    corvell::PosixFileSystem files;
    files.remove(folder / "dir");
    EXPECT_TRUE(fs::is_directory(folder / "dir"));
}

TEST(PosixIdentity, FollowsLinksToTheFileItself) {
    const TempFolder folder;
    writeFile(folder / "real", "x");
    writeFile(folder / "other", "x");
    fs::create_symlink("real", folder / "link");
    fs::create_symlink("gone", folder / "dangling");
    corvell::PosixFileSystem files;

    ASSERT_TRUE(files.identity(folder / "real"));
    EXPECT_EQ(files.identity(folder / "link"), files.identity(folder / "real"));
    EXPECT_NE(files.identity(folder / "other"), files.identity(folder / "real"));
    EXPECT_FALSE(files.identity(folder / "dangling"));
    EXPECT_FALSE(files.identity(folder / "missing"));
}

TEST(PosixReplace, PutsTheFileOverAFileButNeverOverADirectory) {
    const TempFolder folder;
    writeFile(folder / "from", "new");
    writeFile(folder / "file", "old");
    fs::create_directory(folder / "dir");
    corvell::PosixFileSystem files;

    files.replace(folder / "from", folder / "dir");
    EXPECT_TRUE(fs::is_directory(folder / "dir"));
    files.replace(folder / "from", folder / "file");
    EXPECT_EQ(readFile(folder / "file"), "new");
    EXPECT_FALSE(fs::exists(folder / "from"));
}

// Every entry of a folder by name, so that a copy left behind shows.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Moving and replacing from another file system copy the file, with its
// permissions and time, and remove the source only once the copy is in place.
class PosixAcrossFileSystems : public testing::TestWithParam<bool> {
protected:
    void transfer(const std::string& from, const std::string& to) {
        if (GetParam()) {
            files_.replace(from, to);
        } else {
            files_.move(from, to);
        }
    }

    TempFolder folder_;
    OtherVolumeFolder other_;
    corvell::PosixFileSystem files_;
};

TEST_P(PosixAcrossFileSystems, CopiesTheWholeFileAndRemovesTheSource) {
    ASSERT_TRUE(other_.apartFrom(folder_.path()))
        << "/dev/shm is on the temporary folder's file system";
    const std::string content(300'000, 'c');
    writeFile(other_ / "app.new", content);
    fs::permissions(other_ / "app.new", fs::perms::owner_all | fs::perms::group_read);
    const auto written = fs::file_time_type::clock::now() - std::chrono::hours(30);
    fs::last_write_time(other_ / "app.new", written);
    if (GetParam()) {
        writeFile(folder_ / "app", "old");
    }

    transfer(other_ / "app.new", folder_ / "app");
    EXPECT_EQ(readFile(folder_ / "app"), content);
    EXPECT_EQ(fs::status(folder_ / "app").permissions(),
              fs::perms::owner_all | fs::perms::group_read);
    EXPECT_EQ(fs::last_write_time(folder_ / "app"), written);
    EXPECT_FALSE(fs::exists(other_ / "app.new"));
    EXPECT_EQ(namesIn(folder_.path()), std::set<std::string>{"app"});
}

TEST_P(PosixAcrossFileSystems, LeavesADirectoryAtTheDestinationAndTheSourceAsTheyWere) {
    writeFile(other_ / "app.new", "new");
    fs::create_directory(folder_ / "app");

    transfer(other_ / "app.new", folder_ / "app");
    EXPECT_TRUE(fs::is_directory(folder_ / "app"));
    EXPECT_EQ(readFile(other_ / "app.new"), "new");
    EXPECT_EQ(namesIn(folder_.path()), std::set<std::string>{"app"});
}

INSTANTIATE_TEST_SUITE_P(Posix, PosixAcrossFileSystems, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "replace" : "move"; });

TEST(PosixMove, AcrossFileSystemsNeverReplacesAFile) {
    const TempFolder folder;
    const OtherVolumeFolder other;
    writeFile(other / "app.new", "new");
    writeFile(folder / "app", "old");
    corvell::PosixFileSystem files;

    files.move(other / "app.new", folder / "app");
    EXPECT_EQ(readFile(folder / "app"), "old");
    EXPECT_EQ(readFile(other / "app.new"), "new");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"app"});
}

} // namespace
