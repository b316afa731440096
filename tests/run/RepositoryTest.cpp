// The repository hands the content windows the content table's facts, read
// once: with the stored headers, as a run reads them first, or on their own
// when content comes first. Either way a file is read and written the same.

#include "ContentRows.h"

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

} // namespace
