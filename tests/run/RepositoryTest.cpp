// The repository hands the content windows the content table's facts, read
// once: with the stored headers, as a run reads them first, or on their own
// when content comes first. Either way a file is read and written the same.

#include "ContentRows.h"
#include "DbTestSupport.h"
#include "db/Statement.h"
#include "db/TableFacts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using contentrows::newLines;
using contentrows::rewriteMeasured;
using contentrows::Rewritten;
using dbtest::AuditedSide;

class RepositoryFactsTest : public ::testing::TestWithParam<contentrows::LargeFileCase> {};

TEST_P(RepositoryFactsTest, DoNotDependOnCallOrder) {
    const contentrows::LargeFileCase& c = GetParam();
    AuditedSide headersFirst("", db::Provider::kDefaultBatchSize, c.keys);
    AuditedSide contentFirst("", db::Provider::kDefaultBatchSize, c.keys);
    AuditedSide onePass("", db::Provider::kDefaultBatchSize, c.keys);
    for (AuditedSide* side : {&headersFirst, &contentFirst, &onePass}) {
        contentrows::storeLargeFile(*side, c);
    }
    const std::vector<std::string> lines = newLines(contentrows::kLargeFileRows - 100);

    Repository afterHeaders(headersFirst.dm);
    afterHeaders.readStoredHeaders("");
    ContentWindows firstWindows = afterHeaders.contentWindows();
    const Rewritten first = rewriteMeasured(headersFirst, firstWindows, lines);

    Repository beforeHeaders(contentFirst.dm);
    EXPECT_EQ(beforeHeaders.contentIndexed(), std::nullopt);
    ContentWindows secondWindows = beforeHeaders.contentWindows();
    EXPECT_EQ(beforeHeaders.contentIndexed(), !c.indexDropped) << "read for the content";
    const Rewritten second = rewriteMeasured(contentFirst, secondWindows, lines);
    beforeHeaders.readStoredHeaders("");
    EXPECT_EQ(beforeHeaders.contentIndexed(), !c.indexDropped);
    EXPECT_EQ(afterHeaders.contentIndexed(), !c.indexDropped);

    EXPECT_EQ(first.held, c.held);
    EXPECT_EQ(second.held, c.held);
    EXPECT_EQ(first.windowsDone, second.windowsDone);
    ContentWindows all(onePass.dm, ContentTableFacts::read(onePass.dm),
                       ContentWindows::kUnindexedWindow);
    rewriteMeasured(onePass, all, lines);
    EXPECT_EQ(headersFirst.audit(), onePass.audit());
    EXPECT_EQ(contentFirst.audit(), onePass.audit());
    EXPECT_EQ(headersFirst.content(), onePass.content());
    EXPECT_EQ(contentFirst.content(), onePass.content());
}

INSTANTIATE_TEST_SUITE_P(Cases, RepositoryFactsTest,
                         ::testing::ValuesIn(contentrows::largeFileCases()),
                         contentrows::largeFileCaseName);

// Every read of the stored headers, the first query of each run, learns the
// facts anew: an index made between two runs serves the second.
class RepositoryKeylessTest : public dbtest::KeylessDataModuleTest {};

TEST_F(RepositoryKeylessTest, LearnsTheFactsWithEveryReadOfTheHeaders) {
    database.execute("DROP INDEX REPOSITORIO_DADOS_PK_IX");
    repository.readStoredHeaders("");
    EXPECT_EQ(repository.contentIndexed(), false);
    database.execute("CREATE INDEX REPOSITORIO_DADOS_ID_IX ON REPOSITORIO_DADOS (ID)");
    EXPECT_EQ(repository.contentIndexed(), false) << "until the headers are read again";
    repository.readStoredHeaders("");
    EXPECT_EQ(repository.contentIndexed(), true);
}

// The read of the stored headers also brings the columns of both tables,
// which the writes of the run's files would otherwise look up one table at
// a time, without changing a header it reads.
class RepositoryColumnsTest : public dbtest::DataModuleTest,
                              public ::testing::WithParamInterface<const char*> {
protected:
    RepositoryColumnsTest()
        : DataModuleTest(testsupport::TestDatabase::Mode::Embedded, GetParam()) {}
};

TEST_P(RepositoryColumnsTest, TheStoredHeadersBringTheColumnsOfBothTables) {
    database.execute("ALTER TABLE REPOSITORIO ADD TWICE COMPUTED BY (ID * 2)");
    database.execute("ALTER TABLE REPOSITORIO_DADOS ADD NOTE VARCHAR(9) CHARACTER SET WIN1252");
    database.execute(
        "INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES (7, 'C:\\APP\\A.TXT', "
        "'2024-05-06 07:08:09')");
    database.execute(
        "INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES (8, 'D:\\B.TXT', NULL)");

    const StoredHeaders headers = repository.readStoredHeaders("C:\\");
    ASSERT_TRUE(headers.find("C:\\APP\\A.TXT"));
    EXPECT_EQ(headers.find("C:\\APP\\A.TXT")->id, 7);
    EXPECT_EQ(headers.find("C:\\APP\\A.TXT")->stamp, "20240506070809");
    EXPECT_FALSE(headers.find("D:\\B.TXT"));
    EXPECT_EQ(repository.contentIndexed(), true);

    int lookUps = 0;
    const db::TableFacts::Query counted = [&](const std::string& sql,
                                              const std::vector<db::Value>& params) {
        ++lookUps;
        return db::Statement(dm.conexao).fetchAll(sql, params);
    };
    for (const char* table : {"REPOSITORIO", "REPOSITORIO_DADOS"}) {
        SCOPED_TRACE(table);
        const db::TableColumns& learnt = dm.conexao.tableFacts().of(table, counted);
        db::TableFacts own;
        const db::TableColumns& lookedUp = own.of(table, counted);
        EXPECT_EQ(learnt.computed, lookedUp.computed);
        EXPECT_EQ(learnt.varcharSets, lookedUp.varcharSets);
        EXPECT_EQ(learnt.dbKeyColumn, lookedUp.dbKeyColumn);
    }
    EXPECT_EQ(lookUps, 2) << "only the fresh look-ups query";
    EXPECT_EQ(dm.conexao.tableFacts().of("REPOSITORIO", counted).computed,
              (std::set<std::string>{"TWICE"}));
}

INSTANTIATE_TEST_SUITE_P(
    ContentTypes, RepositoryColumnsTest,
    ::testing::Values("", "BLOB SUB_TYPE TEXT", "VARCHAR(100) CHARACTER SET UTF8"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        return std::string(info.index == 0 ? "Reference" : info.index == 1 ? "Blob" : "Utf8");
    });

} // namespace
