// Whole publishing runs through paldrin-cli, embedded and on the server, each
// beside a plain loop that does the same database work with statements
// prepared once:
//   first publish of 100 files of 2,000 lines;
//   republish with newer stamps and unchanged lines (also against a bare
//   fetch of the same rows);
//   republish with 1 % of the lines changed;
//   republish with equal stamps.
// The plain loop batches its inserts as the best a plain client can: blocks of
// 128 parameterised inserts whose texts are declared as the block's longest
// line rounded up to 64 bytes.
// Also the peak memory of paldrin-cli, on these files and on one large file.
// Then tables without keys or indexes against the reference schema: 20 files
// of 20,000 lines, one losing its last 1,000 lines, another with 1 % changed.
// With --relay, paldrin-cli reaches the server through a relay that adds 0, 1
// and 5 ms each way (0, 2 and 10 ms round trip) and counts round trips and
// bytes: one file of 2,000 lines and a list of 100 files of 20 lines, each
// step batched and row by row (batch size 1); then the first publish of 100
// files of 2,000 lines at 10 ms, batched against row by row.
//
//   bench_run [--rounds N] [--mode embedded|server|both|none] [--no-large] [--relay]
//             [--relay-counts] [--no-keyless | --keyless-only]
// --relay-counts runs only the batched relay steps without delay.
//
// PALDRIN_BENCH_CLI names another paldrin-cli to measure (an earlier build).
// Server mode needs the test server's settings:
//   scripts/firebird-server.sh start && eval "$(scripts/firebird-server.sh env)"

#include "PlainClient.h"
#include "Relay.h"
#include "SchemaFile.h"
#include "TempFolder.h"
#include "run/Repository.h"
#include "text/TextRules.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Relay;

namespace {

constexpr int kFiles = 100;
constexpr int kLines = 2000;
constexpr int kLargeLines = 2000000;
// The most paldrin-cli may hold publishing the large file.
constexpr double kLargePeakGoalMiB = 100.0;
constexpr double kMiB = 1024.0 * 1024.0;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// ---------------------------------------------------------------- databases

struct Database {
    std::string connection; // what the plain loop attaches to
    std::string server;     // paldrin-cli's arguments 2 and 3
    std::string path;
    std::string user;
    std::string password;
};

// The reference schema; `keyless` leaves out its keys, as in the databases
// made before the keys were added: no key and no index on either table.
void create(const Database& db, bool keyless = false) {
    plain::Attachment attachment(db.connection, db.user, db.password,
                                 plain::Attachment::Open::Create);
    for (const auto& statement : schemaStatements(PALDRIN_SOURCE_DIR "/sql/schema.sql")) {
        if (!keyless || text::trim(statement).rfind("ALTER TABLE", 0) != 0) {
            attachment.executeImmediate(statement);
        }
    }
}

void drop(const Database& db) {
    try {
        plain::Attachment(db.connection, db.user, db.password).drop();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "could not drop %s: %s\n", db.connection.c_str(), failure.what());
    }
}

// Rows, bytes, changed lines and newest stamp: two databases that went
// through the same work agree on it.
std::string digest(const Database& db) {
    plain::Attachment attachment(db.connection, db.user, db.password);
    plain::Transaction transaction(attachment, true);
    plain::Statement query(
        attachment, "SELECT CAST(COUNT(*) AS INTEGER), CAST(COALESCE(SUM(CHAR_LENGTH(DADOS)), 0) "
                    "AS INTEGER), CAST(SUM(IIF(DADOS LIKE '%changed', 1, 0)) AS INTEGER), "
                    "CAST((SELECT MAX(DATA_HORA) FROM REPOSITORIO) AS VARCHAR(30)) "
                    "FROM REPOSITORIO_DADOS");
    query.open(transaction);
    query.fetch();
    std::string result = std::to_string(query.integer(0)) + " rows, " +
                         std::to_string(query.integer(1)) + " bytes, " +
                         std::to_string(query.isNull(2) ? 0 : query.integer(2)) + " changed, " +
                         std::string(query.isNull(3) ? "-" : query.text(3));
    query.close();
    transaction.commit();
    return result;
}

// ---------------------------------------------------------------- files

std::string fileName(int file) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.txt", file);
    return name;
}

std::string contentLine(int file, int number, bool changed) {
    char line[96];
    std::snprintf(line, sizeof line, "file %03d line %06d lorem ipsum dolor sit amet consectetur%s",
                  file, number, changed && number % 100 == 0 ? " changed" : "");
    return line;
}

