#pragma once

// Stored content rows and their rewrite, for the tests of the content
// windows and of the repository that hands them the content table's facts.

#include "AuditedDatabase.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace contentrows {

inline std::vector<std::int32_t> oneTo(std::int32_t count) {
    std::vector<std::int32_t> numbers;
    for (std::int32_t i = 1; i <= count; ++i) {
        numbers.push_back(i);
    }
    return numbers;
}

// Lines "linha i", every third one "nova i" instead.
inline std::vector<std::string> newLines(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
        lines.push_back(i % 3 == 0 ? "nova " + std::to_string(i) : "linha " + std::to_string(i));
    }
    return lines;
}

// Leaves the keyless content table without the plain index that stands for
// its missing key.
inline void dropContentIndex(dbtest::AuditedSide& side) {
    side.dm.conexao.startTransaction();
    side.dm.query.execute("DROP INDEX REPOSITORIO_DADOS_PK_IX");
    side.dm.conexao.commit();
}

// Rows of file 1 numbered as given, the i-th holding "linha i".
inline void storeNumbered(dbtest::AuditedSide& side, const std::vector<std::int32_t>& numbers) {
    side.dm.conexao.startTransaction();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        side.dm.query.execute(
            "INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (?, ?, ?)",
            {1, numbers[i], db::Value("linha " + std::to_string(i + 1))});
    }
    side.dm.conexao.commit();
}

// A file of more rows than the indexed window holds, on content tables of
// every kind: its rows are held in windows of the indexed size where an
// index leads with the file's identifier, and all at once where none does or
// where the numbers are not fit for windows.
struct LargeFileCase {
    const char* name;
    testsupport::TestDatabase::Keys keys;
    // Drops the plain index that stands for the missing key.
    bool indexDropped;
    // One line number stored twice: every row is then read at once.
    bool repeated;
    // The most rows held at once.
    int held;
};

inline constexpr std::int32_t kLargeFileRows = ContentWindows::kDefaultWindow + 904;

inline std::vector<LargeFileCase> largeFileCases() {
    using Keys = testsupport::TestDatabase::Keys;
    return {{"Keyed", Keys::Declared, false, false, ContentWindows::kDefaultWindow},
            {"KeylessIndexed", Keys::None, false, false, ContentWindows::kDefaultWindow},
            {"KeylessUnindexed", Keys::None, true, false, kLargeFileRows},
            {"KeylessIndexedRepeated", Keys::None, false, true, kLargeFileRows},
            {"KeylessUnindexedRepeated", Keys::None, true, true, kLargeFileRows}};
}

inline std::string largeFileCaseName(const ::testing::TestParamInfo<LargeFileCase>& info) {
    return info.param.name;
}

// The case's table and its file of kLargeFileRows rows.
inline void storeLargeFile(dbtest::AuditedSide& side, const LargeFileCase& c) {
    if (c.indexDropped) {
        dropContentIndex(side);
    }
    std::vector<std::int32_t> numbers = oneTo(kLargeFileRows);
    if (c.repeated) {
        numbers[kLargeFileRows / 2] = numbers[kLargeFileRows / 2 - 1];
    }
    storeNumbered(side, numbers);
}

struct Rewritten {
    // The most rows any window held or had deleted at once.
    int held = 0;
    // How many windows were applied before the last.
    int windowsDone = 0;
};

// Rewrites file 1 to `lines` in its own transaction, applying every window.
inline Rewritten rewriteMeasured(dbtest::AuditedSide& side, const ContentWindows& windows,
                                 const std::vector<std::string>& lines) {
    db::RowSet& rows = side.dm.cdsDados;
    Rewritten rewritten;
    const auto measure = [&] {
        rewritten.held =
            std::max(rewritten.held, rows.recordCount() + rows.pendingChanges().deletions);
    };
    checkStatus(side.dm.IniciaTransacao(50));
    const bool applied = dbtest::rewriteLines(windows, 1, lines, [&] {
        measure();
        ++rewritten.windowsDone;
        return rows.applyUpdates(0) == 0;
    });
    EXPECT_TRUE(applied);
    measure();
    EXPECT_EQ(rows.applyUpdates(0), 0);
    checkStatus(side.dm.ConfirmaTransacao(50));
    return rewritten;
}

} // namespace contentrows
