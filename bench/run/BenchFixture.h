#pragma once

// What every case of the whole-run benchmark works on: its folders, the
// published files and their list, and fresh databases from the reference
// schema, embedded or on the test server.

#include "TempFolder.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace benchrun {

// The files of the main cases.
inline constexpr int kFiles = 100;
inline constexpr int kLines = 2000;
inline constexpr double kMiB = 1024.0 * 1024.0;

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start);

std::string environment(const char* name);

// The temporary folder of one benchmark run: the databases of the embedded
// mode, the folders of paldrin-cli's copies and the embedded engine's lock
// folder, shared by this process and every paldrin-cli it starts.
class Workspace {
public:
    Workspace();

    // A folder with its own copy of paldrin-cli (PALDRIN_BENCH_CLI, or this
    // build's).
    std::filesystem::path programFolder(const std::string& name) const;
    const std::filesystem::path& root() const { return folder_.path(); }
    std::string lockFolder() const { return (root() / "lock").string(); }

private:
    TempFolder folder_;
};

// ---------------------------------------------------------------- files

std::string fileName(int file);

// Writes one published file, numbered `file`, of `lines` content lines;
// `changed` changes every hundredth line. Returns its size.
std::size_t writePublishedFile(const std::filesystem::path& folder, int file, int lines,
                               const std::string& stamp, bool changed);
// Writes the list of the files numbered 1 to `files`.
void writeList(const std::filesystem::path& folder, int files);
// Writes the published files 1 to `files` and their list; returns the size
// of the largest.
std::size_t writeFiles(const std::filesystem::path& folder, int files, int lines,
                       const std::string& stamp, bool changed);

// ---------------------------------------------------------------- databases

struct Database {
    std::string connection; // what the plain client attaches to
    std::string server;     // paldrin-cli's arguments 2 and 3
    std::string path;
    std::string user;
    std::string password;
};

// The reference schema, or its tables alone, without any key or index, as
// in the databases made before the keys were added.
enum class Tables { Reference, Unindexed };

// A fresh database named after `name`: a file in the workspace for
// "embedded", one in PALDRIN_TEST_SERVER_DIR for "server".
Database freshDatabase(const Workspace& workspace, const std::string& mode, const std::string& name,
                       Tables tables = Tables::Reference);
void drop(const Database& db);
// Runs one statement on an attachment of its own, committed.
void execute(const Database& db, const std::string& sql);
// Rows, bytes, changed lines and newest stamp: two databases that went
// through the same work agree on it.
std::string digest(const Database& db);

} // namespace benchrun