// Writes one published file; returns its size.
std::size_t writeFile(const fs::path& folder, int file, int lines, const std::string& stamp,
                      bool changed) {
    std::string bytes = fileName(file) + ";" + stamp + "\r\n";
    for (int number = 1; number <= lines; ++number) {
        bytes += contentLine(file, number, changed);
        bytes += "\r\n";
    }
    std::ofstream(folder / fileName(file), std::ios::binary | std::ios::trunc) << bytes;
    return bytes.size();
}

void writeList(const fs::path& folder, int files) {
    std::string list;
    for (int file = 1; file <= files; ++file) {
        list += fileName(file) + "\r\n";
    }
    std::ofstream(folder / "ListaArquivos.txt", std::ios::binary | std::ios::trunc) << list;
}

// Writes the published files and the list; returns the size of the largest.
std::size_t writeFiles(const fs::path& folder, int files, int lines, const std::string& stamp,
                       bool changed) {
    std::size_t largest = 0;
    for (int file = 1; file <= files; ++file) {
        largest = std::max(largest, writeFile(folder, file, lines, stamp, changed));
    }
    writeList(folder, files);
    return largest;
}

// ---------------------------------------------------------------- paldrin-cli

struct ChildRun {
    double wall = 0;
    double cpu = 0;     // user and system time of the child
    double peakMiB = 0; // its largest resident set
    std::string err;    // what it wrote to standard error
};

// Starts a program and waits for it; the child of this process, killed after
// ten minutes.
int spawnAndWait(std::vector<std::string> args, const std::string& errFile,
                 const std::string& lockFolder, rusage* usage) {
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::setenv("FIREBIRD_LOCK", lockFolder.c_str(), 1);
        const int devNull = ::open("/dev/null", O_RDWR);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::alarm(600);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage ignored{};
    while (::wait4(pid, &status, 0, usage ? usage : &ignored) < 0) {
    }
    return status;
}

// The measuring launcher: runs the program given after the launcher's own
// arguments and writes its wall time, processor time, peak resident set and
// wait status to `resultFile`. A fresh small process of its own, because a
// child's peak resident set counts what its parent held when it forked.
int measure(int argc, char** argv) {
    if (argc < 6) {
        return 2;
    }
    const std::string resultFile = argv[2];
    const std::string errFile = argv[3];
    const std::string lockFolder = argv[4];
    const std::vector<std::string> program(argv + 5, argv + argc);
    rusage usage{};
    const auto started = Clock::now();
    const int status = spawnAndWait(program, errFile, lockFolder, &usage);
    const double wall = seconds(Clock::now() - started);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::ofstream(resultFile) << wall << " " << cpu << " " << usage.ru_maxrss << " " << status;
    return 0;
}

// Runs the copy of paldrin-cli in `folder` through the measuring launcher.
// `option`, when not empty, goes before the seven arguments (--verify).
ChildRun runCli(const fs::path& folder, const Database& db, const std::string& lockFolder,
                const std::string& option = "") {
    const std::string resultFile = (folder / "measured.txt").string();
    const std::string errFile = (folder / "stderr.txt").string();
    std::vector<std::string> arguments = {"/proc/self/exe", "--measure",
                                          resultFile,       errFile,
                                          lockFolder,       (folder / "paldrin-cli").string()};
    if (!option.empty()) {
        arguments.push_back(option);
    }
    for (const std::string& argument :
         {std::string("Bench"), db.server, db.path, std::string("APP"),
          std::string(PALDRIN_LAUNCH_TOKEN), db.user, db.password}) {
        arguments.push_back(argument);
    }
    const int launcher =
        spawnAndWait(arguments, (folder / "launcher.txt").string(), lockFolder, nullptr);
    ChildRun run;
    long peakKiB = 0;
    int status = -1;
    std::ifstream result(resultFile);
    if (launcher != 0 || !(result >> run.wall >> run.cpu >> peakKiB >> status)) {
        throw std::runtime_error("the measuring launcher failed");
    }
    run.peakMiB = static_cast<double>(peakKiB) * 1024.0 / kMiB;

    std::ifstream err(errFile);
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("paldrin-cli failed (status " + std::to_string(status) +
                                 "): " + run.err);
    }
    return run;
}

// ---------------------------------------------------------------- the plain loop

