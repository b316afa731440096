// A file's content rows read, compared and written a window at a time must
// reach the tables exactly as in one pass over every row: the same row
// operations in the same order, as an audit trigger records them, with no
// more rows held at once than a window.

#include "AuditedDatabase.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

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
};

std::vector<std::int32_t> oneTo(std::int32_t count) {
    std::vector<std::int32_t> numbers;
    for (std::int32_t i = 1; i <= count; ++i) {
        numbers.push_back(i);
    }
    return numbers;
}

std::vector<std::string> newLines(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
        lines.push_back(i % 3 == 0 ? "nova " + std::to_string(i) : "linha " + std::to_string(i));
    }
    return lines;
}

void storeNumbered(AuditedSide& side, const std::vector<std::int32_t>& numbers) {
    side.dm.conexao.startTransaction();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        side.dm.query.execute(
            "INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (?, ?, ?)",
            {1, numbers[i], db::Value("linha " + std::to_string(i + 1))});
    }
    side.dm.conexao.commit();
}

// Rewrites file 1 in its own transaction; returns the most rows any window
// held or had deleted at once.
int publish(AuditedSide& side, std::int32_t window, const std::vector<std::string>& lines) {
    Repository repository(side.dm);
    repository.setContentWindow(window);
    db::RowSet& rows = side.dm.cdsDados;
    int held = 0;
    const auto measure = [&] {
        held = std::max(held, rows.recordCount() + rows.pendingChanges().deletions);
    };
    checkStatus(side.dm.IniciaTransacao(50));
    const bool applied = dbtest::rewriteLines(repository, 1, lines, [&] {
        measure();
        return rows.applyUpdates(0) == 0;
    });
    EXPECT_TRUE(applied);
    measure();
    EXPECT_EQ(rows.applyUpdates(0), 0);
    checkStatus(side.dm.ConfirmaTransacao(50));
    return held;
}

class ContentWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ContentWindowTest, TriggersSeeWhatOnePassSends) {
    const WindowCase& c = GetParam();
    AuditedSide windows("", db::Provider::kDefaultBatchSize, c.keys);
    AuditedSide onePass("", db::Provider::kDefaultBatchSize, c.keys);
    const std::vector<std::string> lines = newLines(c.lines);
    for (AuditedSide* side : {&windows, &onePass}) {
        storeNumbered(*side, c.numbers);
    }
    const int held = publish(windows, kWindow, lines);
    publish(onePass, Repository::kDefaultContentWindow, lines);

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
    Cases, ContentWindowTest,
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
        WindowCase{"RepeatedNumbers", {1, 2, 2, 3, 3, 4, 5}, 9, true, TestDatabase::Keys::None}),
    [](const auto& info) { return std::string(info.param.name); });

// A window that the server refuses fails the rewrite; the file's rollback
// leaves every row of the old version, the windows applied before included.
struct RefusalCase {
    const char* name;
    int refusedLine;
};

class ContentWindowRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ContentWindowRefusalTest, RollbackLeavesTheOldVersionWhole) {
    AuditedSide side("", db::Provider::kDefaultBatchSize);
    storeNumbered(side, oneTo(10));
    const std::vector<std::string> before = side.content();
    const std::vector<std::string> auditBefore = side.audit();
    std::vector<std::string> lines;
    for (int i = 1; i <= 10; ++i) {
        lines.push_back(i == GetParam().refusedLine ? "RECUSADA" : "nova " + std::to_string(i));
    }

    Repository repository(side.dm);
    repository.setContentWindow(kWindow);
    db::RowSet& rows = side.dm.cdsDados;
    checkStatus(side.dm.IniciaTransacao(50));
    int windowsApplied = 0;
    const bool applied = dbtest::rewriteLines(repository, 1, lines, [&] {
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

INSTANTIATE_TEST_SUITE_P(Cases, ContentWindowRefusalTest,
                         ::testing::Values(RefusalCase{"InTheLastWindow", 10},
                                           RefusalCase{"InAMiddleWindow", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
