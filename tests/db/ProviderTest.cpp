/*
 * Runs edits of header and content rows against a real test database, from the row set to the
 * stored result. A test stores rows, opens cdsDados on them and edits it; pendingStatements then
 * shows the texts and values that the edits amount to, applyUpdates sends them and returns the
 * number of failures, and a query through the test database checks what was stored. The row set
 * serves the header and the content in turn, so the changes of one are applied before the other is
 * opened. Further tests cover refused values, rows changed or duplicated behind the row set, and
 * the reuse of prepared statements.
 */
#include "DbTestSupport.h"

#include <string>

namespace {

using dbtest::DataModuleTest;
using dbtest::KeylessDataModuleTest;
using dbtest::Rows;
using testsupport::TestDatabase;

// The text for a content row whose three columns were all assigned; the values are bound, so rows
// with different lines share it.
const std::string kInsertContent =
    R"(insert into "REPOSITORIO_DADOS" ("ID", "SEQUENCIA", "DADOS") values (?, ?, ?))";

// Lets a list of mixed values stand inside a test macro: the parentheses of the call keep the
// preprocessor from splitting it at the commas, and its result type tells the compiler what the
// braces build.
std::vector<db::Value> params(std::initializer_list<db::Value> values) {
    return values;
}

TEST_F(DataModuleTest, NewFileInsertsItsHeaderAndOneRowPerLine) {
    repository.lookUpHeader(std::string("C:\\APP\\NOVO.EXE"));
    ASSERT_TRUE(dm.cdsDados.eof());
    dm.cdsDados.append();
    dm.cdsDados.fieldByName("ID").setInteger(1);
    // The two trailing blanks are gone from the bound value checked below, so a later look-up by
    // the plain path finds the row.
    dm.cdsDados.fieldByName("ARQUIVO").setString("C:\\APP\\NOVO.EXE  ");
    dm.cdsDados.fieldByName("DATA_HORA").setDateTime({2024, 5, 6, 7, 8, 9, 0});
    dm.cdsDados.post();
    const auto header = dm.cdsDados.pendingStatements();
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0]->text,
              R"(insert into "REPOSITORIO" ("ID", "ARQUIVO", "DATA_HORA") values (?, ?, ?))");
    EXPECT_EQ(header[0]->params[1], db::Value("C:\\APP\\NOVO.EXE"));

    // One transaction spans both applies, so the header and its lines are stored together or not
    // at all.
    checkStatus(dm.IniciaTransacao(50));
    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
    // Closes the row set and opens it on another table, which is why the header has been applied
    // by now.
    openContent(1);
    rewrite(1, {"primeira", "", "terceira  "});
    EXPECT_EQ(pendingTexts(dm.cdsDados),
              (std::vector<std::string>{kInsertContent, kInsertContent, kInsertContent}));
    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
    checkStatus(dm.ConfirmaTransacao(50));

    EXPECT_EQ(database.query("SELECT ID, ARQUIVO, DATA_HORA FROM REPOSITORIO"),
              (Rows{{"1", "C:\\APP\\NOVO.EXE", "2024-05-06 07:08:09"}}));
    // The empty line is stored as an empty text rather than null, and the last line has lost its
    // trailing blanks.
    EXPECT_EQ(contentOf(1), (Rows{{"1", "primeira"}, {"2", ""}, {"3", "terceira"}}));
}

// The content statements depend on how DADOS is declared: a text of at most
// 8190 characters takes part in the search condition, a longer one or a BLOB
// does not.
struct DadosCase {
    // The declaration DADOS gets in the test database; an empty one keeps the reference
    // declaration.
    const char* variant;
    bool dadosCompared;
};

std::ostream& operator<<(std::ostream& out, const DadosCase& c) {
    return out << "DADOS " << (*c.variant ? c.variant : "reference");
}

class ContentApplyTest : public DataModuleTest, public ::testing::WithParamInterface<DadosCase> {
protected:
    // GetParam can be used here because GoogleTest sets the parameter before it constructs the
    // fixture.
    ContentApplyTest() : DataModuleTest(TestDatabase::Mode::Embedded, GetParam().variant) {}

    // The row's RDB$DB_KEY comes first, then its fetched values.
    std::string where(const std::string& terms) const {
        // Builds the condition in the order in which its values are bound, with the DADOS term
        // last because it is the one that depends on the declaration.
        return " where RDB$DB_KEY = ? and " + terms +
               (GetParam().dadosCompared ? R"( and "DADOS" = ?)" : "");
    }

