// The Linux program as a process, on real files in a temporary folder. The
// programs it installs are small scripts that note their version when started.

#include "OtherVolumeFolder.h"
#include "TempFolder.h"
#include "swapper/Swap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ProgramFixture {
public:
    ProgramFixture() {
        fs::create_directories(work());
        fs::create_directories(root_.path() / "bin");
        // Documents go to this stand-in, which notes what it was given.
        writeScript(root_.path() / "bin" / "xdg-open",
                    "printf '%s\\n' \"$1\" >> '" + (root_ / "xdg-open.log") + "'\n");
    }

    fs::path work() const { return root_.path() / "work"; }
    std::string at(const std::string& name) const { return (work() / name).string(); }

    // A program whose start appends `version` to the run log.
    std::string program(const std::string& version) const {
        // The same text serves as the file's content, so comparing a file with program("new")
        // tells which version lies there. The single quotes keep a log path with blanks in one
        // piece.
        return "#!/bin/sh\necho " + version + " >> '" + (root_ / "runs.log") + "'\n";
    }

    void writeScript(const fs::path& path, const std::string& body) const {
        // A body that brings its own #! line, as those from program() do, is written unchanged, so
        // that the text read back equals the text expected.
        writeFile(path, body.starts_with("#!") ? body : "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    }

    void addProgram(const std::string& name, const std::string& version) const {
        writeScript(work() / name, program(version));
    }

    // Runs corvell in the work folder; returns its exit status. Its standard
    // error goes to errors().
    int run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{CORVELL_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return wait(start(argv));
    }

    // Takes the stand-in xdg-open off the PATH of the runs that follow.
    void withoutXdgOpen() { fs::remove(root_.path() / "bin" / "xdg-open"); }

    std::string errors() const { return readFile(root_.path() / "stderr.log"); }

    pid_t start(std::vector<std::string> argv) const {
        std::vector<char*> pointers;
        for (std::string& a : argv) {
            pointers.push_back(a.data());
        }
        pointers.push_back(nullptr);
        const std::string path = (root_.path() / "bin").string() + ":/usr/bin:/bin";
        const std::string errorLog = (root_.path() / "stderr.log").string();
        const pid_t pid = fork();
        if (pid == 0) {
            const int errorFile = ::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (errorFile >= 0 && dup2(errorFile, STDERR_FILENO) >= 0 &&
                chdir(work().c_str()) == 0 && setenv("PATH", path.c_str(), 1) == 0) {
                execv(pointers[0], pointers.data());
            }
            _exit(127);
        }
        return pid;
    }

    static int wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, which no exit status can be, as those run from 0 to
        // 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The first line that `log` receives; the swapper does not wait for
    // what it opens, so this waits for it.
    std::string firstLine(const std::string& log) const {
        const fs::path path = root_.path() / log;
        // Gives up after about ten seconds: 500 rounds of 20 ms.
        for (int i = 0; i < 500; ++i) {
            const std::string text = readFile(path);
            // A line counts once its newline is there, so a half-written version is not returned.
            if (const auto end = text.find('\n'); end != std::string::npos) {
                return text.substr(0, end);
            }
            std::this_thread::sleep_for(20ms);
        }
        return "(nothing)";
    }

    // Every file and link in the work folder, by relative path, with its content.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> result;
        for (const auto& entry : fs::recursive_directory_iterator(work())) {
            // Links to files are listed with the content behind them, so a link and a plain file
            // look alike here, and tests that must tell them apart ask is_symlink as well. Folders
            // are left out, empty ones too.
            if (!entry.is_directory()) {
                result[entry.path().lexically_relative(work()).string()] = readFile(entry.path());
            }
        }
        return result;
    }

private:
    TempFolder root_;
};

