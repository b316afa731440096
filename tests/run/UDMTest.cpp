/*
 * Exercises the data module's transaction calls and time limits, mostly against a real test
 * database. The fixture's dm does the work, while database looks at the result through a
 * connection of its own, so it still answers after dm.conexao is closed. Starting, confirming and
 * undoing a transaction report failure through a status code, and activeTransactions() shows
 * whether one is still open.
 */
#include "DbTestSupport.h"

#include <chrono>
#include <string>

namespace {

using dbtest::DataModuleTest;
using dbtest::Rows;

// Runs on the module's own connection, so the row belongs to the transaction the test has started
// and stays or goes with it.
void insertHeader(TDM& dm, int id) {
    db::Statement(dm.conexao)
        .execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (?, ?)", {id, std::string("F")});
}

TEST_F(DataModuleTest, StartingWhileActiveKeepsTheTransactionThatWasActive) {
    ASSERT_EQ(dm.IniciaTransacao(50), kStatusOk);
    insertHeader(dm, 1);
    // The second start neither nests nor restarts. The count stays at 1, and the single
    // confirmation below commits the row inserted before it.
    ASSERT_EQ(dm.IniciaTransacao(50), kStatusOk);
    EXPECT_EQ(dm.conexao.activeTransactions(), 1);
    ASSERT_EQ(dm.ConfirmaTransacao(50), kStatusOk);
    EXPECT_EQ(dm.conexao.activeTransactions(), 0);
    EXPECT_EQ(database.query("SELECT ID FROM REPOSITORIO"), (Rows{{"1"}}));
}

TEST_F(DataModuleTest, EndingWithoutATransactionSucceedsAndSendsNothing) {
    // Ending with nothing active returns kStatusOk and leaves the connection open, so a caller
    // need not check first whether a transaction exists.
    EXPECT_EQ(dm.ConfirmaTransacao(50), kStatusOk);
    EXPECT_EQ(dm.DesfazTransacao(50), kStatusOk);
    EXPECT_EQ(dm.conexao.activeTransactions(), 0);
    EXPECT_TRUE(dm.conexao.connected());
}

TEST_F(DataModuleTest, RollbackAndCloseDiscardTheWork) {
    ASSERT_EQ(dm.IniciaTransacao(50), kStatusOk);
    insertHeader(dm, 1);
    ASSERT_EQ(dm.DesfazTransacao(50), kStatusOk);
    ASSERT_EQ(dm.IniciaTransacao(50), kStatusOk);
    insertHeader(dm, 2);
    dm.conexao.close(); // never commits
    EXPECT_EQ(dm.conexao.activeTransactions(), 0);
    // One query covers both ways out: row 1 was undone by the rollback, and row 2 was still
    // pending when the connection closed.
    EXPECT_TRUE(database.query("SELECT ID FROM REPOSITORIO").empty());
}

TEST_F(DataModuleTest, StartingOnAClosedConnectionOpensItFirst) {
    dm.conexao.close();
    ASSERT_EQ(dm.IniciaTransacao(50), kStatusOk);
    EXPECT_TRUE(dm.conexao.connected());
    EXPECT_EQ(dm.conexao.activeTransactions(), 1);

    dm.conexao.close();
    // Changed while the connection is closed, so the next start has to open a file that does not
    // exist. The failure comes back as a status, not as an exception, and the connection stays
    // closed.
    dm.conexao.params()["DataBase"] = database.connectionString() + ".inexistente";
    EXPECT_EQ(dm.IniciaTransacao(50), kStatusUnexpected);
    EXPECT_FALSE(dm.conexao.connected());
}

TEST_F(DataModuleTest, RefusedCommitKeepsTheTransactionCounted) {
    // The trigger refuses a commit only when RECUSAR is '1' in the committing transaction's own
    // context, so other commits pass as usual.
    database.execute("CREATE EXCEPTION COMMIT_RECUSADO 'commit recusado'");
    database.execute("CREATE TRIGGER RECUSA_COMMIT ON TRANSACTION COMMIT AS BEGIN "
                     "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'RECUSAR') = '1') THEN "
                     "EXCEPTION COMMIT_RECUSADO; END");
    dm.conexao.close();
    dm.conexao.open(); // the trigger applies to attachments made after it

    ASSERT_EQ(dm.IniciaTransacao(50), kStatusOk);
    insertHeader(dm, 1);
    // The context variable lives only as long as this transaction, so the refusal marks this one
    // alone.
    db::Statement(dm.conexao)
        .fetchAll("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'RECUSAR', '1') FROM RDB$DATABASE");
    EXPECT_EQ(dm.ConfirmaTransacao(50), kStatusUnexpected);
    // A refused commit does not end the transaction. It stays counted until the rollback below
    // ends it and drops the row.
    EXPECT_EQ(dm.conexao.activeTransactions(), 1);
    EXPECT_EQ(dm.DesfazTransacao(50), kStatusOk);
    EXPECT_EQ(dm.conexao.activeTransactions(), 0);
    EXPECT_TRUE(database.query("SELECT ID FROM REPOSITORIO").empty());
}

TEST(CheckStatusTest, FailureStatusBecomesAnErrorWithTheCode) {
    EXPECT_NO_THROW(checkStatus(kStatusOk));
    try {
        checkStatus(kStatusUnexpected);
        FAIL() << "no error";
    } catch (const db::StatusError& e) {
        EXPECT_STREQ(e.what(), "OLE error 8000FFFF");
        // The cast compares the bits, whatever the signedness of the status type; as a signed
        // 32-bit number this code is negative.
        EXPECT_EQ(static_cast<std::uint32_t>(e.status()), 0x8000FFFFu);
    }
}

// How long the server may stay silent: a minute past the lock time-out unless
// set, so that a wait for another publisher always ends as a lock time-out
// first; the same bound for the connection's watch and the library's connect
// time-out, and 0 for none.
TEST(UDMBoundsTest, TheServersSilenceIsBoundedBeyondTheLockTimeout) {
    // The watch's bound and the library's connect time-out, in seconds.
    const auto boundOf = [](TDM& dm) {
        // Joins both settings in one text, so each comparison also shows that they moved together.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(dm.conexao.callWatch().timeout());
        return std::to_string(seconds.count()) + " s, connect " +
               dm.conexao.params().get("ConnectTimeout");
    };
    {
        TDM dm;
        EXPECT_EQ(dm.lockTimeout(), 60);
        EXPECT_EQ(dm.serverTimeout(), 120);
        EXPECT_EQ(boundOf(dm), "120 s, connect 120");
        dm.setLockTimeout(5);
        EXPECT_EQ(dm.conexao.params().get("LockTimeout"), "5");
        // Until a server time-out is set, the bound is the lock time-out plus 60 seconds: 5 + 60 =
        // 65.
        EXPECT_EQ(boundOf(dm), "65 s, connect 65");
        // Set, the bound no longer follows the lock time-out.
        dm.setServerTimeout(3);
        // Were the bound still following, this would give 90; the explicit 3 stays.
        dm.setLockTimeout(30);
        EXPECT_EQ(boundOf(dm), "3 s, connect 3");
        dm.setServerTimeout(0);
        // With 0 the connect parameter is left empty instead of holding "0".
        EXPECT_EQ(boundOf(dm), "0 s, connect ");
    }
}

TEST_F(DataModuleTest, ReadsOutsideTheTransactionSeeOnlyCommittedRows) {
    testsupport::TestDatabase& db = database;
    TDM other;
    // The second module needs its own connection, because its uncommitted row must come from
    // another transaction than the one that reads.
    dbtest::connect(other, db);
    ASSERT_EQ(other.IniciaTransacao(50), kStatusOk);
    insertHeader(other, 3);

    // Row 3 exists but is not committed, so the read finds no row and returns 0.
    EXPECT_EQ(repository.largestIdentifier(), 0);
    EXPECT_EQ(dm.conexao.activeTransactions(), 0) << "the read's own transaction has ended";

    ASSERT_EQ(other.ConfirmaTransacao(50), kStatusOk);
    EXPECT_EQ(repository.largestIdentifier(), 3);
    other.conexao.close();
}

} // namespace
