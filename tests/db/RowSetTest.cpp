/*
 * Runs the row set and the header look-ups against a real database, fresh for each test, and
 * checks what they read, count, refuse and store. Starting rows mostly go in through direct SQL,
 * past the row set, so that reading is tested apart from writing. The tests then work through
 * dm.cdsDados, which header look-ups also fill, so a new look-up or openContent replaces the rows
 * before it. Changes stay in the row set until applyUpdates sends them, and a result of 0 means
 * that no row failed.
 */
#include "DbTestSupport.h"

#include <string>
#include <vector>

namespace {

using dbtest::DataModuleTest;
using dbtest::KeylessDataModuleTest;

TEST_F(DataModuleTest, LargestIdentifierOfAnEmptyRepositoryReadsAsZero) {
    EXPECT_EQ(repository.largestIdentifier(), 0);
    // Inserted behind the repository's back: the second call must ask the server again, not repeat
    // its first answer.
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (41, 'X')");
    EXPECT_EQ(repository.largestIdentifier(), 41);
}

// The look-up a file is decided on, and the stored headers read for a whole
// run, find the same header for every key.
TEST_F(DataModuleTest, HeaderLookUpComparesTheBoundKeyAsTheServerDoes) {
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES "
                     "(1, 'C:\\APP\\O''BRIEN.EXE', '2024-01-02 03:04:05')");
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (2, 'C:\\APP\\TRAIL')");
    // A hex escape takes in every hex digit that follows it; the T and the dot end these two at E9
    // and C9.
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (3, 'C:\\APP\\\xe9T\xc9.TXT')");
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (4, 'C:\\APP\\min.txt')");
    // This null key must stay unfound, even by the empty key among the cases.
    database.execute("INSERT INTO REPOSITORIO (ID) VALUES (5)");
    // 907 bytes. The cases cut from it, at 300 bytes and at 899 plus an M, share its first 250
    // bytes, so a comparison of just the start of the key would wrongly find row 6.
    const std::string longKey = "C:\\APP\\" + std::string(900, 'N');
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (6, '" + longKey + "')");
    struct Case {
        std::string key;
        int expectedId; // 0: not found
    };
    const Case cases[] = {
        {"C:\\APP\\O'BRIEN.EXE", 1},
        {"C:\\APP\\TRAIL   ", 2},      // the server ignores trailing blanks
        {"C:\\APP\\\xe9T\xc9.TXT", 3}, // bytes compared as stored
        {"C:\\APP\\\xc9T\xc9.TXT", 0}, // no case folding beyond a to z
        {"C:\\APP\\MIN.TXT", 0},       // nor of what another program stored
        {"C:\\APP\\min.txt", 4},
        {"C:\\APP\\%", 0}, // no pattern matching
        {"C:\\APP\\TRAIL_", 0},
        {"C:\\APP\\TRAI", 0},
        {std::string(5000, 'A'), 0}, // longer than any index key: no row, no error
        {"C:\\APP\\TRAIL" + std::string(3000, ' '), 2},
        {"C:\\APP\\TRAIL" + std::string(3000, ' ') + "x", 0},
        {longKey, 6}, // longer than an index key, within the column
        {longKey + "  ", 6},
        {longKey.substr(0, 300), 0},
        {longKey.substr(0, 899) + "M", 0},
        {"' OR ''='", 0},
        {"", 0}, // not even the header without a key
    };
    // All stored keys lie under C:\APP\, so the full set and the folder's set must answer alike;
    // the blanks after the folder must not matter.
    const StoredHeaders everything = repository.readStoredHeaders("");
    const StoredHeaders folder = repository.readStoredHeaders("C:\\APP\\   ");
    for (const Case& c : cases) {
        // Keys run to 5000 bytes; 40 are enough to name the case in a failure.
        const std::string shown = c.key.substr(0, 40);
        // The look-up leaves its result in dm.cdsDados, where eof at once means that no header was
        // found.
        ASSERT_NO_THROW(repository.lookUpHeader(c.key)) << shown;
        if (c.expectedId == 0) {
            EXPECT_TRUE(dm.cdsDados.eof()) << shown;
        } else {
            ASSERT_FALSE(dm.cdsDados.eof()) << shown;
            EXPECT_EQ(dm.cdsDados.fieldByName("ID").asInteger(), c.expectedId) << shown;
        }
        for (const StoredHeaders* headers : {&everything, &folder}) {
            const auto found = headers->find(c.key);
            // 0 can stand for not found because no stored header has that ID.
            EXPECT_EQ(found ? found->id : 0, c.expectedId) << shown;
        }
    }
    EXPECT_EQ(everything.find("C:\\APP\\O'BRIEN.EXE")->stamp, "20240102030405");
    // Row 2 was stored without DATA_HORA, which reads as the zero date, 1899-12-30 at midnight.
    EXPECT_EQ(everything.find("C:\\APP\\TRAIL")->stamp, "18991230000000") << "null stamp";
    // One prepared statement served every look-up.
    EXPECT_LE(dm.conexao.preparedStatements(), 3u);
}