// One swap described by the versions at each path before and after it. The after map lists the
// whole work folder, so a file missing from it has to be gone.
struct ProgramCase {
    const char* name;
    std::map<std::string, std::string> before; // name -> version of the program there
    std::vector<std::string> arguments;        // names in the work folder, or empty text
    std::map<std::string, std::string> after;
    const char* started; // the version that runs afterwards, if any
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

class Program : public testing::TestWithParam<ProgramCase> {};

TEST_P(Program, SwapsAndStartsTheTarget) {
    const ProgramCase& c = GetParam();
    const ProgramFixture fixture;
    for (const auto& [name, version] : c.before) {
        fixture.addProgram(name, version);
    }
    std::vector<std::string> arguments;
    for (const std::string& name : c.arguments) {
        // An empty name stays empty; at("") would turn it into the path of the work folder, which
        // is another case.
        arguments.push_back(name.empty() ? name : fixture.at(name));
    }

    // Zero is expected even where nothing can be installed, so the status does not tell whether a
    // swap took place.
    EXPECT_EQ(fixture.run(arguments), 0);

    std::map<std::string, std::string> after;
    for (const auto& [name, version] : c.after) {
        after[name] = fixture.program(version);
    }
    EXPECT_EQ(fixture.files(), after);
    // With no version expected, firstLine would just use up its whole wait.
    if (c.started != nullptr) {
        EXPECT_EQ(fixture.firstLine("runs.log"), c.started);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corvell, Program,
    testing::Values(ProgramCase{"first_installation",
                                {{"app", "new"}},
                                {"app.bin", "app"},
                                {{"app.bin", "new"}},
                                "new"},
                    ProgramCase{"replaces_the_target",
                                {{"app.bin", "old"}, {"app.new", "new"}},
                                {"app.bin", "app.new"},
                                {{"app.bin", "new"}},
                                "new"},
                    ProgramCase{"side_file_from_before",
                                {{"app.bin", "old"}, {"app.bin_old", "older"}, {"app.new", "new"}},
                                {"app.bin", "app.new"},
                                {{"app.bin", "new"}},
                                "new"},
                    ProgramCase{"replacement_is_the_side_file",
                                {{"app.bin", "old"}, {"app.bin_old", "new"}},
                                {"app.bin", "app.bin_old"},
                                {{"app.bin", "new"}},
                                "new"},
                    ProgramCase{"blanks_in_paths",
                                {{"my apps/app one", "old"}, {"my apps/app one.new", "new"}},
                                {"my apps/app one", "my apps/app one.new"},
                                {{"my apps/app one", "new"}},
                                "new"},
                    ProgramCase{"missing_replacement",
                                {{"app.bin", "old"}},
                                {"app.bin", "app.new"},
                                {{"app.bin", "old"}},
                                "old"},
                    ProgramCase{"empty_replacement_argument",
                                {{"app.bin", "old"}, {"app.new", "new"}},
                                {"app.bin", ""},
                                {{"app.bin", "old"}, {"app.new", "new"}},
                                "old"},
                    ProgramCase{"empty_target_argument",
                                {{"app.bin", "old"}, {"app.new", "new"}},
                                {"", "app.new"},
                                {{"app.bin", "old"}, {"app.new", "new"}},
                                nullptr},
                    ProgramCase{
                        "no_arguments", {{"app.new", "new"}}, {}, {{"app.new", "new"}}, nullptr},
                    // A run killed after moving the target aside.
                    ProgramCase{"rerun_after_a_kill",
                                {{"app.bin_old", "old"}, {"app.new", "new"}},
                                {"app.bin", "app.new"},
                                {{"app.bin", "new"}},
                                "new"},
                    ProgramCase{"rerun_after_a_kill_without_a_replacement",
                                {{"app.bin_old", "old"}},
                                {"app.bin", "app.new"},
                                {{"app.bin", "old"}},
                                "old"},
                    ProgramCase{"copy_left_by_a_killed_run",
                                {{"app.bin", "old"}, {"app.bin_copy", "part"}, {"app.new", "new"}},
                                {"app.bin", "app.new"},
                                {{"app.bin", "new"}},
                                "new"},
                    ProgramCase{"copy_left_by_a_killed_run_and_no_replacement",
                                {{"app.bin", "old"}, {"app.bin_copy", "part"}},
                                {"app.bin", "app.new"},
                                {{"app.bin", "old"}},
                                "old"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Corvell, RelativePathsResolveAgainstTheCurrentFolder) {
    const ProgramFixture fixture;
    fixture.addProgram("app.bin", "old");
    fixture.addProgram("app.new", "new");
    EXPECT_EQ(fixture.run({"app.bin", "app.new"}), 0);
    EXPECT_EQ(fixture.files(),
              (std::map<std::string, std::string>{{"app.bin", fixture.program("new")}}));
    EXPECT_EQ(fixture.firstLine("runs.log"), "new");
}

TEST(Corvell, StartsARelativeProgramWhoseNameLooksLikeAnOptionByItsPath) {
    const ProgramFixture fixture;
    fixture.addProgram("-app", "old");
    fixture.addProgram("-app.new", "new");
    EXPECT_EQ(fixture.run({"-app", "-app.new"}), 0);
    EXPECT_EQ(fixture.files(),
              (std::map<std::string, std::string>{{"-app", fixture.program("new")}}));
    EXPECT_EQ(fixture.firstLine("runs.log"), "new");
}

// The replacement is the target's own file under a second name: nothing
// of it is left beside the target.
TEST(Corvell, AHardLinkOfTheTargetAsTheReplacementLeavesNoSideFile) {
    const ProgramFixture fixture;
    fixture.addProgram("app.bin", "same");
    fs::create_hard_link(fixture.work() / "app.bin", fixture.work() / "app.new");
    EXPECT_EQ(fixture.run({"app.bin", "app.new"}), 0);
    EXPECT_EQ(fixture.files(),
              (std::map<std::string, std::string>{{"app.bin", fixture.program("same")}}));
    EXPECT_EQ(fixture.firstLine("runs.log"), "same");
}

// A link at the target that leads nowhere holds no version: the replacement
// takes its name, or, without one, the last version that a killed run left
// as the side file.
struct LinkToNothingCase {
    const char* name;
    bool sideFile;
    bool replacement;
    const char* started;
};

void PrintTo(const LinkToNothingCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkToNothingAtTheTarget : public testing::TestWithParam<LinkToNothingCase> {};

TEST_P(LinkToNothingAtTheTarget, GivesWayToAFile) {
    const LinkToNothingCase& c = GetParam();
    const ProgramFixture fixture;
    fs::create_symlink("gone", fixture.work() / "app.bin");
    if (c.sideFile) {
        fixture.addProgram("app.bin_old", "old");
    }
    if (c.replacement) {
        fixture.addProgram("app.new", "new");
    }

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fixture.run({"app.bin", "app.new"}), 0);
    // Far below the 60 s that a retried step takes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_FALSE(fs::is_symlink(fixture.work() / "app.bin"));
    EXPECT_EQ(fixture.files(),
              (std::map<std::string, std::string>{{"app.bin", fixture.program(c.started)}}));
    EXPECT_EQ(fixture.firstLine("runs.log"), c.started);
}

INSTANTIATE_TEST_SUITE_P(
    Corvell, LinkToNothingAtTheTarget,
    testing::Values(LinkToNothingCase{"replacement", false, true, "new"},
                    LinkToNothingCase{"replacement_after_a_kill", true, true, "new"},
                    LinkToNothingCase{"no_replacement_after_a_kill", true, false, "old"}),
    [](const auto& info) { return std::string(info.param.name); });

// A named pipe holds no version of a file: the target stays and starts.
// Nothing here reads a pipe, which would wait for a writer.
class PipeAsTheReplacement : public testing::TestWithParam<bool> {};

TEST_P(PipeAsTheReplacement, KeepsTheTarget) {
    const bool onAnotherFileSystem = GetParam();
    const ProgramFixture fixture;
    const OtherVolumeFolder other;
    ASSERT_TRUE(other.apartFrom(fixture.work()));
    fixture.addProgram("app.bin", "old");
    const std::string pipe = onAnotherFileSystem ? other / "app.new" : fixture.at("app.new");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0700), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fixture.run({"app.bin", pipe}), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_TRUE(fs::is_fifo(pipe));
    ASSERT_TRUE(fs::is_regular_file(fixture.work() / "app.bin"));
    EXPECT_EQ(readFile(fixture.work() / "app.bin"), fixture.program("old"));
    for (const char* left : {"app.bin_old", "app.bin_copy"}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(fixture.work() / left))) << left;
    }
    EXPECT_EQ(fixture.firstLine("runs.log"), "old");
}

INSTANTIATE_TEST_SUITE_P(Corvell, PipeAsTheReplacement, testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "on_another_file_system" : "beside_the_target";
                         });

