#include "swapper/FileSystemPosix.h"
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
    bool occupied;
    bool regular;
};

// Without this GoogleTest would print the raw bytes of the struct, as std::function has no output
// operator.
void PrintTo(const ExistsCase& c, std::ostream* os) {
    *os << c.name;
}

class PosixExists : public testing::TestWithParam<ExistsCase> {};

// Every case asks about "entry" in a fresh folder. Only files and links to
// readable files exist; anything at all occupies the name; only a regular
// file, or a link to one, can be a version of a file.
TEST_P(PosixExists, TellsWhatStandsAtThePath) {
    const TempFolder folder;
    GetParam().arrange(folder);
    corvell::PosixFileSystem files;
    EXPECT_EQ(files.exists(folder / "entry"), GetParam().exists);
    EXPECT_EQ(files.occupied(folder / "entry"), GetParam().occupied);
    EXPECT_EQ(files.isRegularFile(folder / "entry"), GetParam().regular);
}

INSTANTIATE_TEST_SUITE_P(
    Posix, PosixExists,
    testing::Values(
        ExistsCase{"missing", [](const TempFolder&) {}, false, false, false},
        ExistsCase{"file", [](const TempFolder& f) { writeFile(f / "entry", "x"); }, true, true,
                   true},
        ExistsCase{"empty_file", [](const TempFolder& f) { writeFile(f / "entry", ""); }, true,
                   true, true},
        ExistsCase{"directory", [](const TempFolder& f) { fs::create_directory(f / "entry"); },
                   false, true, false},
        ExistsCase{"link_to_file",
                   [](const TempFolder& f) {
                       writeFile(f / "real", "x");
                       fs::create_symlink("real", f / "entry");
                   },
                   true, true, true},
        ExistsCase{"link_to_link_to_file",
                   [](const TempFolder& f) {
                       writeFile(f / "real", "x");
                       fs::create_symlink("real", f / "middle");
                       fs::create_symlink("middle", f / "entry");
                   },
                   true, true, true},
        ExistsCase{"link_to_directory",
                   [](const TempFolder& f) {
                       fs::create_directory(f / "real");
                       fs::create_symlink("real", f / "entry");
                   },
                   false, true, false},
        ExistsCase{"dangling_link",
                   [](const TempFolder& f) { fs::create_symlink("gone", f / "entry"); }, false,
                   true, false},
        ExistsCase{"link_loop",
                   [](const TempFolder& f) { fs::create_symlink("entry", f / "entry"); }, false,
                   true, false},
        ExistsCase{"named_pipe",
                   [](const TempFolder& f) { ASSERT_EQ(mkfifo((f / "entry").c_str(), 0600), 0); },
                   true, true, false},
        ExistsCase{"link_to_named_pipe",
                   [](const TempFolder& f) {
                       ASSERT_EQ(mkfifo((f / "pipe").c_str(), 0600), 0);
                       fs::create_symlink("pipe", f / "entry");
                   },
                   true, true, false}),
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
    // Shows that the file was not put inside the directory, as the mv command would do.
    EXPECT_TRUE(fs::is_empty(folder / "dir"));
    EXPECT_EQ(readFile(folder / "from"), "new");

    // The same source moves once the destination is free, which proves that the earlier moves
    // failed because of what stood there.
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
    // symlink_status looks at the name itself, so a link left behind would be found even if it led
    // nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "moved")));
    EXPECT_EQ(readFile(folder / "real"), "data");
}

TEST(PosixRemove, LeavesADirectoryAlone) {
    const TempFolder folder;
    // An empty directory is the kind that std::remove would delete, so this shows that remove does
    // not act that way.
    fs::create_directory(folder / "dir");
    corvell::PosixFileSystem files;
    files.remove(folder / "dir");
    EXPECT_TRUE(fs::is_directory(folder / "dir"));
}

