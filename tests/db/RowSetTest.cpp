#include "DbTestSupport.h"

#include <string>

namespace {

using dbtest::DataModuleTest;
using dbtest::KeylessDataModuleTest;

TEST_F(DataModuleTest, LargestIdentifierOfAnEmptyRepositoryReadsAsZero) {
    dm.cds.close();
    dm.cds.setCommandText("SELECT MAX(ID) FROM REPOSITORIO");
    dm.cds.open();
    EXPECT_TRUE(dm.cds.field(0).isNull());
    EXPECT_EQ(dm.cds.field(0).asInteger() + 1, 1);

    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (41, 'X')");
    dm.cds.close();
    dm.cds.open();
    EXPECT_EQ(dm.cds.field(0).asInteger(), 41);
}

TEST_F(DataModuleTest, HeaderLookUpComparesTheBoundKeyAsTheServerDoes) {
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (1, 'C:\\APP\\O''BRIEN.EXE')");
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (2, 'C:\\APP\\TRAIL')");
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (3, 'C:\\APP\\\xe9T\xc9.TXT')");
    struct Case {
        std::string key;
        int expectedId; // 0: not found
    };
    const Case cases[] = {
        {"C:\\APP\\O'BRIEN.EXE", 1},
        {"C:\\APP\\TRAIL   ", 2},      // the server ignores trailing blanks
        {"C:\\APP\\\xe9T\xc9.TXT", 3}, // bytes compared as stored
        {"C:\\APP\\\xc9T\xc9.TXT", 0}, // no case folding beyond a to z
        {"C:\\APP\\%", 0},             // no pattern matching
        {std::string(5000, 'A'), 0},   // longer than any index key: no row, no error
        {"C:\\APP\\TRAIL" + std::string(3000, ' '), 2},
        {"' OR ''='", 0},
    };
    for (const Case& c : cases) {
        ASSERT_NO_THROW(dbtest::lookUp(dm.cdsDados, c.key)) << c.key.substr(0, 40);
        if (c.expectedId == 0) {
            EXPECT_TRUE(dm.cdsDados.eof()) << c.key.substr(0, 40);
        } else {
            ASSERT_FALSE(dm.cdsDados.eof()) << c.key;
            EXPECT_EQ(dm.cdsDados.fieldByName("ID").asInteger(), c.expectedId) << c.key;
        }
    }
    // One prepared statement served every look-up.
    EXPECT_LE(dm.conexao.preparedStatements(), 2u);
}

TEST_F(DataModuleTest, FlagsAndRecordNumberFollowTheMoves) {
    store(1, {{1, "a"}, {2, "b"}, {3, "c"}});
    openContent(1);
    struct Step {
        const char* move;
        bool eof;
        bool bof;
        int recNo;
        int count;
    };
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
        if (move == "next")
            dm.cdsDados.next();
        else if (move == "last")
            dm.cdsDados.last();
        else if (move == "remove")
            dm.cdsDados.remove();
        else if (move == "append") {
            dm.cdsDados.append();
            dm.cdsDados.fieldByName("ID").setInteger(1);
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
    EXPECT_THROW(dm.cdsDados.edit(), db::Error);
}

TEST_F(KeylessDataModuleTest, FieldsReadNullsAsZeroAndTheZeroDate) {
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES "
                     "(NULL, NULL, NULL)");
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES "
                     "(7, 'K', '2024-02-29 23:59:58')");
    dm.cdsDados.setCommandText("SELECT * FROM REPOSITORIO ORDER BY ID NULLS FIRST");
    dm.cdsDados.open();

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
    EXPECT_THROW(id.setInteger(8), db::Error) << "setting needs the row in editing";
}

TEST_F(DataModuleTest, OpeningAMissingTableRaisesTheServersTextAndStaysClosed) {
    dm.cdsDados.setCommandText("SELECT * FROM REPOSITORIO_INEXISTENTE");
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
    for (int c = 1; c < 256; ++c)
        line += static_cast<char>(c);
    line += 'x'; // trailing blanks would be removed
    openContent(1);
    dm.cdsDados.append();
    dm.cdsDados.fieldByName("ID").setInteger(1);
    dm.cdsDados.fieldByName("SEQUENCIA").setInteger(1);
    dm.cdsDados.fieldByName("DADOS").setString(line);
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
    EXPECT_EQ(dm.cdsDados.applyUpdates(0), 0);
    EXPECT_TRUE(database.query("SELECT * FROM REPOSITORIO_DADOS").empty());
}

} // namespace
