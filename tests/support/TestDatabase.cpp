/*
 * Makes, fills and drops one Firebird database for each TestDatabase object, driven by environment
 * settings. The constructor chooses a path and connection string for its mode, creates the file
 * through the Firebird provider and then sends the schema through execute(), which opens a
 * connection of its own for each statement. query() works the same way and turns values into text,
 * which dropKeys() also uses to read the catalogue. In embedded mode the lock folder has to be set
 * before the first Firebird call, so the constructor does that first. The destructor attaches once
 * more to drop the database.
 */
#include "TestDatabase.h"

#include "SchemaFile.h"
#include "TempFolder.h"

#include "db/Connection.h"
#include "db/Firebird.h"
#include "db/Statement.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>

#include <unistd.h>

namespace testsupport {

namespace {

// An unset variable and an empty one read the same, so callers need only test for empty.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The embedded engine reads FIREBIRD_LOCK once, when it starts in a process.
void useOwnLockFolder() {
    // The folder is static because the engine keeps using it after the first test database is
    // gone; it is removed when the process ends.
    static std::once_flag once;
    std::call_once(once, [] {
        static const TempFolder folder;
        setenv("FIREBIRD_LOCK", folder.path().c_str(), 1);
    });
}

// Server databases share one folder. The process id separates test processes, the counter
// separates calls within one process, and the random number avoids a file left by an earlier
// process with the same id.
std::string uniqueName() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return "t-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random()) + ".fdb";
}

// Expects a value that is not null; query() handles nulls itself.
std::string valueText(const db::Value& value, const db::Column& column) {
    char buffer[64];
    switch (value.kind()) {
    case db::Value::Kind::Text:
        return value.text();
    case db::Value::Kind::Integer: {
        if (column.scale >= 0) {
            return std::to_string(value.integer());
        }
        // A negative scale counts the digits after the decimal point. Zeros are added in front
        // until at least one digit stands before the point: -5 with scale -2 becomes "5", then
        // "005", then "-0.05".
        const std::string digits = std::to_string(std::llabs(value.integer()));
        const auto places = static_cast<std::size_t>(-column.scale);
        const std::string padded =
            std::string(places + 1 > digits.size() ? places + 1 - digits.size() : 0, '0') + digits;
        return (value.integer() < 0 ? "-" : "") + padded.substr(0, padded.size() - places) + "." +
               padded.substr(padded.size() - places);
    }
    case db::Value::Kind::Float:
        // Fifteen significant digits give back a short decimal as it was written: 0.1 stays "0.1",
        // where seventeen would show "0.10000000000000001".
        std::snprintf(buffer, sizeof buffer, "%.15g", value.floating());
        return buffer;
    case db::Value::Kind::Timestamp: {
        const text::DateTime t = value.timestamp().toDateTime();
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month,
                      t.day, t.hour, t.minute, t.second);
        std::string result = buffer;
        // The fraction appears only when it is not zero, padded to three digits: 7 milliseconds
        // give ".007".
        if (t.millisecond != 0) {
            std::snprintf(buffer, sizeof buffer, ".%03d", t.millisecond);
            result += buffer;
        }
        return result;
    }
    default:
        return {};
    }
}

// An attachment-level parameter block with the user and password.
db::fb::UniqueXpb credentials(db::fb::Status& status, const std::string& user,
                              const std::string& password) {
    db::fb::UniqueXpb dpb = db::fb::newXpb(status, Firebird::IXpbBuilder::DPB);
    dpb->insertString(&status, isc_dpb_user_name, user.c_str());
    // Embedded mode has an empty password, and the entry is then left out of the block.
    if (!password.empty()) {
        dpb->insertString(&status, isc_dpb_password, password.c_str());
    }
    return dpb;
}

} // namespace

bool serverAvailable() {
    return !environment("PALDRIN_TEST_SERVER").empty() &&
           !environment("PALDRIN_TEST_SERVER_DIR").empty();
}