// The run's database work, file by file, on statements prepared once: header
// look-up and largest identifier in short read transactions, then one
// transaction per written file with the header change, the fetch of the
// stored rows and only the changed, added and surplus rows written.
class PlainPublisher {
public:
    explicit PlainPublisher(const Database& db)
        : attachment_(db.connection, db.user, db.password),
          lookup_(attachment_, repository_sql::kHeaderLookUp),
          maxId_(attachment_, repository_sql::kLargestIdentifier),
          insertHeader_(attachment_,
                        "insert into REPOSITORIO (ID, ARQUIVO, DATA_HORA) values (?, ?, ?)"),
          updateHeader_(attachment_, "update REPOSITORIO set DATA_HORA = ? where ID = ? and "
                                     "ARQUIVO = ? and DATA_HORA = ?"),
          content_(attachment_, repository_sql::kContent),
          updateRow_(attachment_,
                     "update REPOSITORIO_DADOS set DADOS = ? where ID = ? and SEQUENCIA = ?"),
          deleteRow_(attachment_, "delete from REPOSITORIO_DADOS where ID = ? and SEQUENCIA = ?") {}

    void publishList(const fs::path& folder) {
        std::ifstream list(folder / "ListaArquivos.txt", std::ios::binary);
        for (std::string entry; std::getline(list, entry);) {
            if (!entry.empty() && entry.back() == '\r') {
                entry.pop_back();
            }
            if (!entry.empty()) {
                publish(folder / entry);
            }
        }
    }

private:
    static void expectOne(std::uint64_t affected) {
        if (affected != 1) {
            throw std::runtime_error("a row changed under the plain loop");
        }
    }

    void publish(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::string header;
        std::getline(in, header);
        if (!header.empty() && header.back() == '\r') {
            header.pop_back();
        }
        const auto semicolon = header.find(';');
        std::string name = header.substr(0, semicolon);
        const std::string stamp = header.substr(semicolon + 1, 14);
        const std::string key = text::upperAscii("APP\\" + name);

        bool found = false;
        std::int32_t id = 0;
        ISC_TIMESTAMP storedStamp{};
        {
            plain::Transaction read(attachment_, true);
            lookup_.setText(0, key);
            lookup_.setText(1, key);
            lookup_.open(read);
            if (lookup_.fetch()) {
                found = true;
                id = lookup_.integer(0);
                storedStamp = lookup_.timestamp(2);
            }
            lookup_.close();
            read.commit();
        }
        if (found && !(plain::formatStamp(storedStamp) < stamp)) {
            return;
        }
        if (!found) {
            plain::Transaction read(attachment_, true);
            maxId_.open(read);
            maxId_.fetch();
            id = (maxId_.isNull(0) ? 0 : maxId_.integer(0)) + 1;
            maxId_.close();
            read.commit();
        }

        plain::Transaction write(attachment_, false);
        if (found) {
            updateHeader_.setStamp(0, stamp);
            updateHeader_.setInteger(1, id);
            updateHeader_.setText(2, key);
            updateHeader_.setStamp(3, storedStamp);
            expectOne(updateHeader_.executeCounted(write));
        } else {
            insertHeader_.setInteger(0, id);
            insertHeader_.setText(1, key);
            insertHeader_.setStamp(2, stamp);
            insertHeader_.execute(write);
        }

        stored_.clear();
        content_.setInteger(0, id);
        content_.open(write);
        while (content_.fetch()) {
            stored_.emplace_back(content_.text(2));
        }
        content_.close();

        std::int32_t sequence = 0;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            ++sequence;
            if (static_cast<std::size_t>(sequence) <= stored_.size()) {
                if (stored_[static_cast<std::size_t>(sequence - 1)] != line) {
                    updateRow_.setText(0, line);
                    updateRow_.setInteger(1, id);
                    updateRow_.setInteger(2, sequence);
                    expectOne(updateRow_.executeCounted(write));
                }
            } else {
                pending_.push_back(std::move(line));
                if (pending_.size() == kBlockRows) {
                    insertPending(write, id, sequence);
                }
            }
        }
        insertPending(write, id, sequence);
        for (auto surplus = static_cast<std::int32_t>(stored_.size()); surplus > sequence;
             --surplus) {
            deleteRow_.setInteger(0, id);
            deleteRow_.setInteger(1, surplus);
            expectOne(deleteRow_.executeCounted(write));
        }
        write.commit();
    }

    // The lines waiting for insertion, the last of them numbered `last`: one
    // EXECUTE BLOCK of parameterised inserts, its texts declared as the
    // longest of them rounded up to 64 bytes, each shape prepared once.
    void insertPending(plain::Transaction& write, std::int32_t id, std::int32_t last) {
        if (pending_.empty()) {
            return;
        }
        std::size_t longest = 1;
        for (const auto& line : pending_) {
            longest = std::max(longest, line.size());
        }
        const std::size_t width = (longest + 63) / 64 * 64;
        const auto shape = std::make_pair(pending_.size(), width);
        auto found = blocks_.find(shape);
        if (found == blocks_.end()) {
            std::string sql = "execute block (I integer = ?";
            std::string body;
            for (std::size_t k = 0; k < pending_.size(); ++k) {
                const std::string n = std::to_string(k);
                sql += ", S" + n + " integer = ?, D" + n + " varchar(" + std::to_string(width) +
                       ") = ?";
                body += "insert into REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) values (:I, :S" + n +
                        ", :D" + n + ");\n";
            }
            sql += ")\nas\nbegin\n" + body + "end";
            found =
                blocks_.emplace(shape, std::make_unique<plain::Statement>(attachment_, sql)).first;
        }
        plain::Statement& block = *found->second;
        block.setInteger(0, id);
        auto sequence = static_cast<std::int32_t>(last - pending_.size());
        unsigned index = 1;
        for (const auto& line : pending_) {
            block.setInteger(index++, ++sequence);
            block.setText(index++, line);
        }
        block.execute(write);
        pending_.clear();
    }

    static constexpr std::size_t kBlockRows = 128;

    plain::Attachment attachment_;
    plain::Statement lookup_;
    plain::Statement maxId_;
    plain::Statement insertHeader_;
    plain::Statement updateHeader_;
    plain::Statement content_;
    plain::Statement updateRow_;
    plain::Statement deleteRow_;
    std::vector<std::string> stored_;
    std::vector<std::string> pending_;
    std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<plain::Statement>> blocks_;
};