// A target name so long that "_copy" does not fit in a name: the copy of a
// replacement from another file system is made under a shorter name, which
// the next run finds again when a killed run left it.
class LongTargetName : public testing::TestWithParam<std::size_t> {};

TEST_P(LongTargetName, ReplacementFromAnotherFileSystemIsCopiedIn) {
    const ProgramFixture fixture;
    const OtherVolumeFolder other;
    ASSERT_TRUE(other.apartFrom(fixture.work()));
    const std::string name(GetParam(), 'a');
    fixture.addProgram(name, "old");
    fixture.writeScript(other.path() / "app.new", fixture.program("new"));
    const std::string leftByAKill = corvell::copyFileOf(fixture.at(name));
    writeFile(leftByAKill, "part");
    EXPECT_EQ(readFile(leftByAKill), "part");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fixture.run({fixture.at(name), other / "app.new"}), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(fixture.files(),
              (std::map<std::string, std::string>{{name, fixture.program("new")}}));
    EXPECT_FALSE(fs::exists(other / "app.new"));
    EXPECT_EQ(fixture.firstLine("runs.log"), "new");
}

INSTANTIATE_TEST_SUITE_P(Corvell, LongTargetName, testing::Values(250u, 251u, 253u, 255u),
                         [](const auto& info) { return std::to_string(info.param) + "_bytes"; });