    // The parameters without the row key at `at`, which must be one.
    static std::vector<db::Value> withoutRowKey(std::vector<db::Value> values, std::size_t at) {
        // The key's bytes are chosen by the server and cannot be written into an expectation, so
        // its kind and its length of eight bytes are checked before it is taken out.
        EXPECT_EQ(values.at(at).kind(), db::Value::Kind::Text);
        EXPECT_EQ(values.at(at).text().size(), 8u);
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
        return values;
    }
};

TEST_P(ContentApplyTest, LineChangedInTheMiddleSendsOneUpdateOfDadosOnly) {
    store(1, {{1, "um"}, {2, "dois"}, {3, "tres"}, {4, "quatro"}, {5, "cinco"}});
    openContent(1);
    // All five rows are edited and posted, but four of them get back the values they were read
    // with, so one entry remains.
    rewrite(1, {"um", "dois", "TRES", "quatro", "cinco"});

    const auto pending = dm.cdsDados.pendingStatements();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]->text, R"(update "REPOSITORIO_DADOS" set "DADOS" = ?)" +
                                    where(R"("ID" = ? and "SEQUENCIA" = ?)"));
    std::vector<db::Value> expected = params({"TRES", 1, 3});
    if (GetParam().dadosCompared) {
        expected.push_back("tres");
    }
    // The new DADOS comes first, so the row key sits at 1; without it the values are "TRES", 1, 3
    // and, where the line is compared, "tres".
    EXPECT_EQ(withoutRowKey(pending[0]->params, 1), expected);

    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
    EXPECT_EQ(contentOf(1),
              (Rows{{"1", "um"}, {"2", "dois"}, {"3", "TRES"}, {"4", "quatro"}, {"5", "cinco"}}));
}

TEST_P(ContentApplyTest, GapsAreRenumberedInOrder) {
    store(1, {{1, "a"}, {2, "b"}, {4, "c"}, {5, "d"}});
    openContent(1);
    // The lines are numbered 1 to 4 again, so the row numbered 4 becomes 3 and the row numbered 5
    // becomes 4.
    rewrite(1, {"a", "b", "c", "D"});

    const auto pending = dm.cdsDados.pendingStatements();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0]->text, R"(update "REPOSITORIO_DADOS" set "SEQUENCIA" = ?)" +
                                    where(R"("ID" = ? and "SEQUENCIA" = ?)"));
    // The values are the new number 3, the row key, ID 1 and the old number 4, so index 3 holds
    // the number the row was read with.
    EXPECT_EQ(pending[0]->params[0], db::Value(3));
    EXPECT_EQ(pending[0]->params[3], db::Value(4));
    EXPECT_EQ(pending[1]->text, R"(update "REPOSITORIO_DADOS" set "SEQUENCIA" = ?, "DADOS" = ?)" +
                                    where(R"("ID" = ? and "SEQUENCIA" = ?)"));
    // With two columns set, the old number moves to index 4. This update has to follow the first:
    // number 4 is still taken until the row that held it has become 3.
    EXPECT_EQ(pending[1]->params[4], db::Value(5));

    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
    EXPECT_EQ(contentOf(1), (Rows{{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "D"}}));
}

TEST_P(ContentApplyTest, SurplusRowsAreDeletedFromTheEndBackwards) {
    store(1, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}});
    openContent(1);
    // rewrite goes to the last row and removes backwards until it reaches the last one written,
    // here row 2.
    rewrite(1, {"a", "b"});

    const auto pending = dm.cdsDados.pendingStatements();
    ASSERT_EQ(pending.size(), 2u);
    const std::string deletion =
        R"(delete from "REPOSITORIO_DADOS")" + where(R"("ID" = ? and "SEQUENCIA" = ?)");
    EXPECT_EQ(pending[0]->text, deletion);
    // A deletion sets nothing, so the values begin with the row key and ID, and the number is at
    // index 2: first 4, then 3.
    EXPECT_EQ(pending[0]->params[2], db::Value(4));
    EXPECT_EQ(pending[1]->params[2], db::Value(3));

    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
    EXPECT_EQ(contentOf(1), (Rows{{"1", "a"}, {"2", "b"}}));
}