// Processor time of this process so far, user and system.
double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The plain loop's wall time and processor time; embedded, the latter
// includes the engine's work, as paldrin-cli's does.
std::pair<double, double> plainPublish(const Database& db, const fs::path& folder) {
    const auto started = Clock::now();
    const double cpu = processorSeconds();
    PlainPublisher(db).publishList(folder);
    return {seconds(Clock::now() - started), processorSeconds() - cpu};
}

// Every stored content row of every file, fetched in file order in one read
// transaction: the least any republish has to do.
double bareFetch(const Database& db) {
    const auto started = Clock::now();
    plain::Attachment attachment(db.connection, db.user, db.password);
    plain::Statement ids(attachment, "SELECT ID FROM REPOSITORIO ORDER BY ID");
    plain::Statement content(attachment, "SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS "
                                         "WHERE ID=? ORDER BY SEQUENCIA");
    plain::Transaction read(attachment, true);
    std::vector<std::int32_t> fileIds;
    ids.open(read);
    while (ids.fetch()) {
        fileIds.push_back(ids.integer(0));
    }
    ids.close();
    std::size_t bytes = 0;
    for (const auto id : fileIds) {
        content.setInteger(0, id);
        content.open(read);
        while (content.fetch()) {
            bytes += content.text(2).size();
        }
        content.close();
    }
    read.commit();
    if (bytes == 0) {
        throw std::runtime_error("the bare fetch found no rows");
    }
    return seconds(Clock::now() - started);
}

// ---------------------------------------------------------------- the benchmark

struct Figures {
    std::vector<double> cli, loop, fetch, cpu, loopCpu, peak;
};

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class Workspace {
public:
    Workspace() { fs::create_directories(root() / "lock"); }

    // A folder with its own copy of paldrin-cli.
    fs::path programFolder(const std::string& name) const {
        const fs::path folder = root() / name;
        fs::create_directories(folder);
        const std::string other = environment("PALDRIN_BENCH_CLI");
        fs::copy_file(other.empty() ? PALDRIN_CLI_PATH : other, folder / "paldrin-cli",
                      fs::copy_options::overwrite_existing);
        return folder;
    }
    const fs::path& root() const { return folder_.path(); }
    std::string lockFolder() const { return (root() / "lock").string(); }

private:
    TempFolder folder_;
};

class Bench {
public:
    Bench(const Workspace& workspace, std::string mode) : workspace_(workspace), mode_(mode) {}

    Database database(const std::string& name, bool keyless = false) const {
        Database db;
        static std::random_device random;
        const std::string file = name + "-" + std::to_string(random()) + ".fdb";
        if (mode_ == "server") {
            db.server = environment("PALDRIN_TEST_SERVER");
            db.path = (fs::path(environment("PALDRIN_TEST_SERVER_DIR")) / file).string();
            db.connection = db.server + ":" + db.path;
            db.user = environment("ISC_USER").empty() ? "SYSDBA" : environment("ISC_USER");
            db.password = environment("ISC_PASSWORD");
        } else {
            db.path = (workspace_.root() / file).string();
            db.connection = db.path;
            db.user = "SYSDBA";
            db.password = "masterkey";
        }
        create(db, keyless);
        return db;
    }

