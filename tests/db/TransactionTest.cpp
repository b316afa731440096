// A transaction handed out by the session ends with its owner: rolled back
// unless committed, whatever way the owner goes.

#include "ConnectedDatabase.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Session.h"
#include "db/Statement.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TransactionTest : public ::testing::Test, protected dbtest::ConnectedDatabase {
protected:
    // Inserts header row `id` inside `transaction`, outside the session's
    // own statements.
    void insertIn(const db::Transaction& transaction, int id) {
        // The id goes into both the key and the file name, so 2 gives the row (2, 'F2').
        const std::string sql = "INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES (" +
                                std::to_string(id) + ", 'F" + std::to_string(id) +
                                "', '2024-01-01')";
        // `guarded` turns a failure of the client library into a `db::Error`, which the read-only
        // test relies on.
        db::fb::guarded([&] {
            db::fb::Status status;
            // Calling the attachment directly lets the INSERT run in the transaction passed in.
            // The 3 is the SQL dialect, and the null pointers stand for no input or output
            // message.
            connection.session().attachment()->execute(
                &status, transaction.get(), static_cast<unsigned>(sql.size()), sql.c_str(), 3,
                nullptr, nullptr, nullptr, nullptr);
        });
    }

    // Counted through the test database's own access, not through `connection`, so that
    // uncommitted rows don't show.
    std::size_t headers() { return database.query("SELECT ID FROM REPOSITORIO").size(); }
};

TEST_F(TransactionTest, OneThatGoesUncommittedIsRolledBack) {
    {
        // `true` asks for a transaction that may write; the read-only test passes `false`. The
        // enclosing block ends its life without a commit.
        db::Transaction transaction = connection.session().begin(true);
        ASSERT_TRUE(transaction.active());
        insertIn(transaction, 1);
    }
    EXPECT_EQ(headers(), 0u);

    db::Transaction transaction = connection.session().begin(true);
    insertIn(transaction, 2);
    transaction.commit();
    EXPECT_FALSE(transaction.active());
    EXPECT_EQ(transaction.get(), nullptr);
    EXPECT_EQ(headers(), 1u);
    // Once ended, a transaction refuses to be ended again instead of ignoring the call.
    EXPECT_THROW(transaction.commit(), db::Error);
    EXPECT_THROW(transaction.rollback(), db::Error);
}

// Row 1 belongs to the transaction that `moved` holds when `second` is assigned to it. That
// assignment must roll row 1 back before taking over, so the commit stores row 2 alone.
TEST_F(TransactionTest, MovingHandsItOverAndAssigningRollsBackTheOneHeld) {
    db::Transaction first = connection.session().begin(true);
    insertIn(first, 1);
    db::Transaction moved = std::move(first);
    // Reading the moved-from object is intended: it must be left inactive, or two owners would end
    // one transaction.
    EXPECT_FALSE(first.active());
    ASSERT_TRUE(moved.active());

    db::Transaction second = connection.session().begin(true);
    insertIn(second, 2);
    moved = std::move(second);
    moved.commit();
    EXPECT_EQ(database.query("SELECT ID FROM REPOSITORIO"),
              (std::vector<std::vector<std::optional<std::string>>>{{"2"}}));
}

TEST_F(TransactionTest, ReadOnlyOneRefusesWrites) {
    db::Transaction transaction = connection.session().begin(false);
    EXPECT_THROW(insertIn(transaction, 1), db::Error);
    // The refused write doesn't end the transaction. It still has to be rolled back, and the call
    // would throw if it were no longer active.
    transaction.rollback();
    EXPECT_FALSE(transaction.active());
}

// The connection's explicit transaction is the session's own: closing the
// connection rolls it back, and the statements outside it commit at once.
TEST_F(TransactionTest, TheExplicitOneEndsWithTheConnection) {
    db::Statement statement(connection);
    connection.startTransaction();
    // The refused second start leaves the first transaction in place, so the INSERT below still
    // runs inside it and the count stays at 1.
    EXPECT_THROW(connection.startTransaction(), db::Error);
    statement.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES (1, 'A', "
                      "'2024-01-01')");
    EXPECT_EQ(connection.activeTransactions(), 1);
    connection.close();
    EXPECT_EQ(connection.activeTransactions(), 0);
    EXPECT_EQ(headers(), 0u);

    // The same connection is opened again, and the Statement made before the close goes on working
    // with it.
    dbtest::connectTo(connection, database);
    statement.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES (2, 'B', "
                      "'2024-01-01')");
    EXPECT_EQ(headers(), 1u) << "a short transaction, committed";
    // The short transaction has already ended and no explicit one was started since reopening, so
    // there is nothing to commit or roll back.
    EXPECT_THROW(connection.commit(), db::Error);
    EXPECT_THROW(connection.rollback(), db::Error);
}

} // namespace