TEST_P(ContentApplyTest, UnchangedLinesSendNothing) {
    store(1, {{1, "a"}, {2, "b  x"}});
    openContent(1);
    // Cut to "b  x", the second line equals what was fetched, the blanks inside it included. A
    // BLOB keeps the trailing blanks, so there the line counts as changed.
    rewrite(1, {"a", "b  x   "}); // trailing blanks are not kept by a declared-length text
    const bool blob = std::string(GetParam().variant).find("BLOB") != std::string::npos;
    EXPECT_EQ(dm.cdsDados.pendingStatements().size(), blob ? 1u : 0u);
}

TEST_P(ContentApplyTest, RowChangedByAnotherAttachmentFailsTheApply) {
    store(1, {{1, "a"}, {2, "b"}, {3, "c"}});
    openContent(1);
    rewrite(1, {"a", "B", "C"});
    // Another program changes row 2 after it was read: its number, or its
    // line where the line is compared.
    database.execute(GetParam().dadosCompared
                         ? "UPDATE REPOSITORIO_DADOS SET DADOS = 'outro' WHERE SEQUENCIA = 2"
                         : "UPDATE REPOSITORIO_DADOS SET SEQUENCIA = 20 WHERE SEQUENCIA = 2");

    checkStatus(dm.IniciaTransacao(50));
    // The update of row 2 still looks for the values it was read with and finds no row. That
    // counts as a failure, and with none allowed the apply ends there.
    EXPECT_EQ(dm.cdsDados.applyUpdates(0), 1);
    checkStatus(dm.DesfazTransacao(50));
    EXPECT_EQ(database.query("SELECT DADOS FROM REPOSITORIO_DADOS WHERE SEQUENCIA = 3"),
              (Rows{{"c"}}))
        << "the apply stopped at the failed row";
}

INSTANTIATE_TEST_SUITE_P(Declarations, ContentApplyTest,
                         ::testing::Values(DadosCase{"", true}, DadosCase{"VARCHAR(8191)", false},
                                           DadosCase{"BLOB SUB_TYPE TEXT", false}),
                         [](const auto& info) {
                             // The name becomes part of the test's name, where GoogleTest takes no
                             // spaces or parentheses, so each declaration is mapped to a plain
                             // word.
                             const std::string v = info.param.variant;
                             return v.empty() ? std::string("Reference")
                                    : v.find("BLOB") != std::string::npos
                                        ? std::string("TextBlob")
                                        : std::string("Varchar8191");
                         });

TEST_F(DataModuleTest, NullDadosIsSearchedWithIsNullAndBindsNothing) {
    database.execute("INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (1, 1, NULL)");
    openContent(1);
    rewrite(1, {"x"});
    const auto pending = dm.cdsDados.pendingStatements();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]->text,
              R"(update "REPOSITORIO_DADOS" set "DADOS" = ? where RDB$DB_KEY = ? )"
              R"(and "ID" = ? and "SEQUENCIA" = ? and "DADOS" is null)");
    // The four are the new line, the row key, ID and the number. A null bound to "= ?" would match
    // no row, so the term is written out and takes no value.
    ASSERT_EQ(pending[0]->params.size(), 4u);
    EXPECT_EQ(pending[0]->params[0], db::Value("x"));
    EXPECT_EQ(pending[0]->params[2], db::Value(1));
    EXPECT_EQ(pending[0]->params[3], db::Value(1));
    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
    EXPECT_EQ(contentOf(1), (Rows{{"1", "x"}}));
}