    void round() {
        const Database cliDb = database("cli");
        const Database loopDb = database("loop");
        const fs::path folder = workspace_.programFolder(mode_ + "-files");

        const fs::path empty = workspace_.programFolder(mode_ + "-empty");
        std::ofstream(empty / "ListaArquivos.txt", std::ios::trunc);
        const ChildRun noop = runCli(empty, cliDb, workspace_.lockFolder());
        Figures& startup = figures_["0 start-up, empty list"];
        startup.cli.push_back(noop.wall);
        startup.cpu.push_back(noop.cpu);
        startup.peak.push_back(noop.peakMiB);

        struct Step {
            const char* name;
            const char* stamp;
            bool changed;
            const char* summary;
        };
        const Step steps[] = {
            {"1 first publish", "20240101000000", false,
             "published 100, unchanged 0, skipped 0, failed 0"},
            {"2 newer stamps, lines unchanged", "20240102000000", false,
             "published 100, unchanged 0, skipped 0, failed 0"},
            {"3 newer stamps, 1 % changed", "20240103000000", true,
             "published 100, unchanged 0, skipped 0, failed 0"},
            {"4 equal stamps", "20240103000000", true,
             "published 0, unchanged 100, skipped 0, failed 0"},
        };
        for (const Step& step : steps) {
            largestFile_ = std::max(largestFile_,
                                    writeFiles(folder, kFiles, kLines, step.stamp, step.changed));
            Figures& figures = figures_[step.name];
            const ChildRun cli = runCli(folder, cliDb, workspace_.lockFolder());
            if (cli.err.find(step.summary) == std::string::npos) {
                throw std::runtime_error(std::string(step.name) + ": paldrin-cli said '" + cli.err +
                                         "'");
            }
            figures.cli.push_back(cli.wall);
            figures.cpu.push_back(cli.cpu);
            figures.peak.push_back(cli.peakMiB);
            const auto [loopWall, loopCpu] = plainPublish(loopDb, folder);
            figures.loop.push_back(loopWall);
            figures.loopCpu.push_back(loopCpu);
            if (step.name[0] == '2') {
                figures.fetch.push_back(bareFetch(loopDb));
            }
            const std::string a = digest(cliDb);
            const std::string b = digest(loopDb);
            if (a != b) {
                throw std::runtime_error(std::string(step.name) + ": paldrin-cli left " + a +
                                         ", the plain loop " + b);
            }
        }
        drop(cliDb);
        drop(loopDb);
    }

    // Tables holding 20 files of 20,000 lines; then one file loses its last
    // 1,000 lines and another has 1 % of its lines changed. On tables without
    // keys or indexes, against the same on the reference schema.
    void keylessCase(int rounds) {
        constexpr int files = 20;
        constexpr int lines = 20000;
        std::map<bool, std::vector<double>> firstTimes;
        std::map<bool, std::vector<double>> caseTimes;
        for (int round = 0; round < rounds; ++round) {
            std::string digests[2];
            for (const bool keyless : {false, true}) {
                const Database db = database(keyless ? "keyless" : "keyed", keyless);
                const fs::path folder = workspace_.programFolder(mode_ + "-keyless");
                writeFiles(folder, files, lines, "20240101000000", false);
                const ChildRun first = runCli(folder, db, workspace_.lockFolder());
                writeFile(folder, 1, lines - 1000, "20240102000000", false);
                writeFile(folder, 2, lines, "20240102000000", true);
                const ChildRun change = runCli(folder, db, workspace_.lockFolder());
                if (change.err.find("published 2, unchanged 18, skipped 0, failed 0") ==
                    std::string::npos) {
                    throw std::runtime_error("keyless case: paldrin-cli said '" + change.err + "'");
                }
                firstTimes[keyless].push_back(first.wall);
                caseTimes[keyless].push_back(change.wall);
                digests[keyless] = digest(db);
                drop(db);
            }
            if (digests[0] != digests[1]) {
                throw std::runtime_error("keyless case: the keyed tables hold " + digests[0] +
                                         ", the keyless ones " + digests[1]);
            }
        }
        const double keyed = median(caseTimes[false]);
        const double keyless = median(caseTimes[true]);
        std::printf("  %d files x %d lines, first publish: keyed %.2f s, keyless %.2f s\n", files,
                    lines, median(firstTimes[false]), median(firstTimes[true]));
        std::printf("  last 1,000 lines of one file cut, 1 %% of another changed: keyed %.3f s, "
                    "keyless %.3f s, %.2f x (goal <= 3): %s\n",
                    keyed, keyless, keyless / keyed, keyless <= 3 * keyed ? "met" : "MISSED");
        std::fflush(stdout);
    }

