// Over a server the content windows are read packed where the attachment
// allows it, and as before where it does not: either way the rows are
// rewritten and compared as one pass over them would. New rows go packed
// into a few long texts only through a server.

#include "ContentRows.h"
#include "RequireServer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::TestDatabase;

// A file read in windows of 3 rows: the first, the following ones and the
// rows past the last line are read packed.
TEST(PackedContentServerTest, WindowsReadPackedRewriteAndCompareAsOnePass) {
    PALDRIN_REQUIRE_SERVER();
    dbtest::AuditedSide packed("", db::Provider::kDefaultBatchSize, TestDatabase::Keys::Declared,
                               TestDatabase::Mode::Server);
    dbtest::AuditedSide onePass("", db::Provider::kDefaultBatchSize);
    ASSERT_TRUE(db::PackedRows::servesConnection(packed.dm.conexao));
    const std::vector<std::string> lines = contentrows::newLines(7);
    for (dbtest::AuditedSide* side : {&packed, &onePass}) {
        contentrows::storeNumbered(*side, contentrows::oneTo(11));
    }
    contentrows::rewriteMeasured(
        packed, ContentWindows(packed.dm, ContentTableFacts::read(packed.dm), 3), lines);
    contentrows::rewriteMeasured(
        onePass, ContentWindows(onePass.dm, ContentTableFacts::read(onePass.dm)), lines);
    EXPECT_EQ(packed.audit(), onePass.audit());
    EXPECT_EQ(packed.content(), onePass.content());

    ContentWindows windows(packed.dm, ContentTableFacts::read(packed.dm), 3);
    checkStatus(packed.dm.IniciaTransacao(50));
    std::size_t next = 0;
    EXPECT_EQ(windows.firstDifferingLine(1,
                                         [&](std::string& line) {
                                             if (next == lines.size()) {
                                                 return false;
                                             }
                                             line = lines[next++];
                                             return true;
                                         }),
              0);
    checkStatus(packed.dm.DesfazTransacao(50));
}

// The packed texts are the bytes as stored. An attachment in another
// character set receives the plain query's texts in its own, so the windows
// are read plainly there: a WIN1252 line compares equal with its UTF8 text.
TEST(PackedContentServerTest, AnAttachmentInACharacterSetReadsTextsInIt) {
    PALDRIN_REQUIRE_SERVER();
    TestDatabase database(TestDatabase::Mode::Server, "VARCHAR(10) CHARACTER SET WIN1252");
    database.execute(
        "INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (1, 1, '\xe9t\xe9')");
    TDM dm;
    dm.conexao.params()["ServerCharSet"] = "UTF8";
    dbtest::connect(dm, database);
    ContentWindows windows(dm, ContentTableFacts::read(dm));
    checkStatus(dm.IniciaTransacao(50));
    bool given = false;
    EXPECT_EQ(windows.firstDifferingLine(1,
                                         [&](std::string& line) {
                                             line = "\xc3\xa9t\xc3\xa9";
                                             return !std::exchange(given, true);
                                         }),
              0);
    checkStatus(dm.DesfazTransacao(50));
    dm.cdsDados.close();
    dm.cds.close();
    dm.conexao.close();
}

// 1,000 new rows: one packed block through a server; embedded, where a round
// trip costs nothing and the engine's unpacking would run in this process,
// blocks of 256 inserts unless packing is asked for.
struct InsertPackingCase {
    const char* name;
    TestDatabase::Mode mode;
    bool packEmbedded;
    std::size_t requests;
};

class InsertPackingTest : public ::testing::TestWithParam<InsertPackingCase> {};

TEST_P(InsertPackingTest, NewRowsArePackedOnlyThroughAServer) {
    const InsertPackingCase& c = GetParam();
    if (c.mode == TestDatabase::Mode::Server) {
        PALDRIN_REQUIRE_SERVER();
    }
    dbtest::AuditedSide side("", db::Provider::kDefaultBatchSize, TestDatabase::Keys::Declared,
                             c.mode);
    side.dm.dspDados.packEmbedded(c.packEmbedded);
    side.open();
    db::RowSet& rows = side.dm.cdsDados;
    for (std::int32_t k = 1; k <= 1000; ++k) {
        rows.append();
        rows.fieldByName("ID").setInteger(1);
        rows.fieldByName("SEQUENCIA").setInteger(k);
        rows.fieldByName("DADOS").setString("linha " + std::to_string(k));
        rows.post();
    }
    checkStatus(side.dm.IniciaTransacao(50));
    EXPECT_EQ(rows.applyUpdates(0), 0) << rows.applyFailure();
    checkStatus(side.dm.ConfirmaTransacao(50));
    EXPECT_EQ(side.dm.dspDados.statementsSent(), c.requests);
    const std::vector<std::string> content = side.content();
    ASSERT_EQ(content.size(), 1000u);
    EXPECT_EQ(content.back(), side.rowsOf("SELECT 1, 1000, 'linha 1000' FROM RDB$DATABASE").at(0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertPackingTest,
    ::testing::Values(InsertPackingCase{"Embedded", TestDatabase::Mode::Embedded, false, 4},
                      InsertPackingCase{"EmbeddedAskedToPack", TestDatabase::Mode::Embedded, true,
                                        1},
                      InsertPackingCase{"Server", TestDatabase::Mode::Server, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