// Where keys do not keep the stored headers apart, the run's headers leave
// the decision to the look-up.
TEST_F(KeylessDataModuleTest, StoredHeadersFindNoKeyStoredTwice) {
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (1, 'DUPLO')");
    // Differs from row 1 by trailing blanks alone, which the comparison ignores, so both rows hold
    // the same key.
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (2, 'DUPLO  ')");
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (3, 'UNICO')");
    const StoredHeaders headers = repository.readStoredHeaders("");
    // Neither ID 1 nor ID 2 may be picked: an ambiguous key comes back empty, like one that is not
    // stored.
    EXPECT_FALSE(headers.find("DUPLO").has_value());
    ASSERT_TRUE(headers.find("UNICO").has_value());
    EXPECT_EQ(headers.find("UNICO")->id, 3);
}

// Rows put in order here come as the server's ORDER BY would give them: nulls
// first, then ascending, equal numbers in the order fetched.
TEST_F(KeylessDataModuleTest, SortingByAnIntegerColumnOrdersAsTheServerDoes) {
    // Stored out of order, with 2 twice: b1 must still come before b2 after sorting. The row
    // inserted next has no SEQUENCIA and must come first.
    store(1, {{3, "c"}, {1, "a"}, {2, "b1"}, {2, "b2"}});
    database.execute("INSERT INTO REPOSITORIO_DADOS (ID, DADOS) VALUES (1, 'nulo')");
    auto& rows = dm.cdsDados;
    rows.setCommandText("SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS WHERE ID=1");
    rows.open();
    // Leaves the first row, so that bof below can be true only if sorting moved back to it.
    rows.last();
    // The column is stored as SEQUENCIA; its name is found whatever the case.
    ASSERT_TRUE(rows.sortByInteger("sequencia"));
    EXPECT_TRUE(rows.bof()) << "the first row is current";
    std::vector<std::string> order;
    for (; !rows.eof(); rows.next()) {
        order.push_back(rows.fieldByName("DADOS").asString());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"nulo", "a", "b1", "b2", "c"}));

    // A column of the wrong type gives false, while a name that is not in the result throws.
    EXPECT_FALSE(rows.sortByInteger("DADOS")) << "a text column is no integer column";
    rows.first();
    EXPECT_EQ(rows.fieldByName("DADOS").asString(), "nulo") << "the order is left as it was";
    EXPECT_THROW(rows.sortByInteger("NENHUMA"), db::Error);

    // A posted change that is not yet applied is enough to make sorting throw; the same call
    // succeeded above with nothing pending.
    rows.edit();
    rows.fieldByName("DADOS").setString("mudado");
    rows.post();
    EXPECT_THROW(rows.sortByInteger("SEQUENCIA"), db::Error) << "a change not applied";
}