TEST(Corvell, ReplacesALinkAtTheTargetAndLeavesTheFileItLedTo) {
    const ProgramFixture fixture;
    fixture.addProgram("shared/app.bin", "old");
    fs::create_directory(fixture.work() / "apps");
    fs::create_symlink("../shared/app.bin", fixture.work() / "apps/app.bin");
    fixture.addProgram("apps/app.new", "new");

    EXPECT_EQ(fixture.run({fixture.at("apps/app.bin"), fixture.at("apps/app.new")}), 0);
    // files() reads through links, so this check is what shows that a real file took the link's
    // place.
    EXPECT_FALSE(fs::is_symlink(fixture.work() / "apps/app.bin"));
    EXPECT_EQ(fixture.files(),
              (std::map<std::string, std::string>{{"apps/app.bin", fixture.program("new")},
                                                  {"shared/app.bin", fixture.program("old")}}));
    EXPECT_EQ(fixture.firstLine("runs.log"), "new");
}

// A replacement that is a link is installed as the file it leads to: that
// file is copied to the target, the link goes, and the file stays. A link
// that leads nowhere is no replacement.
struct LinkCase {
    const char* name;
    // Makes the link "inbox/new" in the work folder; `work` is its path.
    std::function<void(const fs::path& work)> link;
    bool installed;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkedReplacement : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkedReplacement, InstallsTheFileItLeadsToOrKeepsTheOldVersion) {
    const ProgramFixture fixture;
    fixture.addProgram("bin/app", "old");
    fixture.addProgram("data/v2", "new");
    fs::create_directory(fixture.work() / "inbox");
    GetParam().link(fixture.work());

    EXPECT_EQ(fixture.run({"bin/app", "inbox/new"}), 0);
    EXPECT_FALSE(fs::is_symlink(fixture.work() / "bin/app"));
    EXPECT_EQ(readFile(fixture.work() / "bin/app"),
              fixture.program(GetParam().installed ? "new" : "old"));
    EXPECT_EQ(readFile(fixture.work() / "data/v2"), fixture.program("new"));
    EXPECT_EQ(fs::is_symlink(fixture.work() / "inbox/new"), !GetParam().installed);
    // Neither the side file nor the copy may remain. symlink_status is asked so that a dangling
    // link at one of these names would count as a leftover.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fixture.work() / "bin/app_old")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(fixture.work() / "bin/app_copy")));
    EXPECT_EQ(fixture.firstLine("runs.log"), GetParam().installed ? "new" : "old");
}