TEST(PosixIdentity, FollowsLinksToTheFileItself) {
    const TempFolder folder;
    writeFile(folder / "real", "x");
    // Both files hold the same text, so an identity drawn from the content would fail the test.
    writeFile(folder / "other", "x");
    fs::create_symlink("real", folder / "link");
    fs::create_symlink("gone", folder / "dangling");
    corvell::PosixFileSystem files;

    // Two empty results compare equal, so the next check means something only once this one holds.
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

    // The directory comes first because the second replace uses the source up; its success also
    // shows that the failed one left the source alone.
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

// A move or a replace never copies: across file systems both stay as they were.
class PosixAcrossFileSystems : public testing::TestWithParam<bool> {};

TEST_P(PosixAcrossFileSystems, ChangesNothing) {
    const TempFolder folder;
    const OtherVolumeFolder other;
    // On a shared file system the rename would simply succeed, and the test would say nothing
    // about crossing.
    ASSERT_TRUE(other.apartFrom(folder.path()))
        << "/dev/shm is on the temporary folder's file system";
    writeFile(other / "app.new", "new");
    // replace gets an old file to overwrite, while move gets a free destination, so that the
    // boundary is the one thing that can stop it.
    if (GetParam()) {
        writeFile(folder / "app", "old");
    }
    corvell::PosixFileSystem files;

    if (GetParam()) {
        files.replace(other / "app.new", folder / "app");
    } else {
        files.move(other / "app.new", folder / "app");
    }
    EXPECT_EQ(readFile(other / "app.new"), "new");
    EXPECT_EQ(namesIn(folder.path()),
              GetParam() ? std::set<std::string>{"app"} : std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Posix, PosixAcrossFileSystems, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "replace" : "move"; });

struct RenameCase {
    const char* name;
    // Makes the replacement in `here`, or in `away`, on another file system.
    std::function<std::string(const TempFolder& here, const OtherVolumeFolder& away)> arrange;
    bool installs;
};

void PrintTo(const RenameCase& c, std::ostream* os) {
    *os << c.name;
}

class PosixRenameInstalls : public testing::TestWithParam<RenameCase> {};

// The target bin/app does not exist in these cases, so the answer has to come from its folder and
// from the replacement.
TEST_P(PosixRenameInstalls, OnlyForAFileOnTheTargetsFileSystem) {
    const TempFolder folder;
    const OtherVolumeFolder other;
    ASSERT_TRUE(other.apartFrom(folder.path()));
    const std::string replacement = GetParam().arrange(folder, other);
    corvell::PosixFileSystem files;
    EXPECT_EQ(files.renameInstalls(replacement, folder / "bin/app"), GetParam().installs);
}

INSTANTIATE_TEST_SUITE_P(
    Posix, PosixRenameInstalls,
    testing::Values(RenameCase{"file_in_another_folder",
                               [](const TempFolder& f, const OtherVolumeFolder&) {
                                   fs::create_directories(f.path() / "bin");
                                   writeFile(f / "inbox/new", "x");
                                   return f / "inbox/new";
                               },
                               true},
                    RenameCase{"link_in_the_same_folder",
                               [](const TempFolder& f, const OtherVolumeFolder&) {
                                   writeFile(f / "bin/v2", "x");
                                   // Being on the right file system is not enough: a rename would
                                   // move the link and leave v2 where it is.
                                   fs::create_symlink("v2", f / "bin/new");
                                   return f / "bin/new";
                               },
                               false},
                    RenameCase{"file_on_another_file_system",
                               [](const TempFolder& f, const OtherVolumeFolder& o) {
                                   fs::create_directories(f.path() / "bin");
                                   writeFile(o / "new", "x");
                                   return o / "new";
                               },
                               false},
                    RenameCase{"target_folder_missing",
                               [](const TempFolder& f, const OtherVolumeFolder&) {
                                   // bin is not made here, so the target has no folder whose file
                                   // system could be compared.
                                   writeFile(f / "new", "x");
                                   return f / "new";
                               },
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PosixCopy, WritesTheWholeFileThatALinkLeadsToWithItsPermissionsAndTime) {
    const TempFolder folder;
    // Long enough to need several rounds: read 65,536 bytes at a time, 300,000 take four full
    // rounds and a last one of 37,856.
    const std::string content(300'000, 'c');
    writeFile(folder / "data/v2", content);
    // Mode 0740 differs from the usual defaults, and a time 30 hours back differs from that of a
    // fresh copy, so neither can match by chance.
    fs::permissions(folder / "data/v2", fs::perms::owner_all | fs::perms::group_read);
    const auto written = fs::file_time_type::clock::now() - std::chrono::hours(30);
    // Set after the content, because writing would bring the time back to now.
    fs::last_write_time(folder / "data/v2", written);
    fs::create_directory(folder / "inbox");
    fs::create_symlink("../data/v2", folder / "inbox/new");
    corvell::PosixFileSystem files;

    ASSERT_TRUE(files.copy(folder / "inbox/new", folder / "app_copy"));
    EXPECT_FALSE(fs::is_symlink(folder / "app_copy"));
    EXPECT_EQ(readFile(folder / "app_copy"), content);
    EXPECT_EQ(fs::status(folder / "app_copy").permissions(),
              fs::perms::owner_all | fs::perms::group_read);
    EXPECT_EQ(fs::last_write_time(folder / "app_copy"), written);
    EXPECT_EQ(readFile(folder / "data/v2"), content);
}

TEST(PosixCopy, NeverWritesOverAnythingAndCopiesOnlyFiles) {
    const TempFolder folder;
    writeFile(folder / "new", "new");
    writeFile(folder / "taken", "other");
    fs::create_directory(folder / "dir");
    corvell::PosixFileSystem files;

    EXPECT_FALSE(files.copy(folder / "new", folder / "taken"));
    EXPECT_EQ(readFile(folder / "taken"), "other");
    EXPECT_FALSE(files.copy(folder / "dir", folder / "copy"));
    EXPECT_FALSE(files.copy(folder / "missing", folder / "copy"));
    // The failed calls must not leave an empty or partial file named copy.
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"dir", "new", "taken"}));
}

TEST(PosixRemoveAbandoned, RemovesOnlyAnUnlockedPlainFile) {
    const TempFolder folder;
    writeFile(folder / "left", "part");
    writeFile(folder / "real", "x");
    fs::create_symlink("real", folder / "link");
    fs::create_directory(folder / "dir");
    writeFile(folder / "new", "new");
    corvell::PosixFileSystem writer;
    // The writer stays alive to the end of the test, so its copy is still held when the second
    // object, standing for another run, comes to it.
    ASSERT_TRUE(writer.copy(folder / "new", folder / "held"));
    corvell::PosixFileSystem files;

    for (const char* name : {"left", "link", "dir", "held"}) {
        files.removeAbandoned(folder / name);
    }
    EXPECT_EQ(namesIn(folder.path()),
              (std::set<std::string>{"dir", "held", "link", "new", "real"}));
}

TEST(PosixRemoveAbandoned, RemovesACopyOnceItsWriterIsGone) {
    const TempFolder folder;
    writeFile(folder / "new", "new");
    {
        // The inner block ends the writer's life before the second object asks. The copy is
        // complete, yet it goes, since what counts is the hold and not the content.
        corvell::PosixFileSystem writer;
        ASSERT_TRUE(writer.copy(folder / "new", folder / "copy"));
    }
    corvell::PosixFileSystem files;
    files.removeAbandoned(folder / "copy");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"new"});
}

} // namespace
