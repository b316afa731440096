// The repository hands the content windows the content table's facts, read
// once: with the stored headers, as a run reads them first, or on their own
// when content comes first. Either way a file is read and written the same.

#include "ContentRows.h"
#include "DbTestSupport.h"
#include "db/Statement.h"
#include "db/TableFacts.h"
#include "text/DateTime.h"

#include <cstdint>
#include <optional>
#include <ostream>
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

// The largest identifier as other programs change the header table between
// two reads of one run: each step's statement, then what the next read
// finds. Each read after the first starts from the identifier seen last.
struct LargestStep {
    const char* change; // run by another attachment; none when null
    std::int32_t largest;
    bool nextHasContent;
};

class RepositoryLargestTest : public dbtest::DataModuleTest {};

TEST_F(RepositoryLargestTest, FollowsWhatOthersStoreAndDelete) {
    const std::vector<LargestStep> steps = {
        {nullptr, 0, false},
        {"INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA) VALUES (1, 1)", 0, true},
        {"INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (5, 'A')", 5, false},
        {nullptr, 5, false},
        {"INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (9, 'B')", 9, false},
        {"INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (7, 'C')", 9, false},
        {"INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA) VALUES (10, 1)", 9, true},
        {"DELETE FROM REPOSITORIO WHERE ID = 9", 7, false},
        {"DELETE FROM REPOSITORIO WHERE ID >= 5", 0, true},
        {"INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (-4, 'D')", -4, false},
        {"INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (2147483647, 'E')", 2147483647, false},
    };
    for (const LargestStep& step : steps) {
        if (step.change) {
            database.execute(step.change);
        }
        const Repository::Largest largest = repository.largest();
        const std::string after = step.change ? step.change : "no change";
        EXPECT_EQ(largest.id, step.largest) << after;
        EXPECT_EQ(largest.nextHasContent, step.nextHasContent) << after;
    }
}

// A file the stored headers did not hold: when no header is found now,
// cdsDados holds none, ready for the new header, and the largest identifier
// comes with it; a header stored meanwhile is held as the plain look-up
// holds it. Both with the largest read over every header and from the one
// seen last.
TEST_F(RepositoryLargestTest, NewHeaderLookUpHoldsWhatIsStoredNow) {
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (3, 'APP\\A')");
    for (const bool seenBefore : {false, true}) {
        const auto largest = repository.lookUpNewHeader("APP\\B");
        ASSERT_TRUE(largest) << seenBefore;
        EXPECT_EQ(largest->id, 3);
        EXPECT_TRUE(dm.cdsDados.eof());
        EXPECT_EQ(dm.cdsDados.recordCount(), 0);

        EXPECT_EQ(repository.lookUpNewHeader("APP\\A"), std::nullopt);
        ASSERT_EQ(dm.cdsDados.recordCount(), 1);
        EXPECT_EQ(dm.cdsDados.fieldByName("ID").asInteger(), 3);
    }
    // The empty look-up takes a new header as the one that found rows does.
    ASSERT_TRUE(repository.lookUpNewHeader("APP\\B"));
    auto& rows = dm.cdsDados;
    rows.append();
    rows.fieldByName("ID").setInteger(4);
    rows.fieldByName("ARQUIVO").setString("APP\\B");
    rows.post();
    ASSERT_EQ(rows.applyUpdates(0), 0);
    EXPECT_EQ(database.query("SELECT ARQUIVO FROM REPOSITORIO WHERE ID = 4").at(0).at(0), "APP\\B");
}

// Once an identifier was seen, the largest costs a few rows of the header
// table, not every header: a run of many new files into a large repository
// keeps its pace.
TEST_F(RepositoryLargestTest, ReadsAFewHeadersOnceOneWasSeen) {
    database.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 3000) DO BEGIN "
                     "INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (:I, 'F' || :I); I = I + 1; "
                     "END END");
    const auto headersRead = [&] {
        auto& rows = dm.cds;
        rows.close();
        rows.setCommandText(
            "SELECT CAST(COALESCE(SUM(R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS), 0) AS "
            "INTEGER) FROM MON$ATTACHMENTS A JOIN MON$TABLE_STATS T ON T.MON$STAT_ID = "
            "A.MON$STAT_ID JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID "
            "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION AND "
            "T.MON$TABLE_NAME = 'REPOSITORIO'");
        rows.open();
        const std::int32_t read = rows.field(0).asInteger();
        rows.close();
        return read;
    };
    const std::int32_t before = headersRead();
    EXPECT_EQ(repository.largest().id, 3000);
    const std::int32_t first = headersRead() - before;
    EXPECT_GE(first, 3000) << "nothing seen yet: every header";
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (3001, 'G')");
    for (int k = 0; k < 3; ++k) {
        const std::int32_t start = headersRead();
        EXPECT_EQ(repository.lookUpNewHeader("H")->id, 3001);
        EXPECT_LT(headersRead() - start, 20);
    }
}