TEST_F(DataModuleTest, ChangesOfOneRowAreMergedIntoOneEntry) {
    store(1, {{1, "a"}, {2, "b"}, {3, "c"}});
    openContent(1);
    // Row 1 edited and edited back: nothing.
    dm.cdsDados.edit();
    // Posting "z" and then "a" ends at the fetched value. Changes are measured against what was
    // read, not against the previous post.
    dm.cdsDados.fieldByName("DADOS").setString("z");
    dm.cdsDados.post();
    dm.cdsDados.edit();
    dm.cdsDados.fieldByName("DADOS").setString("a");
    dm.cdsDados.post();
    // Row 2 edited, then deleted: one deletion with the fetched values.
    dm.cdsDados.next();
    dm.cdsDados.edit();
    dm.cdsDados.fieldByName("DADOS").setString("y");
    dm.cdsDados.post();
    dm.cdsDados.remove();
    // An appended row edited later: one insertion with the final values.
    dm.cdsDados.append();
    dm.cdsDados.fieldByName("ID").setInteger(1);
    dm.cdsDados.fieldByName("SEQUENCIA").setInteger(4);
    // Posted before DADOS has a value, which the column allows; the next edit belongs to the same
    // new row and adds to its insertion.
    dm.cdsDados.post();
    dm.cdsDados.edit();
    dm.cdsDados.fieldByName("DADOS").setString("d");
    dm.cdsDados.post();
    // An appended row removed while still being edited: no trace.
    dm.cdsDados.append();
    // The row was never posted, so removing it must not leave a deletion of something the server
    // has never seen.
    dm.cdsDados.remove();

    const auto pending = dm.cdsDados.pendingStatements();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(
        pending[0]->text,
        R"(delete from "REPOSITORIO_DADOS" where "ID" = ? and "SEQUENCIA" = ? and "DADOS" = ?)");
    // The deletion searches for "b", the line as read, and not for the "y" posted in between,
    // which the table never held.
    EXPECT_EQ(pending[0]->params, params({1, 2, "b"}));
    EXPECT_EQ(pending[1]->text, kInsertContent);
    EXPECT_EQ(pending[1]->params, params({1, 4, "d"}));

    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
    EXPECT_EQ(contentOf(1), (Rows{{"1", "a"}, {"3", "c"}, {"4", "d"}}));
    // Otherwise a second apply would send the same deletion and insertion again.
    EXPECT_TRUE(dm.cdsDados.pendingStatements().empty()) << "applied rows count as fetched";
}

TEST_F(KeylessDataModuleTest, TwoEqualHeaderRowsFailTheUpdateAndRollBackAtOnce) {
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES "
                     "(1, 'DUPLO', '2020-01-01 00:00:00')");
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES "
                     "(1, 'DUPLO', '2020-01-01 00:00:00')");
    repository.lookUpHeader(std::string("DUPLO"));
    ASSERT_EQ(dm.cdsDados.recordCount(), 2);
    dm.cdsDados.edit();
    dm.cdsDados.fieldByName("DATA_HORA").setDateTime({2021, 1, 1, 0, 0, 0, 0});
    dm.cdsDados.post();

    checkStatus(dm.IniciaTransacao(50));
    // Earlier work in the same transaction, there to show that the rollback takes it along.
    db::Statement(dm.conexao).execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (9, 'ANTES')");
    // The search condition matches both rows. An update that hits more than one row is a failure,
    // and it also ends the transaction, unlike the server's refusal of a row further down.
    EXPECT_EQ(dm.cdsDados.applyUpdates(0), 1);
    EXPECT_EQ(dm.conexao.activeTransactions(), 0) << "rolled back at once";
    EXPECT_EQ(dm.DesfazTransacao(50), kStatusOk) << "finds no transaction to roll back";
    // Two rows and the old date show that neither row kept the update and that the row with ID 9
    // is gone as well.
    EXPECT_EQ(database.query("SELECT COUNT(*), MAX(DATA_HORA) FROM REPOSITORIO"),
              (Rows{{"2", "2020-01-01 00:00:00"}}));
}

// Rows that no update can tell apart (equal in every compared column) fail
// the update of either, however few they are: they are never found by their
// row key, which would tell them apart.
TEST_F(KeylessDataModuleTest, EqualContentRowsFailTheirUpdate) {
    // With a window of 4, the one count lies below it and the other above, so both ways of reading
    // the content are covered.
    for (const int rows : {2, 6}) {
        database.execute("DELETE FROM REPOSITORIO_DADOS");
        // Starts with two copies of the same row; for 6 the loop adds the numbers 2 to 5, each
        // with a line of its own.
        std::vector<std::pair<int, std::string>> stored(2, {1, "igual"});
        for (int i = 2; i < rows; ++i) {
            stored.emplace_back(i, "linha");
        }
        store(1, stored);
        repository.setContentWindow(4);
        checkStatus(dm.IniciaTransacao(50));
        ASSERT_TRUE(rewrite(1, {"nova", "outra"}));
        EXPECT_EQ(dm.cdsDados.applyUpdates(0), 1) << rows << " rows";
        EXPECT_EQ(dm.conexao.activeTransactions(), 0) << "rolled back at once";
        EXPECT_EQ(contentOf(1).size(), static_cast<std::size_t>(rows)) << "nothing changed";
    }
}

