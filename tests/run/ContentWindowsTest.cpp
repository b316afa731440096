// A file's content rows read, compared and written a window at a time must
// reach the tables exactly as in one pass over every row: the same row
// operations in the same order, as an audit trigger records them, with no
// more rows held at once than a window.

#include "ContentRows.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using contentrows::dropContentIndex;
using contentrows::newLines;
using contentrows::oneTo;
using contentrows::storeNumbered;
using dbtest::AuditedSide;
using testsupport::TestDatabase;

constexpr std::int32_t kWindow = 3;

// Stored rows numbered as given, the i-th holding "linha i"; the new content
// has `lines` lines, every third one changed.
struct WindowCase {
    const char* name;
    std::vector<std::int32_t> numbers;
    int lines;
    // Numbers that windows cannot follow (repeated, zero): every stored row
    // is read at once.
    bool readAtOnce = false;
    TestDatabase::Keys keys = TestDatabase::Keys::Declared;
    // No index at all on the content table: a file that fits a window is read
    // as the server finds its rows and sorted here.
    bool unindexed = false;
};

// Rewrites file 1 in its own transaction; returns the most rows any window
// held or had deleted at once. A window of 0 leaves the size to the content
// table's facts.
int publish(AuditedSide& side, std::int32_t window, const std::vector<std::string>& lines) {
    ContentWindows windows(side.dm, ContentTableFacts::read(side.dm), window);
    return contentrows::rewriteMeasured(side, windows, lines).held;
}

class ContentWindowsTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ContentWindowsTest, TriggersSeeWhatOnePassSends) {
    const WindowCase& c = GetParam();
    AuditedSide windows("", db::Provider::kDefaultBatchSize, c.keys);
    AuditedSide onePass("", db::Provider::kDefaultBatchSize, c.keys);
    const std::vector<std::string> lines = newLines(c.lines);
    for (AuditedSide* side : {&windows, &onePass}) {
        if (c.unindexed) {
            dropContentIndex(*side);
        }
        storeNumbered(*side, c.numbers);
    }
    const int held = publish(windows, kWindow, lines);
    publish(onePass, ContentWindows::kDefaultWindow, lines);