    // One large file published, then republished with every hundredth line
    // changed: the memory that paldrin-cli needs for one file.
    void largeFile() {
        const Database db = database("large");
        const fs::path folder = workspace_.programFolder(mode_ + "-large");
        for (const bool changed : {false, true}) {
            const std::size_t size = writeFiles(
                folder, 1, kLargeLines, changed ? "20240102000000" : "20240101000000", changed);
            const ChildRun run = runCli(folder, db, workspace_.lockFolder());
            std::printf("  large file %.1f MiB (%d lines), %s: %.2f s, peak %.1f MiB, goal <= "
                        "%.0f MiB: %s\n",
                        static_cast<double>(size) / kMiB, kLargeLines,
                        changed ? "republish, 1 % changed" : "first publish", run.wall, run.peakMiB,
                        kLargePeakGoalMiB, run.peakMiB <= kLargePeakGoalMiB ? "met" : "MISSED");
            std::fflush(stdout);
        }
        drop(db);
    }

    void report(int rounds) const {
        const double rows = static_cast<double>(kFiles) * kLines;
        std::printf("\n%s, %d files x %d lines (%.0f rows), median of %d round(s)\n", mode_.c_str(),
                    kFiles, kLines, rows, rounds);
        std::printf("  %-34s %8s %11s %8s %8s %11s %8s %7s\n", "", "cli s", "cli rows/s", "cli cpu",
                    "loop s", "loop rows/s", "loop cpu", "speed");
        double peak = 0;
        for (const auto& [name, f] : figures_) {
            const double cli = median(f.cli);
            if (f.loop.empty()) {
                std::printf("  %-34s %8.3f %11s %8.3f   (peak %.1f MiB)\n", name.c_str(), cli, "",
                            median(f.cpu), median(f.peak));
                continue;
            }
            const double loop = median(f.loop);
            std::printf("  %-34s %8.3f %11.0f %8.3f %8.3f %11.0f %8.3f %7.2f\n", name.c_str(), cli,
                        rows / cli, median(f.cpu), loop, rows / loop, median(f.loopCpu),
                        loop / cli);
            peak = std::max(peak, *std::max_element(f.peak.begin(), f.peak.end()));
        }
        const bool embedded = mode_ == "embedded";
        const Figures& first = figures_.at("1 first publish");
        const double firstSpeed = median(first.loop) / median(first.cli);
        const double firstGoal = embedded ? 0.90 : 0.80;
        std::printf("  first publish: paldrin-cli %.0f rows/s, plain client %.0f rows/s, %.2f "
                    "(goal >= %.2f): %s\n",
                    rows / median(first.cli), rows / median(first.loop), firstSpeed, firstGoal,
                    firstSpeed >= firstGoal ? "met" : "MISSED");
        const Figures& unchanged = figures_.at("2 newer stamps, lines unchanged");
        const double unchangedVsPlain = median(unchanged.cli) / median(unchanged.loop);
        const double unchangedGoal = embedded ? 1.20 : 1.10;
        std::printf("  unchanged republish: paldrin-cli %.3f s, plain client %.3f s, %.2f x "
                    "(goal <= %.2f): %s\n",
                    median(unchanged.cli), median(unchanged.loop), unchangedVsPlain, unchangedGoal,
                    unchangedVsPlain <= unchangedGoal ? "met" : "MISSED");
        if (embedded) {
            // The engine works inside both processes: their processor times
            // compare the work without the waits of a shared disk.
            std::printf("  processor time: first publish paldrin-cli %.3f s, plain client %.3f s, "
                        "%.2f; unchanged republish %.3f s, %.3f s, %.2f x\n",
                        median(first.cpu), median(first.loopCpu),
                        median(first.loopCpu) / median(first.cpu), median(unchanged.cpu),
                        median(unchanged.loopCpu),
                        median(unchanged.cpu) / median(unchanged.loopCpu));
        }
        const double fetch = median(unchanged.fetch);
        const double unchangedRatio = median(unchanged.cli) / fetch;
        std::printf("  unchanged republish %.3f s vs bare fetch of its rows %.3f s (%.0f rows/s): "
                    "%.2f x (goal <= 1.30): %s\n",
                    median(unchanged.cli), fetch, rows / fetch, unchangedRatio,
                    unchangedRatio <= 1.3 ? "met" : "MISSED");
        const double goal = 3.0 * static_cast<double>(largestFile_) / kMiB + 50.0;
        std::printf("  peak memory of paldrin-cli %.1f MiB, largest file %.2f MiB, goal <= %.1f "
                    "MiB: %s\n",
                    peak, static_cast<double>(largestFile_) / kMiB, goal,
                    peak <= goal ? "met" : "MISSED");
    }

private:
    const Workspace& workspace_;
    std::string mode_;
    std::map<std::string, Figures> figures_;
    std::size_t largestFile_ = 0;
};