// Where no index helps and the repository picks the window, irregular
// numbers still have the file's rows read at once and found by their values:
// equal rows still fail the file.
TEST_F(KeylessDataModuleTest, EqualContentRowsFailTheirUpdateWithoutAnyIndex) {
    // The index is dropped before the rows are stored, and no window is set here, so the choice is
    // left to the repository.
    database.execute("DROP INDEX REPOSITORIO_DADOS_PK_IX");
    for (const int rows : {2, 6}) {
        database.execute("DELETE FROM REPOSITORIO_DADOS");
        std::vector<std::pair<int, std::string>> stored(2, {1, "igual"});
        for (int i = 2; i < rows; ++i) {
            // The numbers come out as 1, 1, 2, 3, 4, 5: irregular because 1 occurs twice.
            stored.emplace_back(i, "linha");
        }
        store(1, stored);
        checkStatus(dm.IniciaTransacao(50));
        ASSERT_TRUE(rewrite(1, {"nova", "outra"}));
        EXPECT_EQ(dm.cdsDados.applyUpdates(0), 1) << rows << " rows";
        EXPECT_EQ(dm.conexao.activeTransactions(), 0) << "rolled back at once";
        EXPECT_EQ(contentOf(1).size(), static_cast<std::size_t>(rows)) << "nothing changed";
    }
}

TEST_F(DataModuleTest, ServerSideRefusalStopsTheApplyAtThatRow) {
    // The trigger names this exception, so it has to exist first.
    database.execute("CREATE EXCEPTION LINHA_RECUSADA 'linha recusada'");
    database.execute("CREATE TRIGGER RECUSA FOR REPOSITORIO_DADOS BEFORE INSERT AS BEGIN "
                     "IF (NEW.DADOS = 'recusada') THEN EXCEPTION LINHA_RECUSADA; END");
    openContent(1);
    // Four insertions, of which the trigger refuses the third; the fourth would be accepted and so
    // shows whether the apply went on.
    rewrite(1, {"um", "dois", "recusada", "quatro"});

    checkStatus(dm.IniciaTransacao(50));
    EXPECT_EQ(dm.cdsDados.applyUpdates(0), 1);
    // A refusal by the server leaves the transaction open with the first two rows in it, so the
    // caller can still confirm or roll back.
    EXPECT_EQ(dm.conexao.activeTransactions(), 1) << "the caller decides";
    // Read through the module's own connection, since rows that are not committed yet cannot be
    // seen from another attachment.
    const db::ResultSet inside =
        db::Statement(dm.conexao)
            .fetchAll("SELECT SEQUENCIA FROM REPOSITORIO_DADOS ORDER BY SEQUENCIA");
    EXPECT_EQ(inside.rows.size(), 2u) << "rows 1 and 2 sent, row 4 never";
    checkStatus(dm.DesfazTransacao(50));
    EXPECT_TRUE(contentOf(1).empty());
}

// Both start from the table's columns: when they cannot be looked up, the
// pending statements throw and the apply fails with the reason, sending
// nothing built without them.
TEST_F(DataModuleTest, ColumnsThatCannotBeLookedUpFailTheApplyAsThePendingStatements) {
    openContent(1);
    rewrite(1, {"um", "dois"});
    checkStatus(dm.IniciaTransacao(50));
    // Comes after the rows are opened and the transaction is begun, because both need calls that a
    // stop would refuse.
    dm.conexao.callWatch().requestStop();

    EXPECT_THROW(dm.cdsDados.pendingStatements(), db::Error);
    // The same cause that makes pendingStatements throw is reported here as one failure, and
    // applyFailure keeps the reason.
    EXPECT_EQ(dm.cdsDados.applyUpdates(0), 1);
    EXPECT_EQ(dm.dspDados.statementsSent(), 0u);
    EXPECT_EQ(dm.cdsDados.applyFailure(), dm.conexao.callWatch().describe(db::CancelCause::Stop));
}

TEST_F(DataModuleTest, MoreFailuresThanAllowedStopTheApply) {
    store(1, {{1, "a"}, {2, "b"}});
    openContent(1);
    rewrite(1, {"A", "B", "C"});
    // Comes after the rows were read, so the updates of rows 1 and 2 are still pending but have
    // nothing left to find.
    database.execute("DELETE FROM REPOSITORIO_DADOS");

    checkStatus(dm.IniciaTransacao(50));
    // One failure is tolerated, so the apply goes on from row 1 to row 2; the second failure
    // exceeds the limit and ends it before the insertion of "C".
    EXPECT_EQ(dm.cdsDados.applyUpdates(1), 2);
    // Confirmed rather than rolled back, so that an insertion sent after all would show in the
    // table.
    checkStatus(dm.ConfirmaTransacao(50));
    EXPECT_TRUE(contentOf(1).empty()) << "the insert after the second failure was not sent";
}