    EXPECT_EQ(windows.audit(), onePass.audit());
    EXPECT_EQ(windows.content(), onePass.content());
    std::vector<std::string> expected;
    for (int i = 1; i <= c.lines; ++i) {
        expected.push_back("1 " + std::to_string(i) + " '" + lines[i - 1] + "' ");
    }
    EXPECT_EQ(windows.content(), expected);
    if (c.readAtOnce) {
        EXPECT_EQ(held, static_cast<int>(c.numbers.size()));
    } else {
        EXPECT_LE(held, kWindow);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentWindowsTest,
    ::testing::Values(
        WindowCase{"NothingStored", {}, 8}, WindowCase{"Grows", oneTo(7), 11},
        WindowCase{"SameLength", oneTo(9), 9}, WindowCase{"Shrinks", oneTo(11), 2},
        WindowCase{"ShrinksToNothing", oneTo(10), 0}, WindowCase{"EndsAtAWindowsEnd", oneTo(9), 6},
        WindowCase{"EndsInsideTheLastWindow", oneTo(8), 7},
        WindowCase{"OneFullWindowGrows", oneTo(3), 5},
        WindowCase{"OneFullWindowShrinks", oneTo(3), 1},
        WindowCase{"GapsRenumbered", {2, 3, 5, 8, 13, 21, 34, 55}, 5},
        WindowCase{"GapsRenumberedAndGrown", {2, 3, 5, 8, 13}, 9},
        // Without keys or indexes the rows are found by their RDB$DB_KEY.
        WindowCase{"KeylessGrows", oneTo(7), 11, false, TestDatabase::Keys::None},
        WindowCase{"KeylessShrinks", oneTo(11), 2, false, TestDatabase::Keys::None},
        WindowCase{"KeylessGapsRenumbered",
                   {2, 3, 5, 8, 13, 21, 34, 55},
                   5,
                   false,
                   TestDatabase::Keys::None},
        WindowCase{"FromZero", {0, 1, 2, 3, 4, 5, 6}, 4, true, TestDatabase::Keys::None},
        WindowCase{"RepeatedNumbers", {1, 2, 2, 3, 3, 4, 5}, 9, true, TestDatabase::Keys::None},
        // Stored out of order: the server finds them in that order.
        WindowCase{"UnindexedOutOfOrderGrows", {3, 1, 2}, 5, false, TestDatabase::Keys::None, true},
        WindowCase{
            "UnindexedOutOfOrderShrinks", {2, 3, 1}, 1, false, TestDatabase::Keys::None, true},
        WindowCase{"UnindexedGapsRenumbered", {8, 2, 5}, 3, false, TestDatabase::Keys::None, true},
        WindowCase{"UnindexedLargerThanAWindow",
                   {7, 6, 5, 4, 3, 2, 1},
                   5,
                   false,
                   TestDatabase::Keys::None,
                   true},
        WindowCase{"UnindexedRepeated", {2, 1, 2}, 4, true, TestDatabase::Keys::None, true},
        // The key keeps the numbers distinct: the first window tells the rest.
        WindowCase{"KeyedGrowsPastTwoWindows", oneTo(8), 10},
        // Renumbering upwards would break the key: the file is emptied.
        WindowCase{"KeyedFromZero", {0, 1, 2, 3, 4, 5, 6}, 0, true, TestDatabase::Keys::Declared},
        WindowCase{
            "KeylessIndexedRepeated", {1, 2, 3, 3, 4, 5}, 7, true, TestDatabase::Keys::None}),
    [](const auto& info) { return std::string(info.param.name); });

// Left to choose, the windows are of the indexed size where an index leads
// with the file's identifier, and of the larger size where none does, which
// then holds the whole file; either way the tables end as after one pass.
class ContentWindowsSizeTest : public ::testing::TestWithParam<contentrows::LargeFileCase> {};

TEST_P(ContentWindowsSizeTest, FollowsTheIndexes) {
    const contentrows::LargeFileCase& c = GetParam();
    AuditedSide chosen("", db::Provider::kDefaultBatchSize, c.keys);
    AuditedSide onePass("", db::Provider::kDefaultBatchSize, c.keys);
    for (AuditedSide* side : {&chosen, &onePass}) {
        contentrows::storeLargeFile(*side, c);
    }
    const std::vector<std::string> lines = newLines(contentrows::kLargeFileRows - 100);
    EXPECT_EQ(publish(chosen, 0, lines), c.held);
    publish(onePass, ContentWindows::kUnindexedWindow, lines);
    EXPECT_EQ(chosen.audit(), onePass.audit());
    EXPECT_EQ(chosen.content(), onePass.content());
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentWindowsSizeTest,
                         ::testing::ValuesIn(contentrows::largeFileCases()),
                         contentrows::largeFileCaseName);

// A window that the server refuses fails the rewrite; the file's rollback
// leaves every row of the old version, the windows applied before included.
struct RefusalCase {
    const char* name;
    int refusedLine;
};

class ContentWindowsRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ContentWindowsRefusalTest, RollbackLeavesTheOldVersionWhole) {
    AuditedSide side("", db::Provider::kDefaultBatchSize);
    storeNumbered(side, oneTo(10));
    const std::vector<std::string> before = side.content();
    const std::vector<std::string> auditBefore = side.audit();
    std::vector<std::string> lines;
    for (int i = 1; i <= 10; ++i) {
        lines.push_back(i == GetParam().refusedLine ? "RECUSADA" : "nova " + std::to_string(i));
    }

    ContentWindows windows(side.dm, ContentTableFacts::read(side.dm), kWindow);
    db::RowSet& rows = side.dm.cdsDados;
    checkStatus(side.dm.IniciaTransacao(50));
    int windowsApplied = 0;
    const bool applied = dbtest::rewriteLines(windows, 1, lines, [&] {
        if (rows.applyUpdates(0) != 0) {
            return false;
        }
        ++windowsApplied;
        return true;
    });
    const bool lastApplied = applied && rows.applyUpdates(0) == 0;
    EXPECT_FALSE(lastApplied);
    EXPECT_EQ(windowsApplied, (GetParam().refusedLine - 1) / kWindow);
    EXPECT_EQ(applied, GetParam().refusedLine > 9) << "only the last window is left to the caller";
    checkStatus(side.dm.DesfazTransacao(50));

