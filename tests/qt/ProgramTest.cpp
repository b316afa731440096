// paldrin as a process on a virtual X display: what the window system shows
// for the command line that the calling application gave.
#include "ChildProcess.h"
#include "RequireServer.h"
#include "TempFolder.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using clitest::ChildProcess;
using namespace std::chrono_literals;

const std::string kToken = PALDRIN_LAUNCH_TOKEN;

// An X server of its own for the test program, on a display number that the
// server picks itself. Without -noreset the server resets whenever its last
// client leaves (each xdotool call, a program that ended), and a program
// that connects during a reset is dropped: it ends at once with "could not
// connect to display" and never shows a window.
class VirtualDisplay {
public:
    VirtualDisplay()
        : server_(
              "/usr/bin/Xvfb",
              {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
              {}, std::chrono::minutes(30)) {
        if (!server_.waitForOutput("\n")) {
            throw std::runtime_error("Xvfb did not start: " + server_.outputSoFar());
        }
        std::istringstream number(server_.outputSoFar());
        int display = -1;
        number >> display;
        name_ = ":" + std::to_string(display);
    }

    const std::string& name() const { return name_; }

private:
    ChildProcess server_;
    std::string name_;
};

class ProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = std::make_unique<VirtualDisplay>(); }
    static void TearDownTestSuite() { display_.reset(); }

    ProgramTest() {
        // The program looks for its list beside itself: a copy, not a link.
        std::filesystem::copy_file(PALDRIN_PATH, folder_.path() / "paldrin");
        std::filesystem::create_directories(folder_.path() / "lock");
    }

    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments,
                                        std::chrono::milliseconds deadline = 120s) {
        return std::make_unique<ChildProcess>(
            folder_.path() / "paldrin", arguments,
            clitest::Environment{{"DISPLAY", display_->name()},
                                 {"QT_QPA_PLATFORM", "xcb"},
                                 {"FIREBIRD_LOCK", folder_ / "lock"}},
            deadline);
    }

    // The program's visible window of this name, once there is one; empty
    // when none comes or the program ends first.
    static std::string waitForWindow(ChildProcess& program, const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline && running(program)) {
            std::istringstream ids(
                xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(program.pid()),
                         "--name", "^" + name + "$"}));
            std::string id;
            if (std::getline(ids, id) && !id.empty()) {
                return id;
            }
            program.collectFor(100ms);
        }
        return {};
    }

    // Waits until the program shows no window of this name; false when one
    // still shows after the patience.
    static bool waitUntilNoWindow(ChildProcess& program, const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(program.pid()),
                         "--name", "^" + name + "$"})
                    .empty()) {
                return true;
            }
            program.collectFor(100ms);
        }
        return false;
    }

    // A key pressed in one of the program's windows.
    static void press(const std::string& window, const std::string& key) {
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "--clearmodifiers", key});
    }

    // Still running: neither gone nor waiting to be reaped.
    static bool running(const ChildProcess& program) {
        std::ifstream stat("/proc/" + std::to_string(program.pid()) + "/stat");
        std::string pid;
        std::string name;
        std::string state;
        return static_cast<bool>(stat >> pid >> name >> state) && state != "Z";
    }

    // The signals that the program catches with a handler (SigCgt), of
    // SIGINT and SIGTERM.
    static std::uint64_t caughtStopSignals(const ChildProcess& program) {
        std::ifstream status("/proc/" + std::to_string(program.pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigCgt:", 0) == 0) {
                const std::uint64_t caught = std::stoull(line.substr(7), nullptr, 16);
                return caught &
                       ((std::uint64_t{1} << (SIGINT - 1)) | (std::uint64_t{1} << (SIGTERM - 1)));
            }
        }
        ADD_FAILURE() << "no SigCgt in /proc/" << program.pid() << "/status";
        return 0;
    }

    static std::string xdotool(const std::vector<std::string>& arguments) {
        ChildProcess tool("/usr/bin/xdotool", arguments, {{"DISPLAY", display_->name()}}, 20s);
        return tool.wait().out;
    }

    // The names of the program's windows that are on the screen, once there
    // is one; empty if none comes. The program's output is taken in while
    // waiting, so that a full pipe never holds it up.
    static std::vector<std::string> shownWindows(ChildProcess& program) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::istringstream ids(
                xdotool({"search", "--onlyvisible", "--pid", std::to_string(program.pid())}));
            std::vector<std::string> names;
            for (std::string id; std::getline(ids, id);) {
                std::string name = xdotool({"getwindowname", id});
                if (!name.empty() && name.back() == '\n') {
                    name.pop_back();
                }
                names.push_back(name);
            }
            if (!names.empty()) {
                return names;
            }
            program.collectFor(100ms);
        }
        return {};
    }

    static std::string windowId(pid_t pid) {
        std::istringstream ids(xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid)}));
        std::string id;
        std::getline(ids, id);
        return id;
    }

    TempFolder folder_;
    static std::unique_ptr<VirtualDisplay> display_;
};