// Forgetting the rows discards what was not applied, as closing does, and
// what is appended afterwards is inserted on the same statement.
TEST_F(DataModuleTest, ForgottenRowsLeaveTheRowSetOpenForAppending) {
    store(1, {{1, "a"}, {2, "b"}});
    openContent(1);
    auto& rows = dm.cdsDados;
    // This posted change to row 1 is what forgetting has to drop.
    rows.edit();
    rows.fieldByName("DADOS").setString("nunca");
    rows.post();
    rows.forgetRows();
    EXPECT_TRUE(rows.active());
    EXPECT_TRUE(rows.eof());
    // Both flags set and a count of 0, just as for a query that found nothing.
    EXPECT_TRUE(rows.bof());
    EXPECT_EQ(rows.recordCount(), 0);
    rows.append();
    rows.fieldByName("ID").setInteger(1);
    // Rows 1 and 2 are gone from the row set but still in the table, so the new line takes the
    // next free number.
    rows.fieldByName("SEQUENCIA").setInteger(3);
    rows.fieldByName("DADOS").setString("c");
    rows.post();
    EXPECT_EQ(rows.pendingChanges().insertions, 1);
    // The edit to "nunca" must not be counted any more, or applying would send it along with the
    // insertion.
    EXPECT_EQ(rows.pendingChanges().modifications, 0);
    EXPECT_EQ(rows.applyUpdates(0), 0);
    openContent(1);
    std::vector<std::string> stored;
    for (; !rows.eof(); rows.next()) {
        stored.push_back(rows.fieldByName("DADOS").asString());
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DataModuleTest, FlagsAndRecordNumberFollowTheMoves) {
    store(1, {{1, "a"}, {2, "b"}, {3, "c"}});
    openContent(1);
    struct Step {
        const char* move;
        bool eof;
        bool bof;
        // Counted from 1; 0 when there are no rows.
        int recNo;
        int count;
    };
    // The third next runs past row 3: eof is set but recNo stays 3. Removing there takes out row 3
    // and leaves recNo 2 with eof still set. Once the last row goes, both flags are set and recNo
    // is 0. An append clears both flags.
    const Step steps[] = {
        {"open", false, true, 1, 3},    {"next", false, false, 2, 3},
        {"next", false, false, 3, 3},   {"next", true, false, 3, 3},
        {"remove", true, false, 2, 2},  {"append", false, false, 3, 3},
        {"last", true, false, 3, 3},    {"remove", true, false, 2, 2},
        {"remove", true, false, 1, 1},  {"remove", true, true, 0, 0},
        {"append", false, false, 1, 1}, {"next", true, false, 1, 1},
    };
    for (const Step& step : steps) {
        const std::string move = step.move;
        if (move == "next") {
            dm.cdsDados.next();
        } else if (move == "last") {
            dm.cdsDados.last();
        } else if (move == "remove") {
            dm.cdsDados.remove();
        } else if (move == "append") {
            // The loop does not post the new row; the move that follows must keep it, which is why
            // the count stays 3 after "last" and 1 after the final "next".
            dm.cdsDados.append();
            dm.cdsDados.fieldByName("ID").setInteger(1);
            // The number may repeat between appends, since nothing in this test is applied.
            dm.cdsDados.fieldByName("SEQUENCIA").setInteger(9);
        }
        EXPECT_EQ(dm.cdsDados.eof(), step.eof) << "after " << move << " at " << step.recNo;
        EXPECT_EQ(dm.cdsDados.bof(), step.bof) << "after " << move << " at " << step.recNo;
        EXPECT_EQ(dm.cdsDados.recNo(), step.recNo) << "after " << move;
        EXPECT_EQ(dm.cdsDados.recordCount(), step.count) << "after " << move;
    }
}

TEST_F(DataModuleTest, EmptyResultHasBothFlagsSet) {
    openContent(99);
    EXPECT_TRUE(dm.cdsDados.eof());
    EXPECT_TRUE(dm.cdsDados.bof());
    EXPECT_EQ(dm.cdsDados.recNo(), 0);
    // Editing needs a current row, and an empty result has none.
    EXPECT_THROW(dm.cdsDados.edit(), db::Error);
}

TEST_F(KeylessDataModuleTest, FieldsReadNullsAsZeroAndTheZeroDate) {
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES "
                     "(NULL, NULL, NULL)");
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES "
                     "(7, 'K', '2024-02-29 23:59:58')");
    // The row of nulls must come first, as the checks start on it.
    dm.cdsDados.setCommandText("SELECT * FROM REPOSITORIO ORDER BY ID NULLS FIRST");
    dm.cdsDados.open();

    // The two references are kept across next() below and must then show the second row's values:
    // a field follows the current row. Names match in any case here too.
    db::Field& id = dm.cdsDados.fieldByName("id");
    db::Field& stamp = dm.cdsDados.fieldByName("Data_Hora");
    EXPECT_TRUE(id.isNull());
    EXPECT_EQ(id.asInteger(), 0);
    EXPECT_EQ(stamp.asDateTime(), (text::DateTime{1899, 12, 30, 0, 0, 0, 0}));
    EXPECT_EQ(dm.cdsDados.fieldByName("ARQUIVO").asString(), "");

    dm.cdsDados.next();
    EXPECT_EQ(id.asInteger(), 7);
    EXPECT_EQ(stamp.asDateTime(), (text::DateTime{2024, 2, 29, 23, 59, 58, 0}));
    EXPECT_THROW(dm.cdsDados.fieldByName("MISSING"), db::Error);
    // No edit() or append() came before, so setting the value must throw.
    EXPECT_THROW(id.setInteger(8), db::Error) << "setting needs the row in editing";
}