    EXPECT_EQ(side.content(), before);
    EXPECT_EQ(side.audit(), auditBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentWindowsRefusalTest,
                         ::testing::Values(RefusalCase{"InTheLastWindow", 10},
                                           RefusalCase{"InAMiddleWindow", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// Comparing with a file a window at a time finds the first line whose row
// differs, as comparing every row at once does, with no more rows held at
// once than a window; once the file is published, nothing differs. The
// stored rows hold "linha 1", "linha 2", ... in the order given; the file's
// lines are "linha 1" to "linha N".
struct CompareCase {
    const char* name;
    std::vector<std::int32_t> numbers;
    int lines;
    std::int32_t firstDifference;
    bool readAtOnce = false;
};

std::int32_t compare(AuditedSide& side, std::int32_t window, int lineCount, int& held) {
    ContentWindows windows(side.dm, ContentTableFacts::read(side.dm), window);
    int next = 0;
    return windows.firstDifferingLine(1, [&](std::string& line) {
        held = std::max(held, side.dm.cdsDados.recordCount());
        if (next == lineCount) {
            return false;
        }
        line = "linha " + std::to_string(++next);
        return true;
    });
}

class ContentWindowsCompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(ContentWindowsCompareTest, FindsTheFirstDifferingLineAWindowAtATime) {
    const CompareCase& c = GetParam();
    AuditedSide side("", db::Provider::kDefaultBatchSize, TestDatabase::Keys::None);
    storeNumbered(side, c.numbers);
    const std::vector<std::string> before = side.content();
    checkStatus(side.dm.IniciaTransacao(50));
    int held = 0;
    EXPECT_EQ(compare(side, kWindow, c.lines, held), c.firstDifference);
    if (c.readAtOnce) {
        EXPECT_EQ(held, static_cast<int>(c.numbers.size()));
    } else {
        EXPECT_LE(held, kWindow);
    }
    int heldAtOnce = 0;
    EXPECT_EQ(compare(side, ContentWindows::kDefaultWindow, c.lines, heldAtOnce),
              c.firstDifference);
    checkStatus(side.dm.DesfazTransacao(50));
    EXPECT_EQ(side.content(), before);

    std::vector<std::string> lines;
    for (int i = 1; i <= c.lines; ++i) {
        lines.push_back("linha " + std::to_string(i));
    }
    publish(side, kWindow, lines);
    checkStatus(side.dm.IniciaTransacao(50));
    EXPECT_EQ(compare(side, kWindow, c.lines, held), 0);
    checkStatus(side.dm.DesfazTransacao(50));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentWindowsCompareTest,
    ::testing::Values(CompareCase{"NothingStoredNoLines", {}, 0, 0},
                      CompareCase{"NothingStored", {}, 2, 1},
                      CompareCase{"SameOverSeveralWindows", oneTo(7), 7, 0},
                      CompareCase{"SameEndingAtAWindowsEnd", oneTo(6), 6, 0},
                      CompareCase{"RowMissingInTheSecondWindow", {1, 2, 3, 4, 6, 7}, 6, 5},
                      CompareCase{"RowPastTheLastLineAfterFullWindows", oneTo(7), 6, 7},
                      CompareCase{"LinesPastTheLastRowAfterFullWindows", oneTo(6), 8, 7},
                      CompareCase{"RepeatedNumberAtAWindowsEnd", {1, 2, 3, 3, 4, 5}, 6, 4, true},
                      CompareCase{"FromZero", {0, 1, 2, 3}, 4, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The comparison reads a file stored out of order on a table without any
// index as the rewrite does, and finds its rows in line order.
TEST(ContentWindowsCompareUnindexedTest, ComparesOutOfOrderRowsInLineOrder) {
    AuditedSide side("", db::Provider::kDefaultBatchSize, TestDatabase::Keys::None);
    dropContentIndex(side);
    side.dm.conexao.startTransaction();
    for (const std::int32_t number : {3, 1, 2}) {
        side.dm.query.execute(
            "INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (?, ?, ?)",
            {1, number, db::Value("linha " + std::to_string(number))});
    }
    side.dm.conexao.commit();
    for (const auto& [lineCount, firstDifference] :
         {std::pair{3, 0}, std::pair{4, 4}, std::pair{2, 3}}) {
        ContentWindows windows(side.dm, ContentTableFacts::read(side.dm));
        checkStatus(side.dm.IniciaTransacao(50));
        int next = 0;
        EXPECT_EQ(windows.firstDifferingLine(1,
                                             [&](std::string& line) {
                                                 if (next == lineCount) {
                                                     return false;
                                                 }
                                                 line = "linha " + std::to_string(++next);
                                                 return true;
                                             }),
                  firstDifference)
            << lineCount << " lines";
        checkStatus(side.dm.DesfazTransacao(50));
    }
}

} // namespace