bool ciRun() {
    // Only the exact text "true" counts; "1" or "TRUE" does not.
    return environment("CI") == "true";
}

std::optional<std::uint16_t> serverPort() {
    const std::string value = environment("PALDRIN_FIREBIRD_PORT");
    // The length and digit checks come before std::stoul, which would throw on letters or on a
    // number too large for it. "0", "70000" and "30a" all give nullopt, just as an unset variable
    // does.
    if (value.empty() || value.size() > 5 ||
        value.find_first_not_of("0123456789") != std::string::npos || std::stoul(value) == 0 ||
        std::stoul(value) > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoul(value));
}

// Throws for a malformed or out-of-range port too, since serverPort() gives nullopt for those as
// well.
std::uint16_t requiredServerPort() {
    const auto port = serverPort();
    if (!port) {
        throw std::runtime_error("a relay needs the server's port, PALDRIN_FIREBIRD_PORT (eval "
                                 "\"$(scripts/firebird-server.sh env)\")");
    }
    return *port;
}

TestDatabase::TestDatabase(Mode mode, std::string schemaVariant, Keys keys) : mode_(mode) {
    if (mode_ == Mode::Embedded) {
        useOwnLockFolder();
        folder_ = std::make_unique<TempFolder>();
        path_ = folder_->path() / "test.fdb";
        connectionString_ = path_.string();
    } else {
        if (!serverAvailable()) {
            throw std::runtime_error("no Firebird server configured");
        }
        // This path is the server's view of its own disk; the server opens the file, not this
        // process.
        path_ = std::filesystem::path(environment("PALDRIN_TEST_SERVER_DIR")) / uniqueName();
        connectionString_ = environment("PALDRIN_TEST_SERVER") + ":" + path_.string();
    }

    db::fb::guarded([&] {
        db::fb::Status status;
        auto dpb = credentials(status, user(), password());
        dpb->insertInt(&status, isc_dpb_page_size, 8192);
        dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
        dpb->insertString(&status, isc_dpb_set_db_charset, "NONE");
        // A test database lives for one test: waiting for the disk at every
        // commit would only slow the tests down.
        dpb->insertInt(&status, isc_dpb_force_write, 0);
        db::fb::Ref<Firebird::IProvider> provider(db::fb::master()->getDispatcher());
        db::fb::Ref<Firebird::IAttachment> attachment(
            provider->createDatabase(&status, connectionString_.c_str(),
                                     dpb->getBufferLength(&status), dpb->getBuffer(&status)));
        // A successful detach already frees the attachment's interface in Firebird, so the Ref
        // must not release it a second time when the block ends.
        attachment->detach(&status);
        attachment.release();
    });
    // The statements run in file order, each committed before the next, so that a later one can
    // refer to a table made earlier.
    for (const std::string& statement : schemaStatements(PALDRIN_SCHEMA_FILE, schemaVariant)) {
        execute(statement);
    }
    if (keys == Keys::None) {
        dropKeys();
    }
}

