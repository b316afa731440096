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

#include "PlainClient.h"
#include "SchemaFile.h"
#include "TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The count also stands as text in kSummary, so the two must change together; otherwise
// mustSucceed rejects the runs.
constexpr int kFiles = 100;
constexpr int kLines = 2000;
// Decides only the word printed at the end. A missed goal still exits with 0.
constexpr double kGoal = 1.3;
// Looked for in a program's standard error. Asking for the zero counts as well turns away a run
// that published only part of the files, whose time would not compare.
constexpr char kSummary[] = "published 100, unchanged 0, skipped 0, failed 0";

// An unset variable reads the same as an empty one, so callers need only test for empty.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs a program with standard error into `errFile`; its wait status. The
// processor time (user and system) of it and its children goes to `cpu`.
int run(std::vector<std::string> args, const fs::path& errFile, double* cpu = nullptr) {
    // The pointers lead into the strings of `args`, which is taken by value so that they are
    // writable and live until execv has used them.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    // The child drops standard output and empties `errFile` first, so the file holds this run
    // alone. The alarm carries over execv and ends a program that hangs for 1200 seconds. If execv
    // fails, _exit leaves with 127 without flushing output buffers inherited from the parent.
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::alarm(1200);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // Tries again when a signal interrupts the wait. The usage belongs to this one child and the
    // descendants it waited for, so earlier runs do not add to it.
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    // Whole seconds and microseconds are summed apart. User 1.6 s and system 0.7 s give 1 +
    // 1300000 / 1e6 = 2.3.
    if (cpu) {
        *cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    // This is the raw wait status, not the exit code: callers must take it apart with WIFEXITED
    // and WEXITSTATUS.
    return status;
}

// Exit code 0 is not enough: the expected summary must be in the error text too. The message shows
// the raw wait status, so on Linux an exit code of 1 appears as 256.
void mustSucceed(int status, const std::string& what, const fs::path& errFile) {
    std::ifstream in(errFile);
    const std::string err{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || err.find(kSummary) == std::string::npos) {
        throw std::runtime_error(what + " failed (status " + std::to_string(status) + "): " + err);
    }
}

// Owns one newly created database for the length of a single run, so that each publish is a first
// publish. The member initializers read the environment before the constructor body builds the
// path and connects.
struct Database {
    std::string server = environment("PALDRIN_TEST_SERVER");
    std::string path;
    std::string user = environment("ISC_USER");
    std::string password = environment("ISC_PASSWORD");

    explicit Database(const std::string& name) {
        // The random suffix keeps the rounds' databases apart, as they share the prefix "linux" or
        // "wine" and one directory.
        static std::random_device random;
        path = (fs::path(environment("PALDRIN_TEST_SERVER_DIR")) /
                (name + "-" + std::to_string(random()) + ".fdb"))
                   .string();
        // This connection is local to the constructor, so it is closed before the measured program
        // starts.
        plain::Attachment attachment(connection(), user, password, plain::Attachment::Open::Create);
        // Each statement commits in a transaction of its own, so later ones can use the tables
        // that earlier ones made.
        for (const auto& statement : schemaStatements(PALDRIN_SOURCE_DIR "/sql/schema.sql")) {
            attachment.executeImmediate(statement);
        }
    }
    // A copy would drop the same database a second time.
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() {
        // Dropping needs a new connection, since the constructor kept none. An exception leaving a
        // destructor would end the program, so a failure is only reported and the benchmark goes
        // on.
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
    // copy_file throws if the target exists, so the folder must not hold these names yet.
    fs::copy_file(PALDRIN_CLI_PATH, folder / "paldrin-cli");
    fs::copy_file(PALDRIN_WIN32_RELEASE "/paldrin-cli.exe", folder / "paldrin-cli.exe");
    fs::copy_file(PALDRIN_FBCLIENT_BRIDGE, folder / "fbclient.dll");
    std::string list;
    for (int file = 1; file <= kFiles; ++file) {
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.txt", file);
        // Each file opens with its own name and a 14-digit stamp, as in "f001.txt;20240101000000",
        // followed by the 2,000 numbered lines.
        std::string bytes = std::string(name) + ";20240101000000\r\n";
        for (int number = 1; number <= kLines; ++number) {
            char line[96];
            // The file and line numbers make each line of the whole set different. A line takes 59
            // characters here, well within the buffer.
            std::snprintf(line, sizeof line,
                          "file %03d line %06d lorem ipsum dolor sit amet consectetur", file,
                          number);
            bytes += line;
            bytes += "\r\n";
        }
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before a program reads them.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        list += std::string(name) + "\r\n";
    }
    std::ofstream(folder / "ListaArquivos.txt", std::ios::binary) << list;
}

// Both programs get these arguments in the same order; only the database path differs between
// runs.
std::vector<std::string> launch(const Database& db) {
    return {"Bench", db.server, db.path, "APP", PALDRIN_LAUNCH_TOKEN, db.user, db.password};
}

// Both values are in seconds. Only the wall time enters the ratio.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

Timing linuxRun(const fs::path& folder) {
    // Created before the clock starts and dropped on return, after it has stopped, so neither step
    // is timed.
    const Database db("linux");
    std::vector<std::string> args{(folder / "paldrin-cli").string()};
    const auto rest = launch(db);
    args.insert(args.end(), rest.begin(), rest.end());
    Timing timing;
    const auto started = Clock::now();
    const int status = run(args, folder / "linux-stderr.txt", &timing.cpu);
    timing.wall = std::chrono::duration<double>(Clock::now() - started).count();
    mustSucceed(status, "paldrin-cli", folder / "linux-stderr.txt");
    return timing;
}

// The processor time counts the program's own process, not the Wine
// session's server and system processes, which run apart.
Timing wineRun(const fs::path& folder, const fs::path& prefix) {
    const Database db("wine");
    // The script starts the program, so its own start-up counts in the wall time.
    std::vector<std::string> args{PALDRIN_WINE_SCRIPT, "run", prefix.string(),
                                  (folder / "paldrin-cli.exe").string()};
    const auto rest = launch(db);
    args.insert(args.end(), rest.begin(), rest.end());
    Timing timing;
    const auto started = Clock::now();
    const int status = run(args, folder / "wine-stderr.txt", &timing.cpu);
    timing.wall = std::chrono::duration<double>(Clock::now() - started).count();
    mustSucceed(status, "paldrin-cli.exe under Wine", folder / "wine-stderr.txt");
    return timing;
}

// Sorts its own copy, leaving the caller's order alone. An even count gives the upper middle
// value: 1, 2, 3, 4 gives index 2, which is 3. The list must not be empty; main runs at least one
// round.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A Wine prefix for this run, removed at the end.
class Prefix {
public:
    explicit Prefix(const fs::path& path) : path_(path) {
        // The error file lies beside the prefix folder, not in it, so it does not depend on the
        // script having made that folder.
        const int status =
            run({PALDRIN_WINE_SCRIPT, "prefix-setup", path_.string()}, path_.string() + ".err");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::ifstream in(path_.string() + ".err");
            throw std::runtime_error(
                "no Wine prefix: " +
                std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
        }
    }
    Prefix(const Prefix&) = delete;
    Prefix& operator=(const Prefix&) = delete;
    ~Prefix() { run({PALDRIN_WINE_SCRIPT, "prefix-cleanup", path_.string()}, "/dev/null"); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

// Exits with 2 for wrong arguments or a missing prerequisite, 1 when a step throws, and 0 once the
// measurement is complete.
int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            // Text that is no number reads as 0 and is raised to 1, so the medians always have a
            // value.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
            return 2;
        }
    }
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
        // Declared after `work`, so it is destroyed first and its cleanup runs before the folder
        // object goes.
        const Prefix prefix(work.path() / "wineprefix");
        std::vector<double> onLinux, underWine, onLinuxCpu, underWineCpu;
        std::printf("first publish of %d files x %d lines on the server, %d round(s)\n", kFiles,
                    kLines, rounds);
        for (int round = 0; round < rounds; ++round) {
            Timing linuxTiming, wineTiming;
            // `round` counts from 0, so with the default of 3 rounds Linux goes first in the first
            // and third, Wine in the second. This spreads the effect of warm caches.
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
            // Shows each round as it ends even when the output goes to a pipe or a file.
            std::fflush(stdout);
        }
        // Divides the two medians rather than taking the median of each round's ratio. The
        // comparison uses the unrounded value: 1.304 prints as 1.30 and still counts as missed.
        const double ratio = median(underWine) / median(onLinux);
        std::printf("  median: Linux paldrin-cli %.2f s (cpu %.2f s), paldrin-cli.exe under Wine "
                    "%.2f s (cpu %.2f s): %.2f x (goal <= %.1f): %s\n",
                    median(onLinux), median(onLinuxCpu), median(underWine), median(underWineCpu),
                    ratio, kGoal, ratio <= kGoal ? "met" : "MISSED");
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_wine: %s\n", failure.what());
        return 1;
    }
}