// ---------------------------------------------------------------- over a relay

// The test server's port (PALDRIN_FIREBIRD_PORT), which the relay forwards to;
// 0 when not set.
std::uint16_t serverPort() {
    const std::string value = environment("PALDRIN_FIREBIRD_PORT");
    if (value.empty() || value.size() > 5 ||
        value.find_first_not_of("0123456789") != std::string::npos || std::stoul(value) > 65535) {
        return 0;
    }
    return static_cast<std::uint16_t>(std::stoul(value));
}

struct RelayStep {
    const char* name;
    const char* stamp;
    bool changed;
    const char* summary;
    const char* option = "";
};

// Runs the steps on a fresh server database through `relay` and prints one
// line per step; returns each step's time.
std::vector<double> relaySteps(const Workspace& workspace, Relay& relay, const char* what,
                               int files, int lines, const std::vector<RelayStep>& steps,
                               const char* delay, const char* batching) {
    Bench server(workspace, "server");
    const Database db = server.database("relay");
    Database viaRelay = db;
    viaRelay.server = "127.0.0.1/" + std::to_string(relay.port());
    const fs::path folder = workspace.programFolder("relay");
    std::vector<double> times;
    for (const RelayStep& step : steps) {
        writeFiles(folder, files, lines, step.stamp, step.changed);
        relay.resetCounts();
        const ChildRun run = runCli(folder, viaRelay, workspace.lockFolder(), step.option);
        if (run.err.find(step.summary) == std::string::npos) {
            throw std::runtime_error(std::string(step.name) + ": paldrin-cli said '" + run.err +
                                     "'");
        }
        const Relay::Counts counts = relay.counts();
        std::printf("  %-6s %-11s %-22s %-16s %9llu %9.1f %9.1f %9.1f %8.2f\n", delay, batching,
                    what, step.name, static_cast<unsigned long long>(counts.roundTrips),
                    static_cast<double>(counts.roundTrips) / files,
                    static_cast<double>(counts.toServer) / 1000.0,
                    static_cast<double>(counts.toClient) / 1000.0, run.wall);
        std::fflush(stdout);
        times.push_back(run.wall);
    }
    drop(db);
    return times;
}