// `line` is assigned to DADOS of the declared `variant`. A refused case names a part of the
// expected message and is never stored, so `stored` counts for the accepted ones.
struct RefusalCase {
    const char* name;
    const char* variant;
    std::string line;
    const char* expectedText; // empty: accepted
    const char* stored;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
    return out << c.name;
}

// The count constructor of std::string repeats a single byte; this repeats a character made of
// several.
std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

class PostRefusalTest : public DataModuleTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    PostRefusalTest() : DataModuleTest(TestDatabase::Mode::Embedded, GetParam().variant) {}
};

TEST_P(PostRefusalTest, RefusesMissingAndOverLongTextsAndNeverCuts) {
    openContent(1);
    dm.cdsDados.append();
    dm.cdsDados.fieldByName("ID").setInteger(1);
    dm.cdsDados.fieldByName("SEQUENCIA").setInteger(1);
    // Assigning the text does not refuse it; the length and the missing value are judged when the
    // row is posted.
    dm.cdsDados.fieldByName("DADOS").setString(GetParam().line);
    if (*GetParam().expectedText) {
        try {
            dm.cdsDados.post();
            FAIL() << "posted";
        } catch (const db::Error& e) {
            EXPECT_NE(std::string(e.what()).find(GetParam().expectedText), std::string::npos)
                << e.what();
        }
        // The row is neither dropped nor shortened, so the caller can correct it and post again.
        EXPECT_TRUE(dm.cdsDados.editing()) << "a refused row stays in editing";
        // Moving the cursor posts the row under edit first and so meets the same refusal.
        EXPECT_THROW(dm.cdsDados.last(), db::Error) << "last posts it again";
        return;
    }
    dm.cdsDados.post();
    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
    EXPECT_EQ(contentOf(1), (Rows{{"1", GetParam().stored}}));
}

