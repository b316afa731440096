// Over a server the content windows are read packed where the attachment
// allows it, and as before where it does not: either way the rows are
// rewritten and compared as one pass over them would.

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

} // namespace