INSTANTIATE_TEST_SUITE_P(
    Corvell, LinkedReplacement,
    testing::Values(
        LinkCase{"relative",
                 [](const fs::path& work) { fs::create_symlink("../data/v2", work / "inbox/new"); },
                 true},
        LinkCase{
            "absolute",
            [](const fs::path& work) { fs::create_symlink(work / "data/v2", work / "inbox/new"); },
            true},
        LinkCase{"to_a_link",
                 [](const fs::path& work) {
                     // inbox/new leads to data/current, whose text v2 is read from data, not from
                     // inbox: the swap has to follow both steps to reach data/v2.
                     fs::create_symlink("v2", work / "data/current");
                     fs::create_symlink("../data/current", work / "inbox/new");
                 },
                 true},
        LinkCase{"dangling",
                 [](const fs::path& work) { fs::create_symlink("../data/v3", work / "inbox/new"); },
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// The link leads to the very path where the old version would go aside. If that file were cleared
// or overwritten first, the new version would be lost, so both paths have to hold the new version
// at the end, and the old one is gone.
TEST(Corvell, AReplacementThatLinksToTheSideFileInstallsItAndKeepsThatFile) {
    const ProgramFixture fixture;
    fixture.addProgram("app.bin", "old");
    fixture.addProgram("app.bin_old", "new");
    fs::create_symlink("app.bin_old", fixture.work() / "app.lnk");

    EXPECT_EQ(fixture.run({fixture.at("app.bin"), fixture.at("app.lnk")}), 0);
    EXPECT_FALSE(fs::is_symlink(fixture.work() / "app.bin"));
    EXPECT_EQ(fixture.files(),
              (std::map<std::string, std::string>{{"app.bin", fixture.program("new")},
                                                  {"app.bin_old", fixture.program("new")}}));
    EXPECT_EQ(fixture.firstLine("runs.log"), "new");
}

// A replacement on another file system is copied beside the target and
// removed once the copy is in place; a folder at the side path keeps the old
// version from going aside, and the copy then takes its place in one step.
class OtherFileSystem : public testing::TestWithParam<bool> {};

TEST_P(OtherFileSystem, ReplacementIsCopiedInAndStarted) {
    const bool sideIsAFolder = GetParam();
    const ProgramFixture fixture;
    const OtherVolumeFolder other;
    ASSERT_TRUE(other.apartFrom(fixture.work()))
        << "/dev/shm is on the temporary folder's file system";
    fixture.addProgram("app.bin", "old");
    fixture.writeScript(other.path() / "app.new", fixture.program("new"));
    if (sideIsAFolder) {
        // The inner folder makes app.bin_old non-empty, so a plain rmdir cannot clear the path.
        // files() lists no folders, so one expectation fits both cases.
        fs::create_directories(fixture.work() / "app.bin_old" / "inside");
    }

    EXPECT_EQ(fixture.run({fixture.at("app.bin"), other / "app.new"}), 0);
    EXPECT_EQ(fixture.files(),
              (std::map<std::string, std::string>{{"app.bin", fixture.program("new")}}));
    EXPECT_FALSE(fs::exists(other / "app.new"));
    EXPECT_EQ(fixture.firstLine("runs.log"), "new");
}

INSTANTIATE_TEST_SUITE_P(Corvell, OtherFileSystem, testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "side_path_is_a_folder" : "side_path_free";
                         });

TEST(Corvell, LeavesADirectoryAtTheTargetPathAtOnceAndOpensNothing) {
    const ProgramFixture fixture;
    fs::create_directories(fixture.work() / "app.bin" / "inside");
    fixture.addProgram("app.new", "new");

    EXPECT_EQ(fixture.run({fixture.at("app.bin"), fixture.at("app.new")}), 0);
    // Finding the inner folder afterwards shows that the target was neither emptied nor replaced.
    EXPECT_TRUE(fs::is_directory(fixture.work() / "app.bin" / "inside"));
    EXPECT_EQ(fixture.files(),
              (std::map<std::string, std::string>{{"app.new", fixture.program("new")}}));
    EXPECT_FALSE(fs::exists(fixture.work() / "runs.log"));
}

// The document's name starts with a dash, which a command could take for an option. An absolute
// path hides the dash behind a slash; a relative name needs ./ put in front.
struct DocumentCase {
    const char* name;
    std::string target;     // as given on the command line
    std::string handedOver; // what xdg-open receives; @ stands for the work folder
};

void PrintTo(const DocumentCase& c, std::ostream* os) {
    *os << c.name;
}

class Document : public testing::TestWithParam<DocumentCase> {};

TEST_P(Document, IsHandedToXdgOpenAsAFileName) {
    const DocumentCase& c = GetParam();
    const ProgramFixture fixture;
    writeFile(fixture.work() / "-manual.txt", "old text");
    writeFile(fixture.work() / "-manual.new", "new text");
    const std::string target =
        c.target.starts_with('@') ? fixture.at(c.target.substr(2)) : c.target;

    EXPECT_EQ(fixture.run({target, target.substr(0, target.size() - 3) + "new"}), 0);
    EXPECT_EQ(readFile(fixture.work() / "-manual.txt"), "new text");
    std::string expected = c.handedOver;
    if (expected.starts_with('@')) {
        expected = fixture.work().string() + expected.substr(1);
    }
    EXPECT_EQ(fixture.firstLine("xdg-open.log"), expected);
    EXPECT_EQ(fixture.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Corvell, Document,
                         testing::Values(DocumentCase{"absolute_path", "@/-manual.txt",
                                                      "@/-manual.txt"},
                                         DocumentCase{"relative_name_that_looks_like_an_option",
                                                      "-manual.txt", "./-manual.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where nothing can open the target, the swap stands, the exit status stays
// 0, and standard error says in one line what is missing. A program starts
// without xdg-open.
struct UnopenedCase {
    const char* name;
    const char* target;  // in the work folder, as given on the command line
    const char* content; // of the new version; "#!" makes it a script
    bool executable;
    const char* error; // standard error; @ stands for the work folder
};

void PrintTo(const UnopenedCase& c, std::ostream* os) {
    *os << c.name;
}

class WithoutXdgOpen : public testing::TestWithParam<UnopenedCase> {};

TEST_P(WithoutXdgOpen, SwapsAndSaysWhatCouldNotBeOpened) {
    const UnopenedCase& c = GetParam();
    ProgramFixture fixture;
    fixture.withoutXdgOpen();
    const std::string target = c.target[0] == '@' ? fixture.at(c.target + 2) : c.target;
    writeFile(fixture.at(target), "old");
    writeFile(fixture.at(target) + ".new", c.content);
    if (c.executable) {
        fs::permissions(fixture.at(target) + ".new", fs::perms::owner_all, fs::perm_options::add);
    }

    EXPECT_EQ(fixture.run({target, target + ".new"}), 0);
    EXPECT_EQ(readFile(fixture.at(target)), c.content);
    EXPECT_FALSE(fs::exists(fixture.at(target) + ".new"));
    std::string expected = c.error;
    if (const auto at = expected.find('@'); at != std::string::npos) {
        expected.replace(at, 1, fixture.work().string());
    }
    EXPECT_EQ(fixture.errors(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Corvell, WithoutXdgOpen,
    testing::Values(
        UnopenedCase{"document", "@/manual.txt", "new text", false,
                     "corvell: cannot open @/manual.txt: xdg-open is not on the PATH (it comes "
                     "with xdg-utils)\n"},
        UnopenedCase{"relative_document", "-manual.txt", "new text", false,
                     "corvell: cannot open -manual.txt: xdg-open is not on the PATH (it comes "
                     "with xdg-utils)\n"},
        UnopenedCase{"program", "app.bin", "#!/bin/sh\nexit 0\n", true, ""},
        // Neither a script nor a binary: the system cannot start it.
        UnopenedCase{"program_that_cannot_start", "app.bin", "new text", true,
                     "corvell: cannot open app.bin: ./app.bin: Exec format error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