// Trailing blanks go before anything is judged: 80 characters and 5 blanks fit VARCHAR(80), and
// blanks alone become an empty text, which NOT NULL refuses as missing. The length is then counted
// in characters of the column's set: ten two-byte characters fit VARCHAR(10) in UTF8, while six of
// them make 12 in NONE, where each byte counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, PostRefusalTest,
    ::testing::Values(
        RefusalCase{"NotNullEmpty", "VARCHAR(80) NOT NULL", "", "'DADOS' must have a value", ""},
        RefusalCase{"NotNullBlanks", "VARCHAR(80) NOT NULL", "    ", "'DADOS' must have a value",
                    ""},
        RefusalCase{"OneOverTheLength", "VARCHAR(80)", std::string(81, 'x'),
                    "'DADOS' holds at most 80", ""},
        RefusalCase{
            "FullLengthWithTrailingBlanks", "VARCHAR(80)", std::string(80, 'x') + "     ", "",
            "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        RefusalCase{"BlanksOnlyBecomeEmpty", "VARCHAR(80)", "    ", "", ""},
        RefusalCase{"ReferenceOneOverTheLength", "", std::string(8191, 'y'),
                    "'DADOS' holds at most 8190", ""},
        // The declared length counts characters of the column's character set.
        RefusalCase{
            "Utf8FullLength", "VARCHAR(10) CHARACTER SET UTF8", repeated("\xC3\xA3", 10), "",
            "\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3\xC3\xA3"},
        RefusalCase{"Utf8FourByteCharacters", "VARCHAR(2) CHARACTER SET UTF8",
                    repeated("\xF0\x9F\x98\x80", 2), "", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
        RefusalCase{"Utf8OneOverTheLength", "VARCHAR(10) CHARACTER SET UTF8",
                    repeated("\xC3\xA3", 11),
                    "'DADOS' holds at most 10 characters; the value has 11", ""},
        RefusalCase{"NoneCountsBytes", "VARCHAR(10) CHARACTER SET NONE", repeated("\xC3\xA3", 6),
                    "'DADOS' holds at most 10 characters; the value has 12", ""},
        RefusalCase{"SingleByteSetFullLength", "VARCHAR(4) CHARACTER SET WIN1252", "\xE7\xE3o\x80",
                    "", "\xE7\xE3o\x80"},
        RefusalCase{"SingleByteSetOneOver", "VARCHAR(4) CHARACTER SET WIN1252", "a\xE7\xE3o\x80",
                    "'DADOS' holds at most 4 characters; the value has 5", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class BlobDadosTest : public DataModuleTest {
protected:
    BlobDadosTest() : DataModuleTest(TestDatabase::Mode::Embedded, "BLOB SUB_TYPE TEXT") {}
};

TEST_F(BlobDadosTest, TextBlobsAreReadAndWrittenWholeAtAnyLength) {
    // Far beyond the 8190 characters a declared text may hold; a BLOB has no declared length to
    // check against.
    const std::string longLine(100000, 'L');
    const std::string blanks = "com brancos   ";
    openContent(1);
    rewrite(1, {blanks, longLine});
    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);

    // Opened again so that the lines come from the server and not from the values just assigned.
    openContent(1);
    ASSERT_EQ(dm.cdsDados.recordCount(), 2);
    EXPECT_EQ(dm.cdsDados.fieldByName("DADOS").asString(), blanks);
    dm.cdsDados.next();
    EXPECT_EQ(dm.cdsDados.fieldByName("DADOS").asString(), longLine);

    // rewrite starts at the current row, and the checks above have moved on to the second, so the
    // content is opened once more.
    openContent(1);
    rewrite(1, {blanks, longLine + "!"});
    const auto pending = dm.cdsDados.pendingStatements();
    // The first line matches its stored value with its blanks, which leaves the longer second line
    // as the one change.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]->text,
              R"(update "REPOSITORIO_DADOS" set "DADOS" = ? where RDB$DB_KEY = ? )"
              R"(and "ID" = ? and "SEQUENCIA" = ?)");
    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
    EXPECT_EQ(contentOf(1)[1][1], longLine + "!");
}

TEST_F(DataModuleTest, FurtherHeaderColumnsAreComparedWithTheirOwnTypes) {
    database.execute(
        "ALTER TABLE REPOSITORIO ADD NOTA VARCHAR(20), ADD VALOR NUMERIC(10,2), "
        "ADD ATIVO BOOLEAN, ADD DIA DATE, ADD HORA TIME, ADD PRECO DOUBLE PRECISION, "
        "ADD FRACAO FLOAT, ADD PEQUENO SMALLINT, ADD GRANDE BIGINT, ADD CODIGO CHAR(5), "
        "ADD ANEXO BLOB SUB_TYPE 0, ADD LONGO VARCHAR(9000), ADD DOBRO COMPUTED BY (ID * 2), "
        "ADD PADRAO VARCHAR(10) DEFAULT 'padrao'");
    // The values are ones that a detour through text or a coarser type would spoil: fractions of a
    // second, 0.1 and 0.3 in binary, and a number beyond 32 bits. PADRAO is not listed and takes
    // its default.
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA, NOTA, VALOR, ATIVO, DIA, "
                     "HORA, PRECO, FRACAO, PEQUENO, GRANDE, CODIGO, ANEXO, LONGO) VALUES "
                     "(5, 'ARQ', '2020-01-02 03:04:05.1234', NULL, -12.34, TRUE, '2019-12-31', "
                     "'23:59:59.9999', 0.1, 0.3, -7, 9000000000, 'ab', 'binario', 'longo')");
    repository.lookUpHeader(std::string("ARQ"));
    ASSERT_EQ(dm.cdsDados.recordCount(), 1);
    EXPECT_EQ(dm.cdsDados.fieldByName("VALOR").asString(), "-12.34");
    // CHAR(5) is filled up to its length, so "ab" arrives with three blanks.
    EXPECT_EQ(dm.cdsDados.fieldByName("CODIGO").asString(), "ab   ") << "delivered padded";
    dm.cdsDados.edit();
    dm.cdsDados.fieldByName("DATA_HORA").setDateTime({2021, 1, 1, 0, 0, 0, 0});
    dm.cdsDados.post();

    const auto pending = dm.cdsDados.pendingStatements();
    ASSERT_EQ(pending.size(), 1u);
    // ANEXO, a BLOB, and LONGO, with 9000 characters, are missing from the condition. DOBRO is
    // compared although it is computed, and the null NOTA binds nothing.
    EXPECT_EQ(pending[0]->text,
              R"(update "REPOSITORIO" set "DATA_HORA" = ? where "ID" = ? and "ARQUIVO" = ? and )"
              R"("DATA_HORA" = ? and "NOTA" is null and "VALOR" = ? and "ATIVO" = ? and )"
              R"("DIA" = ? and "HORA" = ? and "PRECO" = ? and "FRACAO" = ? and )"
              R"("PEQUENO" = ? and "GRANDE" = ? and "CODIGO" = ? and "DOBRO" = ? and )"
              R"("PADRAO" = ?)");
    // A fetched value bound back with the least difference would match no row and count as a
    // failure, so a result of 0 vouches for each compared type.
    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0) << "every fetched value matched as bound back";
    EXPECT_EQ(database.query("SELECT DATA_HORA, ANEXO FROM REPOSITORIO"),
              (Rows{{"2021-01-01 00:00:00", "binario"}}));

    // A new header row writes the three columns and leaves the rest to the
    // table's defaults.
    dm.cdsDados.append();
    dm.cdsDados.fieldByName("ID").setInteger(6);
    dm.cdsDados.fieldByName("ARQUIVO").setString("NOVO");
    dm.cdsDados.fieldByName("DATA_HORA").setDateTime({2022, 2, 2, 2, 2, 2, 0});
    dm.cdsDados.post();
    // The update applied above no longer appears. The columns never assigned are left out of the
    // text, because naming them with null would override the defaults.
    EXPECT_EQ(pendingTexts(dm.cdsDados),
              std::vector<std::string>{
                  R"(insert into "REPOSITORIO" ("ID", "ARQUIVO", "DATA_HORA") values (?, ?, ?))"});
    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
    // The default fills PADRAO, and DOBRO is worked out as 6 * 2.
    EXPECT_EQ(database.query("SELECT PADRAO, DOBRO FROM REPOSITORIO WHERE ID = 6"),
              (Rows{{"padrao", "12"}}));
}