// `countsOnly`: the batched steps without added delay, for their round trips.
void relayReport(const Workspace& workspace, bool countsOnly) {
    const std::vector<RelayStep> oneFile = {
        {"first publish", "20240101000000", false, "published 1, unchanged 0, skipped 0, failed 0"},
        {"newer, unchanged", "20240102000000", false,
         "published 1, unchanged 0, skipped 0, failed 0"},
        {"newer, 1 % changed", "20240103000000", true,
         "published 1, unchanged 0, skipped 0, failed 0"},
        {"equal stamps", "20240103000000", true, "published 0, unchanged 1, skipped 0, failed 0"},
        {"verify", "20240103000000", true, "verify: same 1, differ 0, missing 0, skipped 0",
         "--verify"},
    };
    const std::vector<RelayStep> list = {
        {"first publish", "20240101000000", false,
         "published 100, unchanged 0, skipped 0, failed 0"},
        {"equal stamps", "20240101000000", false,
         "published 0, unchanged 100, skipped 0, failed 0"},
        {"verify", "20240101000000", false, "verify: same 100, differ 0, missing 0, skipped 0",
         "--verify"},
    };
    std::printf("\nserver through the relay (one-way delay each direction; round trips are "
                "requests that follow a reply)\n");
    std::printf("  %-6s %-11s %-22s %-16s %9s %9s %9s %9s %8s\n", "rtt", "batching", "files",
                "step", "trips", "per file", "KB up", "KB down", "s");
    for (const int oneWayMicros : {0, 1000, 5000}) {
        Relay relay(serverPort(), std::chrono::microseconds(oneWayMicros));
        const std::string rtt = std::to_string(2 * oneWayMicros / 1000) + " ms";
        for (const bool batched : {true, false}) {
            if (batched) {
                ::unsetenv("PALDRIN_BATCH_SIZE");
            } else {
                ::setenv("PALDRIN_BATCH_SIZE", "1", 1);
            }
            const char* batching = batched ? "batched" : "row by row";
            relaySteps(workspace, relay, "1 x 2,000 lines", 1, 2000, oneFile, rtt.c_str(),
                       batching);
            relaySteps(workspace, relay, "100 x 20 lines", 100, 20, list, rtt.c_str(), batching);
            if (countsOnly) {
                return;
            }
        }
        ::unsetenv("PALDRIN_BATCH_SIZE");
    }

    // The first publish of 100 files of 2,000 lines at 10 ms, batched and row
    // by row. Row by row takes about half an hour; it runs on a few of the
    // files, and the time of the rest follows from their equal size.
    constexpr int kRowByRowFiles = 5;
    Relay relay(serverPort(), std::chrono::microseconds(5000));
    const std::vector<RelayStep> first = {{"first publish", "20240101000000", false,
                                           "published 100, unchanged 0, skipped 0, failed 0"}};
    const double batched =
        relaySteps(workspace, relay, "100 x 2,000 lines", kFiles, kLines, first, "10 ms", "batched")
            .front();
    ::setenv("PALDRIN_BATCH_SIZE", "1", 1);
    const std::vector<RelayStep> few = {{"first publish", "20240101000000", false,
                                         "published 5, unchanged 0, skipped 0, failed 0"}};
    const double rowByRow = relaySteps(workspace, relay, "5 x 2,000 lines", kRowByRowFiles, kLines,
                                       few, "10 ms", "row by row")
                                .front() *
                            kFiles / kRowByRowFiles;
    ::unsetenv("PALDRIN_BATCH_SIZE");
    const double speed = rowByRow / batched;
    std::printf("  10 ms, first publish of 100 x 2,000 lines: batched %.1f s, row by row %.0f s "
                "(from %d files), %.1f x (goal >= 30): %s\n",
                batched, rowByRow, kRowByRowFiles, speed, speed >= 30 ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--measure") {
        return measure(argc, argv);
    }
    int rounds = 1;
    std::string modes = "both";
    bool large = true;
    bool relay = false;
    bool relayCountsOnly = false;
    bool keyless = true;
    bool runs = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--mode" && i + 1 < argc) {
            modes = argv[++i];
        } else if (arg == "--no-large") {
            large = false;
        } else if (arg == "--relay") {
            relay = true;
        } else if (arg == "--relay-counts") {
            relay = relayCountsOnly = true;
        } else if (arg == "--no-keyless") {
            keyless = false;
        } else if (arg == "--keyless-only") {
            runs = false;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--rounds N] [--mode embedded|server|both|none] [--no-large] "
                         "[--relay | --relay-counts] [--no-keyless | --keyless-only]\n",
                         argv[0]);
            return 2;
        }
    }
    try {
        Workspace workspace;
        // The embedded engine of this process and of every paldrin-cli it
        // starts share one lock folder of their own, apart from any server's.
        ::setenv("FIREBIRD_LOCK", workspace.lockFolder().c_str(), 1);

        std::vector<std::string> selected;
        if (modes == "both" || modes == "embedded") {
            selected.push_back("embedded");
        }
        if (modes == "both" || modes == "server") {
            if (environment("PALDRIN_TEST_SERVER").empty() ||
                environment("PALDRIN_TEST_SERVER_DIR").empty()) {
                std::printf("server: skipped (run scripts/firebird-server.sh start and eval "
                            "\"$(scripts/firebird-server.sh env)\")\n");
            } else {
                selected.push_back("server");
            }
        }
        for (const auto& mode : selected) {
            Bench bench(workspace, mode);
            std::printf("%s: %d round(s)...\n", mode.c_str(), rounds);
            std::fflush(stdout);
            if (runs) {
                for (int round = 0; round < rounds; ++round) {
                    bench.round();
                }
                bench.report(rounds);
                if (large) {
                    bench.largeFile();
                }
            }
            if (keyless) {
                bench.keylessCase(rounds);
            }
            std::fflush(stdout);
        }
        if (relay) {
            if (environment("PALDRIN_TEST_SERVER").empty() || serverPort() == 0) {
                std::printf("relay: skipped (no server settings: PALDRIN_TEST_SERVER, "
                            "PALDRIN_FIREBIRD_PORT)\n");
            } else {
                relayReport(workspace, relayCountsOnly);
            }
        }
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_run: %s\n", failure.what());
        return 1;
    }
}
