// A session whose attachment the server ends: the loss is noted by the call
// that meets it, every later call fails at once with its reason, and the
// transactions still held end without waiting on the server.

#include "db/Session.h"
#include "ConnectedDatabase.h"
#include "RequireServer.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Statement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

using testsupport::TestDatabase;

const std::string kInsert =
    "INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES (1, 'A', '2024-01-01')";

std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const db::Error& error) {
        return error.what();
    }
    ADD_FAILURE() << "the call succeeded";
    return {};
}

// Whether the call that meets the loss runs in the explicit transaction or
// in a short one of its own.
class SessionLostTest : public ::testing::TestWithParam<bool> {};

TEST_P(SessionLostTest, EveryCallAfterTheLossFailsAtOnceWithItsReason) {
    PALDRIN_REQUIRE_SERVER();
    const bool inExplicit = GetParam();
    dbtest::ConnectedDatabase server(TestDatabase::Mode::Server);
    testsupport::TestDatabase& database = server.database;
    db::Connection& connection = server.connection;
    db::Statement statement(connection);
    if (inExplicit) {
        connection.startTransaction();
        statement.execute(kInsert);
    }
    db::Transaction held = connection.session().begin(true);

    // The server ends every other attachment to the database.
    database.execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");

    std::string reason;
    try {
        statement.fetchAll("SELECT ID FROM REPOSITORIO");
        ADD_FAILURE() << "the fetch succeeded";
    } catch (const db::Error& error) {
        reason = error.what();
        EXPECT_TRUE(db::endsAttachment(error)) << reason;
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { statement.execute(kInsert); }), reason);
    EXPECT_EQ(failureOf([&] { held.commit(); }), reason);
    EXPECT_TRUE(held.active()) << "a refused commit leaves it active";
    if (inExplicit) {
        EXPECT_EQ(failureOf([&] { connection.commit(); }), reason);
        EXPECT_EQ(connection.activeTransactions(), 1);
    }
    held = db::Transaction();
    connection.close();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60))
        << "nothing waited on the lost attachment";
    EXPECT_EQ(connection.activeTransactions(), 0);
    EXPECT_TRUE(database.query("SELECT ID FROM REPOSITORIO").empty());
}

INSTANTIATE_TEST_SUITE_P(Transactions, SessionLostTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Explicit" : "Short");
});

} // namespace