// A block whose text is sent once costs no prepare; the second time it is
// prepared, and kept from then on.
TEST_F(DataModuleTest, ABlockIsPreparedTheSecondTimeItsTextIsSent) {
    checkStatus(dm.IniciaTransacao(50));
    // A block of another shape first, for the table's columns are looked up
    // once.
    openContent(1);
    rewrite(1, {"a"});
    ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
    std::vector<std::size_t> prepared;
    // The IDs differ but are bound as values, so the three blocks of two insertions have one text.
    for (int id = 2; id <= 4; ++id) {
        openContent(id);
        rewrite(id, {"a", "b"});
        // Taken after the content is opened, so that the difference counts the apply alone.
        const std::size_t before = dm.conexao.preparedStatements();
        ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
        prepared.push_back(dm.conexao.preparedStatements() - before);
    }
    checkStatus(dm.ConfirmaTransacao(50));
    // The first block runs straight from its text, the second is prepared, and the third uses what
    // the second prepared.
    EXPECT_EQ(prepared, (std::vector<std::size_t>{0, 1, 0}));
    EXPECT_EQ(contentOf(4), (Rows{{"1", "a"}, {"2", "b"}}));
}

TEST_F(DataModuleTest, RepeatedWorkReusesThePreparedStatements) {
    // An ASSERT inside a lambda leaves the lambda alone and needs it to return nothing, so a
    // failed apply skips the commit but not the later calls.
    const auto publish = [&](const std::vector<std::string>& lines) {
        checkStatus(dm.IniciaTransacao(50));
        openContent(1);
        rewrite(1, lines);
        ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
        checkStatus(dm.ConfirmaTransacao(50));
    };
    // The first call inserts three rows. From then on the calls alternate between two updates with
    // a deletion and two updates with an insertion.
    publish({"a", "b", "c"});
    publish({"A", "B"});
    publish({"a", "b", "c"});
    // A block runs from its text the first time and is prepared the second.
    publish({"A", "B"});
    publish({"a", "b", "c"});
    // By now both alternating blocks have been sent twice and are prepared; one more round of each
    // must add nothing to the count.
    const std::size_t prepared = dm.conexao.preparedStatements();
    publish({"A", "B"});
    publish({"a", "b", "c"});
    EXPECT_EQ(dm.conexao.preparedStatements(), prepared);
}

} // namespace