// Reads all keys into memory first and changes the tables only after the catalogue query has
// ended.
void TestDatabase::dropKeys() {
    struct Key {
        std::string table;
        std::string name;
        std::string columns;
        std::vector<std::string> notNull;
    };
    std::vector<Key> keys;
    // Gives one row for each column of a key. The order keeps the rows of a key together and its
    // columns in key order, which the grouping below relies on. TRIM removes the blanks that pad
    // catalogue names, and the system flag leaves out the engine's own tables.
    for (const auto& row :
         query("SELECT TRIM(C.RDB$RELATION_NAME), TRIM(C.RDB$CONSTRAINT_NAME), "
               "TRIM(S.RDB$FIELD_NAME), F.RDB$NULL_FLAG FROM RDB$RELATION_CONSTRAINTS C "
               "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
               "JOIN RDB$RELATION_FIELDS F ON F.RDB$RELATION_NAME = C.RDB$RELATION_NAME "
               "AND F.RDB$FIELD_NAME = S.RDB$FIELD_NAME "
               "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = C.RDB$RELATION_NAME "
               "WHERE C.RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE') "
               "AND R.RDB$SYSTEM_FLAG = 0 "
               "ORDER BY C.RDB$CONSTRAINT_NAME, S.RDB$FIELD_POSITION")) {
        // A new constraint name starts a new key. Two rows of one key with columns A and B end up
        // as the single list "A, B".
        if (keys.empty() || keys.back().name != row.at(1).value()) {
            keys.push_back({row.at(0).value(), row.at(1).value(), "", {}});
        }
        Key& key = keys.back();
        key.columns += (key.columns.empty() ? "" : ", ") + row.at(2).value();
        // The catalogue holds 1 for a NOT NULL column and usually null for others. Only columns
        // marked 1 are altered later.
        if (row.at(3).value_or("0") == "1") {
            key.notNull.push_back(row.at(2).value());
        }
    }
    for (const Key& key : keys) {
        // The constraint has to go first: Firebird refuses to let a primary key column take nulls.
        // Dropping it also drops its index, so a plain one is created at the end.
        execute("ALTER TABLE " + key.table + " DROP CONSTRAINT " + key.name);
        for (const std::string& column : key.notNull) {
            execute("ALTER TABLE " + key.table + " ALTER " + column + " DROP NOT NULL");
        }
        execute("CREATE INDEX " + key.name + "_IX ON " + key.table + " (" + key.columns + ")");
    }
}

// Defined here because destroying folder_ needs the full TempFolder type. An exception must not
// leave a destructor, so a failed drop is only reported. In embedded mode folder_ is destroyed
// after this body, so the file's folder still exists during the drop.
TestDatabase::~TestDatabase() {
    try {
        db::fb::guarded([&] {
            db::fb::Status status;
            auto dpb = credentials(status, user(), password());
            db::fb::Ref<Firebird::IProvider> provider(db::fb::master()->getDispatcher());
            db::fb::Ref<Firebird::IAttachment> attachment(
                provider->attachDatabase(&status, connectionString_.c_str(),
                                         dpb->getBufferLength(&status), dpb->getBuffer(&status)));
            attachment->dropDatabase(&status);
            // As with detach, a successful drop has already freed the interface.
            attachment.release();
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "could not drop test database %s: %s\n", connectionString_.c_str(),
                     e.what());
    }
}

// ISC_USER counts only in server mode; embedded mode uses SYSDBA whatever the environment says.
std::string TestDatabase::user() const {
    const std::string user = environment("ISC_USER");
    return mode_ == Mode::Server && !user.empty() ? user : "SYSDBA";
}

std::string TestDatabase::password() const {
    return mode_ == Mode::Server ? environment("ISC_PASSWORD") : std::string();
}

void TestDatabase::connect(db::Connection& connection) const {
    // The parameters have to be in place before open() is called.
    connection.params()["Database"] = connectionString_;
    connection.params()["User_Name"] = user();
    connection.params()["Password"] = password();
    connection.open();
}

void TestDatabase::execute(const std::string& sql) {
    db::Connection connection;
    connect(connection);
    db::Statement(connection).execute(sql);
}

std::vector<std::vector<std::optional<std::string>>> TestDatabase::query(const std::string& sql) {
    db::Connection connection;
    connect(connection);
    const db::ResultSet result = db::Statement(connection).fetchAll(sql);
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (const auto& row : result.rows) {
        auto& out = rows.emplace_back();
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Nulls are kept apart here because valueText() can return an empty string, which
            // would look the same as empty text.
            if (row[i].isNull()) {
                out.emplace_back(std::nullopt);
            } else {
                out.emplace_back(valueText(row[i], result.columns[i]));
            }
        }
    }
    return rows;
}

} // namespace testsupport