std::unique_ptr<VirtualDisplay> ProgramTest::display_;

struct StartCase {
    const char* name;
    std::vector<std::string> arguments; // "TOKEN" stands for the build's launch token
    std::string shown;                  // the name of the one window on the screen
};

std::ostream& operator<<(std::ostream& out, const StartCase& c) {
    return out << c.name;
}

class ProgramStartTest : public ProgramTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ProgramStartTest, ShowsTheWindowTheArgumentsCallFor) {
    std::vector<std::string> arguments = GetParam().arguments;
    for (auto& argument : arguments) {
        if (argument == "TOKEN") {
            argument = kToken;
        }
    }
    const auto program = start(arguments);
    const auto shown = shownWindows(*program);
    if (shown.empty()) {
        program->signal(SIGKILL);
        FAIL() << "no window showed; the program said:\n" << program->wait().err;
    }
    EXPECT_EQ(shown, std::vector<std::string>{GetParam().shown});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramStartTest,
    ::testing::Values(
        // Arguments that look like the toolkit's options are the caller's.
        StartCase{"CaptionLikeAnOption", {"-reverse", "srv", "db", "APP", "TOKEN"}, "-reverse"},
        StartCase{"OptionWithValue", {"c", "-style", "fusion", "APP", "TOKEN"}, "c"},
        StartCase{"FolderLikeTheDisplayOption", {"c", "srv", "db", "-display", "TOKEN"}, "c"},
        // The caption replaces the title even when empty.
        StartCase{"EmptyCaption", {"", "srv", "db", "APP", "TOKEN"}, ""},
        // A wrong token shows the refusal, captioned with the application's title.
        StartCase{"WrongToken", {"c", "srv", "db", "APP", "-reverse"}, "Corvell"}),
    [](const auto& info) { return std::string(info.param.name); });

// A user name that looks like an option taking a value keeps its place, and
// so does the password after it: the run connects with both as given.
TEST_F(ProgramTest, UserNameLikeAnOptionReachesTheDatabase) {
    testsupport::TestDatabase db;
    // The embedded engine lets any user in; the tables let this one write.
    db.execute("CREATE TABLE USUARIOS (NOME VARCHAR(63))");
    db.execute("CREATE TRIGGER ANOTA FOR REPOSITORIO AFTER INSERT AS BEGIN "
               "INSERT INTO USUARIOS VALUES (CURRENT_USER); END");
    for (const char* table : {"REPOSITORIO", "REPOSITORIO_DADOS", "USUARIOS"}) {
        db.execute(std::string("GRANT ALL ON ") + table + " TO PUBLIC");
    }
    folder_.write("a.txt", "a;20240101000000\r\n1\r\n");
    folder_.write("ListaArquivos.txt", "a.txt\r\n");

    const auto program =
        start({"c", "", db.connectionString(), "APP", kToken, "-session", "segredo"});
    if (shownWindows(*program) != std::vector<std::string>{"c"}) {
        program->signal(SIGKILL);
        FAIL() << "the window did not show; the program said:\n" << program->wait().err;
    }
    // "Atualizar" has the focus: Enter starts the run, which closes the
    // window when it has published the list.
    const std::string window = windowId(program->pid());
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "Return"});
    const auto outcome = program->wait();
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(db.query("SELECT TRIM(NOME) FROM USUARIOS"),
              (std::vector<std::vector<std::optional<std::string>>>{{"-session"}}));
}

// A run that leaves the window open: "Atualizar" had the focus before it,
// and has it again after it, so Enter tries again instead of ending the
// program as "Cancelar" would.
enum class Failure { Connection, MalformedStamp };

struct FailureCase {
    const char* name;
    Failure failure;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
    return out << c.name;
}

class EnterAfterAFailureTest : public ProgramTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EnterAfterAFailureTest, TriesAgain) {
    testsupport::TestDatabase db;
    folder_.write("a.txt", "a;2024x\r\n1\r\n");
    folder_.write("ListaArquivos.txt", "a.txt\r\n");
    const std::string database = GetParam().failure == Failure::Connection
                                     ? (folder_.path() / "nenhum.fdb").string()
                                     : db.connectionString();
    const auto program = start({"c", "", database, "APP", kToken, db.user(), db.password()});
    const std::string window = waitForWindow(*program, "c");
    ASSERT_FALSE(window.empty()) << program->wait().err;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        press(window, "Return");
        const std::string box = waitForWindow(*program, "Corvell");
        ASSERT_FALSE(box.empty()) << "attempt " << attempt << " showed no box; the program "
                                  << (running(*program) ? "runs" : "ended");
        press(box, "Return");
        ASSERT_TRUE(waitUntilNoWindow(*program, "Corvell"));
    }
    EXPECT_TRUE(running(*program));
    program->signal(SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnterAfterAFailureTest,
                         ::testing::Values(FailureCase{"FailedConnection", Failure::Connection},
                                           FailureCase{"MalformedStamp", Failure::MalformedStamp}),
                         [](const auto& info) { return std::string(info.param.name); });