TEST_F(DataModuleTest, OpeningAMissingTableRaisesTheServersTextAndStaysClosed) {
    dm.cdsDados.setCommandText("SELECT * FROM REPOSITORIO_INEXISTENTE");
    // Caught by hand rather than with EXPECT_THROW, since the error's text and codes are checked
    // too.
    try {
        dm.cdsDados.open();
        FAIL() << "opened";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("REPOSITORIO_INEXISTENTE"), std::string::npos)
            << e.what();
        EXPECT_FALSE(e.codes().empty());
    }
    EXPECT_FALSE(dm.cdsDados.active());
}

TEST_F(DataModuleTest, EveryByteButZeroRoundTripsUnchanged) {
    std::string line;
    // Starts at 1 to leave out the zero byte; with the closing x the line is 256 bytes long.
    for (int c = 1; c < 256; ++c) {
        line += static_cast<char>(c);
    }
    line += 'x'; // trailing blanks would be removed
    openContent(1);
    dm.cdsDados.append();
    dm.cdsDados.fieldByName("ID").setInteger(1);
    dm.cdsDados.fieldByName("SEQUENCIA").setInteger(1);
    dm.cdsDados.fieldByName("DADOS").setString(line);
    // The row was not posted: applyUpdates must take in the row still being edited, or the
    // reopened set would be empty.
    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);

    openContent(1);
    EXPECT_EQ(dm.cdsDados.fieldByName("DADOS").asString(), line);
}

TEST_F(DataModuleTest, ClosingDiscardsChangesNotApplied) {
    openContent(1);
    dm.cdsDados.append();
    dm.cdsDados.fieldByName("ID").setInteger(1);
    dm.cdsDados.fieldByName("SEQUENCIA").setInteger(1);
    dm.cdsDados.post();
    dm.cdsDados.close();
    dm.cdsDados.open();
    // Gives 0 with nothing to send as well as after a successful insertion, so the direct query
    // below is what shows that the row was dropped.
    EXPECT_EQ(dm.cdsDados.applyUpdates(0), 0);
    EXPECT_TRUE(database.query("SELECT * FROM REPOSITORIO_DADOS").empty());
}

} // namespace
