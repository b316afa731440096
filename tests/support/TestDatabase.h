#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TempFolder;

namespace db {
class Connection;
}

namespace testsupport {

// A fresh database with the reference schema (sql/schema.sql), dropped by the
// destructor.
// Embedded: a file in a fresh temporary folder; the process also gets its own
// lock folder (FIREBIRD_LOCK) the first time. Server: a file in the folder
// PALDRIN_TEST_SERVER_DIR, reached as "<PALDRIN_TEST_SERVER>:<path>" with
// ISC_USER / ISC_PASSWORD.
// Every connection to it must be closed before it is destroyed.
class TestDatabase {
public:
    enum class Mode { Embedded, Server };
    // Keys::None gives the tables of a database made before the schema had
    // keys: each primary or unique key becomes a plain index on its columns,
    // and its columns take nulls again.
    enum class Keys { Declared, None };

    // `schemaVariant`, when not empty, replaces the type of
    // REPOSITORIO_DADOS.DADOS, e.g. "BLOB SUB_TYPE TEXT", "VARCHAR(80) NOT NULL".
    explicit TestDatabase(Mode mode = Mode::Embedded, std::string schemaVariant = "",
                          Keys keys = Keys::Declared);
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;
    ~TestDatabase();

    Mode mode() const { return mode_; }
    const std::string& connectionString() const { return connectionString_; }
    const std::filesystem::path& path() const { return path_; }
    std::string user() const;
    std::string password() const;

    // Runs one statement on an attachment of its own, committed.
    void execute(const std::string& sql);
    // Every row of a query; values as text (timestamps as
    // "yyyy-mm-dd hh:nn:ss[.zzz]"), null as nullopt.
    std::vector<std::vector<std::optional<std::string>>> query(const std::string& sql);

private:
    void dropKeys();
    void connect(db::Connection& connection) const;

    Mode mode_;
    std::unique_ptr<TempFolder> folder_; // holds the database file (embedded)
    std::filesystem::path path_;
    std::string connectionString_;
};

// True when the server settings PALDRIN_TEST_SERVER and
// PALDRIN_TEST_SERVER_DIR are set.
bool serverAvailable();
// True when running under CI (CI=true), where missing server settings fail.
bool ciRun();
// The test server's port (PALDRIN_FIREBIRD_PORT), for relays in front of it;
// nullopt when not set.
std::optional<std::uint16_t> serverPort();
// The same for a test that cannot go on without it: throws, naming the
// setting, when it is not set.
std::uint16_t requiredServerPort();

} // namespace testsupport