// The stored header updated without a look-up: only the one header the
// look-up finds, still with the identifier and stamp the stored headers
// read, and only on a header table whose shape the update assumes; any
// other leaves the file to the look-up.
struct GuardedUpdateCase {
    const char* name;
    const char* shape;     // changes the header table before anything; none when null
    const char* meanwhile; // run by another attachment after the headers were read
    const char* key;
    bool updated;
    const char* stamp; // the header's date afterwards
};

void PrintTo(const GuardedUpdateCase& c, std::ostream* out) {
    *out << c.name;
}

class RepositoryGuardedUpdateTest : public dbtest::DataModuleTest,
                                    public ::testing::WithParamInterface<GuardedUpdateCase> {};

TEST_P(RepositoryGuardedUpdateTest, UpdatesOnlyTheHeaderAsRead) {
    const GuardedUpdateCase& c = GetParam();
    if (c.shape) {
        database.execute(c.shape);
    }
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES "
                     "(2, 'APP\\B', '2024-01-01')");
    const auto read = repository.readStoredHeaders("APP\\").find("APP\\B");
    ASSERT_TRUE(read && read->storedAt);
    if (c.meanwhile) {
        database.execute(c.meanwhile);
    }
    dm.conexao.startTransaction();
    EXPECT_EQ(repository.updateHeaderIfUnchanged(c.key, read->id, *read->storedAt,
                                                 text::DateTime{2024, 6, 1}),
              c.updated);
    dm.conexao.commit();
    for (const auto& row :
         database.query("SELECT CAST(CAST(DATA_HORA AS DATE) AS VARCHAR(10)) FROM REPOSITORIO")) {
        EXPECT_EQ(row.at(0), c.stamp);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepositoryGuardedUpdateTest,
    ::testing::Values(
        GuardedUpdateCase{"AsRead", nullptr, nullptr, "APP\\B", true, "2024-06-01"},
        GuardedUpdateCase{"KeyWithTrailingBlanks", nullptr, nullptr, "APP\\B  ", true,
                          "2024-06-01"},
        GuardedUpdateCase{"OtherKey", nullptr, nullptr, "APP\\C", false, "2024-01-01"},
        GuardedUpdateCase{"StampChanged", nullptr,
                          "UPDATE REPOSITORIO SET DATA_HORA = '2024-01-01 00:00:01'", "APP\\B",
                          false, "2024-01-01"},
        GuardedUpdateCase{"IdentifierChanged", nullptr, "UPDATE REPOSITORIO SET ID = 3", "APP\\B",
                          false, "2024-01-01"},
        GuardedUpdateCase{"Deleted", nullptr, "DELETE FROM REPOSITORIO", "APP\\B", false, ""},
        GuardedUpdateCase{"ExtraColumn", "ALTER TABLE REPOSITORIO ADD NOTA VARCHAR(10)", nullptr,
                          "APP\\B", false, "2024-01-01"},
        GuardedUpdateCase{"ComputedColumn",
                          "ALTER TABLE REPOSITORIO ADD DOBRO COMPUTED BY (ID * 2)", nullptr,
                          "APP\\B", false, "2024-01-01"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two headers of one key, which only a table without keys can hold: neither
// is updated, whichever the stored headers name.
class RepositoryGuardedKeylessTest : public dbtest::DataModuleTest {
protected:
    RepositoryGuardedKeylessTest()
        : DataModuleTest(testsupport::TestDatabase::Mode::Embedded, "",
                         testsupport::TestDatabase::Keys::None) {}
};

TEST_F(RepositoryGuardedKeylessTest, LeavesDuplicatedHeadersToTheLookUp) {
    database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES "
                     "(2, 'APP\\B', '2024-01-01')");
    const auto read = repository.readStoredHeaders("APP\\").find("APP\\B");
    ASSERT_TRUE(read && read->storedAt);
    for (const char* duplicate : {"(2, 'APP\\B', '2024-01-01')", "(3, 'APP\\B', '2024-01-01')"}) {
        database.execute(std::string("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES ") +
                         duplicate);
        dm.conexao.startTransaction();
        EXPECT_FALSE(repository.updateHeaderIfUnchanged("APP\\B", read->id, *read->storedAt,
                                                        text::DateTime{2024, 6, 1}))
            << duplicate;
        dm.conexao.commit();
        EXPECT_EQ(database.query("SELECT 1 FROM REPOSITORIO WHERE DATA_HORA > '2024-01-01'").size(),
                  0u);
        database.execute("DELETE FROM REPOSITORIO WHERE ID = 3 OR ID = 2");
        database.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES "
                         "(2, 'APP\\B', '2024-01-01')");
    }
}

} // namespace
