// The Windows release's paldrin-cli.exe under 32-bit Wine beside the Linux
// paldrin-cli, in the same run on the same files: the first publish of 100
// files of 2,000 lines into a fresh database on the local server, each
// round alternating which program goes first. Goal: Wine within 1.3 x Linux.
//
//   bench_wine [--rounds N]
//
// Needs the test server's settings and the 32-bit release built by the tests
// (ctest -R win32_release_build):
//   scripts/firebird-server.sh start && eval "$(scripts/firebird-server.sh env)"
// The Windows program reaches the server through the tests' fbclient.dll
// bridge, in a Wine prefix made for this run.

#include "ChildProcess.h"
#include "PlainClient.h"
#include "SchemaFile.h"
#include "TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 100;
constexpr int kLines = 2000;
// Compared with the ratio of the wall times only; the processor times are just printed.
constexpr double kGoal = 1.3;
// The 100 here is kFiles written out, so a change to one needs the other.
constexpr char kSummary[] = "published 100, unchanged 0, skipped 0, failed 0";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A program under measure may take this long before it is killed.
constexpr std::chrono::minutes kDeadline{20};

// Blocks until the program ends or is killed at kDeadline.
clitest::ProcessOutcome run(const std::string& program, const std::vector<std::string>& arguments) {
    clitest::ChildProcess child(program, arguments, {}, kDeadline);
    return child.wait();
}

// The timeout is tested first, because a killed program would otherwise be described by its signal
// alone.
std::string ending(const clitest::ProcessOutcome& outcome) {
    if (outcome.timedOut) {
        return "killed after " + std::to_string(kDeadline.count()) + " minutes";
    }
    return outcome.exited ? "exit status " + std::to_string(outcome.exitCode)
                          : "signal " + std::to_string(outcome.signal);
}

// Exit status 0 is not enough: the summary on standard error must also show every file as
// published, or the time would stand for less work.
void mustSucceed(const clitest::ProcessOutcome& outcome, const std::string& what) {
    if (!outcome.exited || outcome.exitCode != 0 ||
        outcome.err.find(kSummary) == std::string::npos) {
        throw std::runtime_error(what + " failed (" + ending(outcome) + "): " + outcome.err);
    }
}

// One fresh database on the server for one measured run: the constructor creates it and loads the
// whole schema, the destructor drops it. The settings are read from the environment when the
// object is made, and main checks beforehand that the server and its folder are set.
struct Database {
    std::string server = environment("PALDRIN_TEST_SERVER");
    std::string path;
    std::string user = environment("ISC_USER");
    std::string password = environment("ISC_PASSWORD");

    explicit Database(const std::string& name) {
        static std::random_device random;
        // connection() is built from `path`, so it has to be set before the attachment below is
        // opened.
        path = (fs::path(environment("PALDRIN_TEST_SERVER_DIR")) /
                (name + "-" + std::to_string(random()) + ".fdb"))
                   .string();
        plain::Attachment attachment(connection(), user, password, plain::Attachment::Open::Create);
        for (const auto& statement : schemaStatements(PALDRIN_SOURCE_DIR "/sql/schema.sql")) {
            attachment.executeImmediate(statement);
        }
    }
    // A copy would drop the same database a second time.
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() {
        // An exception leaving a destructor would end the program, so a failed drop is only
        // reported.
        try {
            plain::Attachment(connection(), user, password).drop();
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "could not drop %s: %s\n", path.c_str(), failure.what());
        }
    }
    std::string connection() const { return server + ":" + path; }
};

// Both programs, the bridge, the list and the files in one folder: each
// program reads the list beside itself.
void layOut(const fs::path& folder) {
    fs::copy_file(PALDRIN_CLI_PATH, folder / "paldrin-cli");
    fs::copy_file(PALDRIN_WIN32_RELEASE "/paldrin-cli.exe", folder / "paldrin-cli.exe");
    fs::copy_file(PALDRIN_FBCLIENT_BRIDGE, folder / "fbclient.dll");
    std::string list;
    for (int file = 1; file <= kFiles; ++file) {
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.txt", file);
        // The first line is the file's name and a fixed stamp, for instance
        // "f001.txt;20240101000000", followed by the kLines content lines.
        std::string bytes = std::string(name) + ";20240101000000\r\n";
        for (int number = 1; number <= kLines; ++number) {
            char line[96];
            std::snprintf(line, sizeof line,
                          "file %03d line %06d lorem ipsum dolor sit amet consectetur", file,
                          number);
            bytes += line;
            bytes += "\r\n";
        }
        std::ofstream(folder / name, std::ios::binary) << bytes;
        list += std::string(name) + "\r\n";
    }
    std::ofstream(folder / "ListaArquivos.txt", std::ios::binary) << list;
}

// The arguments after the program's name, in the order paldrin-cli takes them. Both programs get
// this same list, so only the database differs between their runs.
std::vector<std::string> launch(const Database& db) {
    return {"Bench", db.server, db.path, "APP", PALDRIN_LAUNCH_TOKEN, db.user, db.password};
}

// Both values are in seconds.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

// Times one program's run; the processor time is its own and that of the
// children it waited for.
Timing timedRun(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& what) {
    const auto started = Clock::now();
    const clitest::ProcessOutcome outcome = run(program, arguments);
    // The clock stops before the outcome is checked. The time includes starting the process, and a
    // failed run throws instead of returning a timing.
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    mustSucceed(outcome, what);
    return {wall, outcome.cpuSeconds};
}

