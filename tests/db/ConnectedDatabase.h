#pragma once

// A fresh test database and a connection of the database layer to it,
// without the data module.

#include "TestDatabase.h"
#include "db/Connection.h"

namespace dbtest {

inline void connectTo(db::Connection& connection, const testsupport::TestDatabase& database) {
    connection.params()["DataBase"] = database.connectionString();
    connection.params()["User_Name"] = database.user();
    connection.params()["Password"] = database.password();
    connection.open();
}

struct ConnectedDatabase {
    explicit ConnectedDatabase(
        testsupport::TestDatabase::Mode mode = testsupport::TestDatabase::Mode::Embedded)
        : database(mode) {
        connectTo(connection, database);
    }

    testsupport::TestDatabase database;
    db::Connection connection;
};

} // namespace dbtest
