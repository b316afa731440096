/*
 * Produces numbered versions of test files and later tells from the database which version it
 * holds. A file's line count and text follow from file, version and line number alone, so write()
 * and storedVersion() share the same formulas and no copy of the expected text is kept. The free
 * functions deal with the program under test: its arguments, how far it has read a file, whether
 * an error text means a lost attachment, and when the server has let go of it. After a run is cut
 * short, waitUntilDetached() belongs before storedVersion(), or the check may meet a transaction
 * still being ended.
 */
#include "VersionedFiles.h"

#include "db/Error.h"
#include "db/Firebird.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

namespace faulttest {

// Compares each link under /proc/<pid>/fd with `file` as text, so `file` must be the absolute path
// that the kernel shows. A process that has gone leaves the iterator at its end with `error` set,
// and the result is -1.
long long readOffset(pid_t pid, const std::filesystem::path& file) {
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (std::filesystem::directory_iterator it(descriptors, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(it->path(), linkError) != file || linkError) {
            continue;
        }
        // The descriptor's fdinfo entry starts with a line such as "pos: 4096". If the descriptor
        // was closed since its link was read, the extraction fails and the search goes on.
        std::ifstream info(descriptors.parent_path() / "fdinfo" / it->path().filename());
        std::string key;
        long long offset = -1;
        if (info >> key >> offset && key == "pos:") {
            return offset;
        }
    }
    return -1;
}

std::string versionStamp(int version) {
    char stamp[32];
    // Version 3661 gives 20240101010101. The hour wraps after 86399, so larger versions would
    // repeat earlier stamps.
    std::snprintf(stamp, sizeof stamp, "20240101%02d%02d%02d", version / 3600 % 24,
                  version / 60 % 60, version % 60);
    return stamp;
}

std::vector<std::string> launchArgumentsFor(const testsupport::TestDatabase& db) {
    // The connection string is "host:path", or a path alone.
    const std::string connection = db.connectionString();
    const auto colon = connection.find(':');
    // A leading slash is tested first, so a local path that contains a colon is not split.
    if (connection.empty() || connection.front() == '/' || colon == std::string::npos) {
        return clitest::launchArguments("", connection, db.user(), db.password());
    }
    // The first colon divides: "host:/data/a.fdb" becomes "host" and "/data/a.fdb".
    return clitest::launchArguments(connection.substr(0, colon), connection.substr(colon + 1),
                                    db.user(), db.password());
}

VersionedFiles::VersionedFiles(clitest::CliFolder& folder, int files, int baseLines)
    : folder_(folder), files_(files), baseLines_(baseLines) {}

std::string VersionedFiles::name(int file) const {
    return "f" + std::to_string(file) + ".txt";
}

std::string VersionedFiles::key(int file) const {
    return "APP\\F" + std::to_string(file) + ".TXT";
}

int VersionedFiles::lineCount(int file, int version) const {
    // The middle factor is -1, 0 or 1. With 60000 base lines, file 1 has 60600 lines in version 1
    // and 59400 in version 2. Below 100 base lines the step is 0 and every version has the same
    // count.
    return baseLines_ + ((file + version) % 3 - 1) * (baseLines_ / 100);
}

std::string VersionedFiles::line(int file, int version, int number) const {
    // Every tenth line changes with each version, in turn; each line names
    // the version that last changed it.
    const int changedIn = version - ((version - number) % 10 + 10) % 10;
    return "file " + std::to_string(file) + " line " + std::to_string(number) + " changed in " +
           std::to_string(changedIn) + " ........................";
}

void VersionedFiles::write(int version) const {
    std::vector<std::string> entries;
    for (int file = 1; file <= files_; ++file) {
        std::string bytes = name(file) + ";" + versionStamp(version) + "\r\n";
        for (int number = 1; number <= lineCount(file, version); ++number) {
            bytes += line(file, version, number);
            bytes += "\r\n";
        }
        folder_.write(name(file), bytes);
        entries.push_back(name(file));
    }
    folder_.writeList(entries);
}

int VersionedFiles::storedVersion(testsupport::TestDatabase& db, int file) const {
    const auto headers =
        db.query("SELECT ID, EXTRACT(HOUR FROM DATA_HORA) * 3600 + EXTRACT(MINUTE FROM "
                 "DATA_HORA) * 60 + CAST(EXTRACT(SECOND FROM DATA_HORA) AS INTEGER) "
                 "FROM REPOSITORIO WHERE ARQUIVO = '" +
                 key(file) + "'");
    if (headers.empty()) {
        // Looks for orphans of any file, since without a header no ID links content to this one. A
        // finding fails the test, yet the result stays kAbsent.
        const auto orphans = db.query("SELECT COUNT(*) FROM REPOSITORIO_DADOS D WHERE NOT EXISTS "
                                      "(SELECT 1 FROM REPOSITORIO R WHERE R.ID = D.ID)");
        EXPECT_EQ(orphans.at(0).at(0).value(), "0") << "content rows without a header";
        return kAbsent;
    }
    if (headers.size() != 1) {
        ADD_FAILURE() << key(file) << ": " << headers.size() << " header rows";
        return kTorn;
    }
    const std::string id = headers[0].at(0).value();
    const int version = std::stoi(headers[0].at(1).value());
    const auto rows = db.query("SELECT SEQUENCIA, DADOS FROM REPOSITORIO_DADOS WHERE ID = " + id +
                               " ORDER BY SEQUENCIA");
    const int expected = lineCount(file, version);
    // Equal counts also keep the index in the loop below within `rows`.
    if (static_cast<int>(rows.size()) != expected) {
        ADD_FAILURE() << key(file) << ": header of version " << version << " with " << rows.size()
                      << " content rows instead of " << expected << "; the last holds '"
                      << (rows.empty() ? "" : rows.back().at(1).value_or("<null>")) << "'";
        return kTorn;
    }
    for (int number = 1; number <= expected; ++number) {
        const auto& row = rows[static_cast<std::size_t>(number - 1)];
        // With the rows sorted, row n must carry sequence n, so a gap or a duplicate shows even
        // when the count is right.
        if (row.at(0).value() != std::to_string(number) ||
            row.at(1).value_or("<null>") != line(file, version, number)) {
            ADD_FAILURE() << key(file) << ": header of version " << version << ", row " << number
                          << " holds " << row.at(0).value() << " '" << row.at(1).value_or("<null>")
                          << "' instead of '" << line(file, version, number) << "'";
            return kTorn;
        }
    }
    return version;
}

namespace {

// The client library's wording of an error code, in the pieces around the
// parameters that the server fills in ("database ", " shutdown").
std::vector<std::string> wordingOf(std::intptr_t code) {
    // A control character marks where the parameters land, so the formatted text can be cut there.
    static const char kParameter[] = "\x1f";
    const std::intptr_t vector[] = {isc_arg_gds,    code,
                                    isc_arg_string, reinterpret_cast<std::intptr_t>(kParameter),
                                    isc_arg_string, reinterpret_cast<std::intptr_t>(kParameter),
                                    isc_arg_end};
    Firebird::IStatus* status = db::fb::master()->getStatus();
    status->setErrors(vector);
    char buffer[1024];
    const std::string text(buffer, db::fb::util()->formatStatus(buffer, sizeof buffer, status));
    status->dispose();
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(kParameter, start)) != std::string::npos;
         start = end + 1) {
        pieces.push_back(text.substr(start, end - start));
    }
    // The rest after the last marker; a message without parameters is this one piece.
    pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace

bool namesALostAttachment(const std::string& text) {
    // Pieces must occur in order without overlapping, with anything between them: "database
    // /data/a.fdb shutdown" matches "database " and then " shutdown".
    const auto contains = [&](const std::vector<std::string>& pieces) {
        std::size_t at = 0;
        std::size_t matched = 0;
        for (const std::string& piece : pieces) {
            at = text.find(piece, at);
            if (at == std::string::npos) {
                return false;
            }
            at += piece.size();
            matched += piece.size();
        }
        // An empty piece is found in every text, so a wording made only of empty pieces must not
        // count as a match.
        return matched > 0;
    };
    const auto& codes = db::attachmentEndingCodes();
    return std::any_of(codes.begin(), codes.end(),
                       [&](std::intptr_t code) { return contains(wordingOf(code)); });
}

void waitUntilDetached(testsupport::TestDatabase& db, pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string count =
        "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " + std::to_string(pid);
    while (db.query(count).at(0).at(0).value() != "0") {
        // On time-out this leaves only this function, with a fatal failure recorded; a caller that
        // must not go on has to check HasFatalFailure().
        ASSERT_LT(std::chrono::steady_clock::now(), until)
            << "the server kept the attachment of process " << pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace faulttest
