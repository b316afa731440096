/*
 * Builds what the benchmark cases measure against: program folders, generated text files and
 * databases made from the schema file. The names in the list and on disk both come from fileName,
 * and file contents depend only on the arguments, so equal calls write equal bytes. freshDatabase
 * returns a plain record without any cleanup of its own; execute, digest and drop each open a new
 * attachment from it, and the caller has to call drop when done. Program copies and embedded
 * databases live under the workspace root, so the Workspace must outlast their use.
 */
#include "BenchFixture.h"

#include "PlainClient.h"
#include "SchemaFile.h"
#include "text/TextRules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace benchrun {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// An unset variable and an empty one both come back as an empty string, so callers test with
// empty().
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

Workspace::Workspace() {
    // lockFolder only returns the path, so the folder is made here, before any engine is pointed
    // at it.
    fs::create_directories(root() / "lock");
}

fs::path Workspace::programFolder(const std::string& name) const {
    const fs::path folder = root() / name;
    fs::create_directories(folder);
    const std::string other = environment("PALDRIN_BENCH_CLI");
    // Overwriting lets a case ask for the same folder name twice.
    fs::copy_file(other.empty() ? PALDRIN_CLI_PATH : other, folder / "paldrin-cli",
                  fs::copy_options::overwrite_existing);
    return folder;
}

// ---------------------------------------------------------------- files

std::string fileName(int file) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.txt", file);
    return name;
}

namespace {

// Only lines whose number divides by 100 get the suffix: with 2000 lines, 20 of them. digest
// counts rows by that same ending, so the two must agree.
std::string contentLine(int file, int number, bool changed) {
    char line[96];
    std::snprintf(line, sizeof line, "file %03d line %06d lorem ipsum dolor sit amet consectetur%s",
                  file, number, changed && number % 100 == 0 ? " changed" : "");
    return line;
}

} // namespace

std::size_t writePublishedFile(const fs::path& folder, int file, int lines,
                               const std::string& stamp, bool changed) {
    std::string bytes = fileName(file) + ";" + stamp + "\r\n";
    for (int number = 1; number <= lines; ++number) {
        bytes += contentLine(file, number, changed);
        bytes += "\r\n";
    }
    // The temporary stream is closed at the end of the statement, so the file is complete on
    // return. The size returned includes the header line and the line ends.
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

std::size_t writeFiles(const fs::path& folder, int files, int lines, const std::string& stamp,
                       bool changed) {
    std::size_t largest = 0;
    for (int file = 1; file <= files; ++file) {
        largest = std::max(largest, writePublishedFile(folder, file, lines, stamp, changed));
    }
    writeList(folder, files);
    return largest;
}

// ---------------------------------------------------------------- databases

namespace {

void create(const Database& db, Tables tables) {
    plain::Attachment attachment(db.connection, db.user, db.password,
                                 plain::Attachment::Open::Create);
    for (const auto& statement : schemaStatements(PALDRIN_SOURCE_DIR "/sql/schema.sql")) {
        // rfind with position 0 is a "starts with" test, made after trimming. Without keys, every
        // ALTER TABLE statement is left out, so the schema has to add its keys and indexes in such
        // statements.
        if (tables == Tables::Reference || text::trim(statement).rfind("ALTER TABLE", 0) != 0) {
            attachment.executeImmediate(statement);
        }
    }
}

} // namespace

Database freshDatabase(const Workspace& workspace, const std::string& mode, const std::string& name,
                       Tables tables) {
    Database db;
    static std::random_device random;
    // The random suffix keeps a new database apart from one that an earlier run left behind.
    const std::string file = name + "-" + std::to_string(random()) + ".fdb";
    if (mode == "server") {
        db.server = environment("PALDRIN_TEST_SERVER");
        db.path = (fs::path(environment("PALDRIN_TEST_SERVER_DIR")) / file).string();
        db.connection = db.server + ":" + db.path;
        db.user = environment("ISC_USER").empty() ? "SYSDBA" : environment("ISC_USER");
        db.password = environment("ISC_PASSWORD");
    } else {
        db.path = (workspace.root() / file).string();
        db.connection = db.path;
        db.user = "SYSDBA";
        db.password = "masterkey";
    }
    create(db, tables);
    return db;
}

// A failure is printed and not thrown, so a cleanup that goes wrong does not end the benchmark.
void drop(const Database& db) {
    try {
        plain::Attachment(db.connection, db.user, db.password).drop();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "could not drop %s: %s\n", db.connection.c_str(), failure.what());
    }
}

void execute(const Database& db, const std::string& sql) {
    plain::Attachment(db.connection, db.user, db.password).executeImmediate(sql);
}

std::string digest(const Database& db) {
    plain::Attachment attachment(db.connection, db.user, db.password);
    plain::Transaction transaction(attachment, true);
    plain::Statement query(
        attachment, "SELECT CAST(COUNT(*) AS INTEGER), CAST(COALESCE(SUM(CHAR_LENGTH(DADOS)), 0) "
                    "AS INTEGER), CAST(SUM(IIF(DADOS LIKE '%changed', 1, 0)) AS INTEGER), "
                    "CAST((SELECT MAX(DATA_HORA) FROM REPOSITORIO) AS VARCHAR(30)) "
                    "FROM REPOSITORIO_DADOS");
    query.open(transaction);
    // Aggregates without GROUP BY give exactly one row, even on an empty table. There the sum of
    // changed lines and the newest stamp are null, hence the isNull tests below.
    query.fetch();
    std::string result = std::to_string(query.integer(0)) + " rows, " +
                         std::to_string(query.integer(1)) + " bytes, " +
                         std::to_string(query.isNull(2) ? 0 : query.integer(2)) + " changed, " +
                         std::string(query.isNull(3) ? "-" : query.text(3));
    query.close();
    transaction.commit();
    return result;
}

} // namespace benchrun