// SIGTERM and Ctrl-C end the window as they end a desktop program, also
// after the database client library has made its first connection, which
// leaves the program's handling of them as it was.
enum class Moment { IdleAfterAFailedConnection, ErrorReportOpen };

struct SignalCase {
    const char* name;
    Moment moment;
    int signal;
    int exitCode;
};

std::ostream& operator<<(std::ostream& out, const SignalCase& c) {
    return out << c.name;
}

class StopSignalTest : public ProgramTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StopSignalTest, EndsTheProgram) {
    testsupport::TestDatabase db;
    folder_.write("a.txt", "a;2024x\r\n1\r\n");
    folder_.write("ListaArquivos.txt", "a.txt\r\n");
    const bool idle = GetParam().moment == Moment::IdleAfterAFailedConnection;
    const std::string database =
        idle ? (folder_.path() / "nenhum.fdb").string() : db.connectionString();
    const auto program = start({"c", "", database, "APP", kToken, db.user(), db.password()}, 90s);
    const std::string window = waitForWindow(*program, "c");
    ASSERT_FALSE(window.empty()) << program->wait().err;
    const std::uint64_t caughtBefore = caughtStopSignals(*program);

    press(window, "Return");
    const std::string box = waitForWindow(*program, "Corvell");
    ASSERT_FALSE(box.empty()) << program->wait().err;
    if (idle) {
        press(box, "Return");
        ASSERT_TRUE(waitUntilNoWindow(*program, "Corvell"));
    }
    EXPECT_EQ(caughtStopSignals(*program), caughtBefore) << "SigCgt changed by connecting";

    program->signal(GetParam().signal);
    const auto outcome = program->wait();
    ASSERT_FALSE(outcome.timedOut) << "the signal did not end the program\n" << outcome.err;
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, GetParam().exitCode) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopSignalTest,
    ::testing::Values(
        SignalCase{"SigtermIdle", Moment::IdleAfterAFailedConnection, SIGTERM, 143},
        SignalCase{"CtrlCIdle", Moment::IdleAfterAFailedConnection, SIGINT, 130},
        SignalCase{"SigtermWithTheErrorReportOpen", Moment::ErrorReportOpen, SIGTERM, 143},
        SignalCase{"CtrlCWithTheErrorReportOpen", Moment::ErrorReportOpen, SIGINT, 130}),
    [](const auto& info) { return std::string(info.param.name); });

// SIGTERM while a large file is on its way to the server: the run ends at
// once, the file under way rolled back whole and no further file started.
TEST_F(ProgramTest, SigtermDuringARunRollsTheFileBackAndStartsNoOther) {
    PALDRIN_REQUIRE_SERVER();
    testsupport::TestDatabase db(testsupport::TestDatabase::Mode::Server);
    constexpr int kLines = 1000000;
    {
        std::ofstream big(folder_.path() / "grande.txt", std::ios::binary);
        big << "grande;20240101000000\r\n";
        for (int line = 1; line <= kLines; ++line) {
            big << "linha " << line << "\r\n";
        }
    }
    folder_.write("b.txt", "b;20240101000000\r\n1\r\n");
    folder_.write("ListaArquivos.txt", "grande.txt\r\nb.txt\r\n");
    const std::string connection = db.connectionString();
    const auto colon = connection.find(':');
    const auto program = start({"c", connection.substr(0, colon), connection.substr(colon + 1),
                                "APP", kToken, db.user(), db.password()},
                               240s);
    const std::string window = waitForWindow(*program, "c");
    ASSERT_FALSE(window.empty()) << program->wait().err;
    press(window, "Return");

    // Content rows of the first file are being written.
    const std::string inserted =
        "SELECT COALESCE(SUM(R.MON$RECORD_INSERTS), 0) FROM MON$ATTACHMENTS A "
        "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = A.MON$STAT_ID WHERE A.MON$REMOTE_PID = " +
        std::to_string(program->pid());
    const auto writingBy = std::chrono::steady_clock::now() + 120s;
    while (std::stoll(db.query(inserted).at(0).at(0).value_or("0")) < 50000) {
        ASSERT_LT(std::chrono::steady_clock::now(), writingBy) << "the file was never written";
        ASSERT_TRUE(running(*program)) << program->wait().err;
        program->collectFor(50ms);
    }
    const auto signalled = std::chrono::steady_clock::now();
    program->signal(SIGTERM);
    const auto outcome = program->wait();
    std::cout << "ended "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count()
              << " s after the signal\n";
    ASSERT_FALSE(outcome.timedOut) << "SIGTERM did not end the run\n" << outcome.err;
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 143) << outcome.err;
    // The signal came long before the file's last call: nothing of it stays.
    EXPECT_TRUE(db.query("SELECT ARQUIVO FROM REPOSITORIO").empty());
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM REPOSITORIO_DADOS").at(0).at(0), "0");
}

} // namespace