Timing linuxRun(const fs::path& folder) {
    // Created before the clock starts and dropped after timedRun has returned, so neither step is
    // in the measured time.
    const Database db("linux");
    return timedRun((folder / "paldrin-cli").string(), launch(db), "paldrin-cli");
}

// The processor time counts the program's own process, not the Wine
// session's server and system processes, which run apart.
Timing wineRun(const fs::path& folder, const fs::path& prefix) {
    const Database db("wine");
    // The script takes its command, the prefix and the Windows program first; the launch arguments
    // follow unchanged. The wall time therefore includes the script's own start.
    std::vector<std::string> arguments{"run", prefix.string(),
                                       (folder / "paldrin-cli.exe").string()};
    // Kept in a variable because begin() and end() below must come from the same vector.
    const auto rest = launch(db);
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return timedRun(PALDRIN_WINE_SCRIPT, arguments, "paldrin-cli.exe under Wine");
}

// Takes a copy, so sorting leaves the caller's order alone. For an even count it picks the upper
// of the two middle values: 1, 2, 3, 4 gives 3. The list must not be empty, which main ensures by
// running at least one round.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A Wine prefix for this run, removed at the end.
class Prefix {
public:
    // Throws when the setup does not exit with 0, so no round starts without a working prefix.
    explicit Prefix(const fs::path& path) : path_(path) {
        const clitest::ProcessOutcome outcome =
            run(PALDRIN_WINE_SCRIPT, {"prefix-setup", path_.string()});
        if (!outcome.exited || outcome.exitCode != 0) {
            throw std::runtime_error("no Wine prefix (" + ending(outcome) + "): " + outcome.err);
        }
    }
    Prefix(const Prefix&) = delete;
    Prefix& operator=(const Prefix&) = delete;
    // Catches what `run` may throw, for the same reason as the database's destructor.
    ~Prefix() {
        try {
            run(PALDRIN_WINE_SCRIPT, {"prefix-cleanup", path_.string()});
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "could not remove the Wine prefix %s: %s\n", path_.c_str(),
                         failure.what());
        }
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            // Zero, negative or non-numeric counts become 1, so there is always a value for the
            // median.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    // This check and the next come before anything is created, so a missing requirement ends with
    // status 2 and leaves nothing to clean up.
    if (environment("PALDRIN_TEST_SERVER").empty() ||
        environment("PALDRIN_TEST_SERVER_DIR").empty()) {
        std::fprintf(stderr, "bench_wine: no server settings (run scripts/firebird-server.sh "
                             "start and eval \"$(scripts/firebird-server.sh env)\")\n");
        return 2;
    }
    if (!fs::exists(PALDRIN_WIN32_RELEASE "/paldrin-cli.exe")) {
        std::fprintf(stderr,
                     "bench_wine: no 32-bit release in %s (build it with ctest -R "
                     "win32_release_build)\n",
                     PALDRIN_WIN32_RELEASE);
        return 2;
    }
    try {
        TempFolder work;
        layOut(work.path());
        // The prefix lies inside `work` and is declared after it, so it is cleaned up first, while
        // the folder still exists.
        const Prefix prefix(work.path() / "wineprefix");
        std::vector<double> onLinux, underWine, onLinuxCpu, underWineCpu;
        std::printf("first publish of %d files x %d lines on the server, %d round(s)\n", kFiles,
                    kLines, rounds);
        for (int round = 0; round < rounds; ++round) {
            Timing linuxTiming, wineTiming;
            // Alternating keeps one program from always finding the caches warmed by the other.
            // With the default three rounds, Linux goes first in rounds 1 and 3 and Wine in round
            // 2.
            if (round % 2 == 0) {
                linuxTiming = linuxRun(work.path());
                wineTiming = wineRun(work.path(), prefix.path());
            } else {
                wineTiming = wineRun(work.path(), prefix.path());
                linuxTiming = linuxRun(work.path());
            }
            onLinux.push_back(linuxTiming.wall);
            onLinuxCpu.push_back(linuxTiming.cpu);
            underWine.push_back(wineTiming.wall);
            underWineCpu.push_back(wineTiming.cpu);
            std::printf("  round %d: Linux %.2f s (cpu %.2f s), Wine %.2f s (cpu %.2f s)\n",
                        round + 1, linuxTiming.wall, linuxTiming.cpu, wineTiming.wall,
                        wineTiming.cpu);
            std::fflush(stdout);
        }
        // The ratio of the two medians, not the median of the rounds' ratios: 2.0 s on Linux and
        // 2.5 s under Wine give 1.25, which meets the goal, while 2.7 s gives 1.35 and misses it.
        const double ratio = median(underWine) / median(onLinux);
        std::printf("  median: Linux paldrin-cli %.2f s (cpu %.2f s), paldrin-cli.exe under Wine "
                    "%.2f s (cpu %.2f s): %.2f x (goal <= %.1f): %s\n",
                    median(onLinux), median(onLinuxCpu), median(underWine), median(underWineCpu),
                    ratio, kGoal, ratio <= kGoal ? "met" : "MISSED");
        // A missed goal shows only in the printed line; the exit status is still 0.
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_wine: %s\n", failure.what());
        return 1;
    }
}
