#include "FileSystemPosix.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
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

} // namespace
