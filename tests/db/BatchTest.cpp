// Change lists applied in batches must reach the tables exactly as row by
// row: the same operations in the same order with the same values, as an
// audit trigger records them, and the same failures.

#include "db/Batch.h"
#include "AuditedDatabase.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::TestDatabase;

// What happens to one stored row on the forward walk over the content rows.
struct Action {
    enum class Kind { Keep, Edit, Remove };
    Kind kind = Kind::Keep;
    std::optional<int> sequence; // set SEQUENCIA to this
    std::optional<std::string> dados;
};

Action keep() {
    return {};
}
Action setDados(std::string dados) {
    return {Action::Kind::Edit, std::nullopt, std::move(dados)};
}
Action setBoth(int sequence, std::string dados) {
    return {Action::Kind::Edit, sequence, std::move(dados)};
}
Action setSequence(int sequence) {
    return {Action::Kind::Edit, sequence, std::nullopt};
}
Action removeRow() {
    return {Action::Kind::Remove, std::nullopt, std::nullopt};
}

// Stored rows (SEQUENCIA 1..n; a null DADOS where empty), the actions on them
// in order, then the rows appended.
struct ChangeList {
    std::vector<std::optional<std::string>> stored;
    std::vector<Action> actions;
    std::vector<std::string> appended;
};

std::string line(int i) {
    return "linha " + std::to_string(i);
}

std::vector<std::optional<std::string>> storedLines(int count) {
    std::vector<std::optional<std::string>> rows;
    for (int i = 1; i <= count; ++i) {
        rows.emplace_back(line(i));
    }
    return rows;
}

const std::vector<std::pair<const char*, std::function<ChangeList()>>> kChangeLists = {
    {"Inserts",
     [] {
         ChangeList list;
         for (int i = 1; i <= 300; ++i) {
             list.appended.push_back(line(i));
         }
         return list;
     }},
    {"Updates",
     [] {
         ChangeList list{storedLines(300), {}, {}};
         for (int i = 1; i <= 300; ++i) {
             list.actions.push_back(setDados("nova " + std::to_string(i)));
         }
         return list;
     }},
    {"Deletes",
     [] {
         ChangeList list{storedLines(300), {}, {}};
         list.actions.assign(300, removeRow());
         return list;
     }},
    {"Mixed",
     [] {
         ChangeList list{storedLines(40), {}, {}};
         list.stored[7].reset();
         list.stored[8].reset();
         for (int i = 1; i <= 40; ++i) {
             switch (i % 5) {
             case 0:
                 list.actions.push_back(removeRow());
                 break;
             case 1:
                 list.actions.push_back(keep());
                 break;
             case 2:
                 list.actions.push_back(setBoth(100 + i, "ambos " + std::to_string(i)));
                 break;
             case 3:
                 list.actions.push_back(setSequence(100 + i));
                 break;
             default:
                 list.actions.push_back(setDados(""));
             }
         }
         for (int i = 1; i <= 7; ++i) {
             list.appended.push_back("nova " + std::to_string(i));
         }
         return list;
     }},
    // Texts declared as long as the longest of their batch, in steps of 64
    // bytes, up to the column's length.
    {"LineLengths",
     [] {
         ChangeList list{storedLines(6), {}, {}};
         for (const std::size_t length : {63u, 64u, 65u, 8190u, 1u, 128u}) {
             list.actions.push_back(setDados(std::string(length, 'x')));
         }
         for (const std::size_t length : {0u, 65u, 8190u, 8189u, 64u}) {
             list.appended.push_back(std::string(length, 'y'));
         }
         return list;
     }},
    // The same value at one position in every entry of a batch, which the
    // batch sends once for all its statements.
    {"EqualValues",
     [] {
         ChangeList list{storedLines(200), {}, {}};
         list.stored[150].reset();
         list.actions.assign(200, setDados("igual"));
         list.appended.assign(200, "igual");
         return list;
     }},
    {"OneEntry",
     [] {
         return ChangeList{storedLines(5), {keep(), keep(), setDados("TRES")}, {}};
     }},
};

// DADOS as in the reference schema, or a text BLOB; batch sizes that put the
// lists above across batch boundaries in different places.
struct BatchCase {
    const char* name;
    std::size_t changeList;
    const char* variant;
    std::size_t batchSize;
    // Tables without keys, rows read with their RDB$DB_KEY.
    bool rowKeys = false;
};

std::vector<BatchCase> batchCases() {
    std::vector<BatchCase> cases;
    for (std::size_t i = 0; i < kChangeLists.size(); ++i) {
        cases.push_back({kChangeLists[i].first, i, "", db::Provider::kDefaultBatchSize});
        cases.push_back({kChangeLists[i].first, i, "", 3});
        cases.push_back({kChangeLists[i].first, i, "BLOB SUB_TYPE TEXT", 7});
        cases.push_back({kChangeLists[i].first, i, "", db::Provider::kDefaultBatchSize, true});
        cases.push_back({kChangeLists[i].first, i, "BLOB SUB_TYPE TEXT", 7, true});
    }
    return cases;
}

using Side = dbtest::AuditedSide;

// Walks the content rows forward doing the list's actions, then appends.
void record(Side& side, const ChangeList& list) {
    db::RowSet& rows = side.dm.cdsDados;
    for (const Action& action : list.actions) {
        if (action.kind == Action::Kind::Remove) {
            rows.remove();
            continue;
        }
        if (action.kind == Action::Kind::Edit) {
            rows.edit();
            if (action.sequence) {
                rows.fieldByName("SEQUENCIA").setInteger(*action.sequence);
            }
            if (action.dados) {
                rows.fieldByName("DADOS").setString(*action.dados);
            }
            rows.post();
        }
        rows.next();
    }
    for (std::size_t i = 0; i < list.appended.size(); ++i) {
        rows.append();
        rows.fieldByName("ID").setInteger(1);
        rows.fieldByName("SEQUENCIA").setInteger(static_cast<std::int32_t>(1000 + i));
        rows.fieldByName("DADOS").setString(list.appended[i]);
        rows.post();
    }
}

// Applies one change list row by row and batched to two fresh databases.
struct Pair {
    Pair(const std::string& variant, std::size_t batchSize,
         TestDatabase::Keys keys = TestDatabase::Keys::Declared)
        : rowByRow(variant, 1, keys), batched(variant, batchSize, keys) {}

    template <class F> void forEach(F&& f) {
        f(rowByRow);
        f(batched);
    }

    void expectSameTables() {
        EXPECT_EQ(batched.audit(), rowByRow.audit());
        EXPECT_EQ(batched.content(), rowByRow.content());
    }

    Side rowByRow;
    Side batched;
};

class BatchApplyTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchApplyTest, TriggersSeeWhatRowByRowSends) {
    const ChangeList list = kChangeLists[GetParam().changeList].second();
    Pair pair(GetParam().variant, GetParam().batchSize,
              GetParam().rowKeys ? TestDatabase::Keys::None : TestDatabase::Keys::Declared);
    pair.forEach([&](Side& side) {
        side.store(list.stored);
        side.open(GetParam().rowKeys);
        record(side, list);
        checkStatus(side.dm.IniciaTransacao(50));
        EXPECT_EQ(side.dm.cdsDados.applyUpdates(0), 0);
        EXPECT_TRUE(side.dm.cdsDados.pendingStatements().empty());
        checkStatus(side.dm.ConfirmaTransacao(50));
    });
    pair.expectSameTables();
    ASSERT_FALSE(pair.rowByRow.audit().empty());

    // Entries of one statement shape share a batch; the mixed list changes
    // shape at almost every entry.
    const std::size_t entries = pair.rowByRow.dm.dspDados.statementsSent();
    const std::size_t batches = pair.batched.dm.dspDados.statementsSent();
    if (entries == 1) {
        EXPECT_EQ(batches, 1u);
    } else if (std::string(GetParam().name) == "Mixed") {
        EXPECT_LT(batches, entries);
    } else {
        EXPECT_LE(batches * 2, entries) << "sent in batches, not row by row";
    }
}

INSTANTIATE_TEST_SUITE_P(ChangeLists, BatchApplyTest, ::testing::ValuesIn(batchCases()),
                         [](const auto& info) {
                             return std::string(info.param.name) +
                                    (*info.param.variant ? "TextBlob" : "") +
                                    (info.param.rowKeys ? "RowKeys" : "") + "Batch" +
                                    std::to_string(info.param.batchSize);
                         });

// Failures in the middle of a batch of ten updates: the entries before stay
// in the transaction, the failed one is undone, nothing after it is sent;
// with one failure allowed, applying goes on after it.
struct FailureCase {
    const char* name;
    int maxErrors;
    std::string rowFive; // the new line of stored row 5
    // Run after the rows are stored, and after the changes are recorded.
    std::function<void(Side&)> beforeOpen;
    std::function<void(Side&)> beforeApply;
    bool transactionRolledBack;
    bool rowKeys = false;
};

class BatchFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BatchFailureTest, FailsAsRowByRow) {
    const FailureCase& c = GetParam();
    // Without keys, so that a second row can share a content row's number.
    Pair pair("", db::Provider::kDefaultBatchSize, TestDatabase::Keys::None);
    std::size_t auditBefore = 0;
    pair.forEach([&](Side& side) {
        side.store(storedLines(10));
        if (c.beforeOpen) {
            c.beforeOpen(side);
        }
        side.open(c.rowKeys);
        ChangeList list;
        for (int i = 1; i <= 10; ++i) {
            list.actions.push_back(setDados(i == 5 ? c.rowFive : "nova " + std::to_string(i)));
        }
        record(side, list);
        if (c.beforeApply) {
            c.beforeApply(side);
        }
        auditBefore = side.audit().size();
        checkStatus(side.dm.IniciaTransacao(50));
        EXPECT_EQ(side.dm.cdsDados.applyUpdates(c.maxErrors), 1);
        EXPECT_EQ(side.dm.conexao.activeTransactions(), c.transactionRolledBack ? 0 : 1);
    });
    pair.expectSameTables();
    if (!c.transactionRolledBack) {
        EXPECT_EQ(pair.batched.audit().size() - auditBefore, c.maxErrors == 0 ? 4u : 9u)
            << "the entries before the failed one stay, the failed one is undone";
        pair.forEach([](Side& side) { checkStatus(side.dm.DesfazTransacao(50)); });
    }
    pair.forEach([&](Side& side) {
        EXPECT_EQ(side.audit().size(), auditBefore) << "nothing stays after the rollback";
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchFailureTest,
    ::testing::Values(
        FailureCase{"Refused", 0, "RECUSADA", nullptr, nullptr, false},
        FailureCase{"RefusedOneAllowed", 1, "RECUSADA", nullptr, nullptr, false},
        FailureCase{"NoRow", 0, "nova 5", nullptr,
                    [](Side& side) {
                        side.database.execute(
                            "UPDATE REPOSITORIO_DADOS SET DADOS = 'outra' WHERE SEQUENCIA = 5");
                    },
                    false},
        FailureCase{"RefusedByRowKey", 0, "RECUSADA", nullptr, nullptr, false, true},
        FailureCase{"NoRowByRowKey", 0, "nova 5", nullptr,
                    [](Side& side) {
                        side.database.execute(
                            "UPDATE REPOSITORIO_DADOS SET DADOS = 'outra' WHERE SEQUENCIA = 5");
                    },
                    false, true},
        FailureCase{"TwoRows", 0, "nova 5",
                    [](Side& side) {
                        side.database.execute("INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, "
                                              "DADOS) VALUES (1, 5, 'linha 5')");
                    },
                    nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Inserts packed into long texts reach the table as row by row: the same
// rows in the same order, integers exact, null apart from the empty text,
// bytes unchanged, texts whole up to their columns' length, across the texts
// and blocks that a long list takes. Tables whose values a text cannot carry
// unchanged (a scaled NUMERIC, a text too long for one) are sent as before.
struct PackedTable {
    const char* name;
    const char* n;       // the type of column N
    std::size_t longest; // of column L, which holds texts up to that length
    bool packed;
    // The attachment's character set: texts other than NONE are converted
    // from it, so that their bytes as sent are not what is stored.
    const char* charSet = "";
};

void PrintTo(const PackedTable& table, std::ostream* out) {
    *out << table.name;
}

class PackedValuesTest : public ::testing::TestWithParam<PackedTable> {};

std::string bytesFrom(int first, int last) {
    std::string text;
    for (int c = first; c <= last; ++c) {
        text += static_cast<char>(c);
    }
    return text;
}

// The values of S, I, B, N, T, U and L in each row, chosen to break a packing
// that trusts lengths, markers, separators or a text's character set.
std::vector<std::vector<db::Value>> awkwardRows(std::size_t longest) {
    using V = db::Value;
    const V null = V::null();
    std::string utf8;
    for (int k = 0; k < 10; ++k) {
        utf8 += "\xc3\xa7";
    }
    return {
        {null, null, null, null, null, null, null},
        {0, 0, 0, 0, "", "", ""},
        {-1, -1, -1, -1, "N00000", "V00003abc", "00005"},
        {-32768, std::int64_t{-2147483647} - 1, std::numeric_limits<std::int64_t>::min(), -7, "V",
         "N", "N00000V"},
        {32767, 2147483647, std::numeric_limits<std::int64_t>::max(), 12345, std::string(40, 'x'),
         utf8, std::string(longest, 'z')},
        {1, 2, 3, 4, bytesFrom(0x80, 0xa7), bytesFrom(0x30, 0x39), bytesFrom(1, 255)},
        {null, 5, null, null, "  a  ", null, std::string(longest - 1, ' ')},
        {7, null, 8, null, bytesFrom(0xd8, 0xff), "", null},
    };
}

TEST_P(PackedValuesTest, RowsArriveAsRowByRow) {
    const PackedTable& table = GetParam();
    const std::vector<std::string> names{"S", "I", "B", "N", "T", "U", "L"};
    const std::vector<std::vector<db::Value>> rows = awkwardRows(table.longest);
    // Enough rows that the longest texts fill over 128 packed texts.
    constexpr int kRepeats = 150;
    Pair pair("", db::Provider::kDefaultBatchSize);
    pair.forEach([&](Side& side) {
        side.dm.conexao.close();
        side.dm.conexao.params()["ServerCharSet"] = table.charSet;
        dbtest::connect(side.dm, side.database);
        side.database.execute(std::string("CREATE TABLE VALORES (K INTEGER NOT NULL PRIMARY KEY, "
                                          "ORDEM INTEGER, S SMALLINT, I INTEGER, B BIGINT, N ") +
                              table.n +
                              ", T VARCHAR(40) CHARACTER SET WIN1252, U VARCHAR(20) CHARACTER "
                              "SET UTF8, L VARCHAR(" +
                              std::to_string(table.longest) + ") CHARACTER SET NONE)");
        side.database.execute("CREATE SEQUENCE VALORES_ORDEM");
        side.database.execute("CREATE TRIGGER VALORES_ORDEM FOR VALORES BEFORE INSERT AS BEGIN "
                              "NEW.ORDEM = NEXT VALUE FOR VALORES_ORDEM; END");
        db::RowSet& set = side.dm.cdsDados;
        set.close();
        set.setCommandText("SELECT K, S, I, B, N, T, U, L FROM VALORES");
        set.open();
        int k = 0;
        for (int r = 0; r < kRepeats; ++r) {
            for (const auto& row : rows) {
                set.append();
                set.fieldByName("K").setInteger(++k);
                for (std::size_t c = 0; c < names.size(); ++c) {
                    set.fieldByName(names[c]).setValue(row[c]);
                }
                set.post();
            }
        }
        checkStatus(side.dm.IniciaTransacao(50));
        EXPECT_EQ(set.applyUpdates(0), 0) << set.applyFailure();
        checkStatus(side.dm.ConfirmaTransacao(50));
    });
    const std::string select = "SELECT K, ORDEM, S, I, B, N, T, U, L FROM VALORES ORDER BY K";
    const std::vector<std::string> stored = pair.batched.rowsOf(select);
    EXPECT_EQ(stored, pair.rowByRow.rowsOf(select));
    ASSERT_EQ(stored.size(), rows.size() * kRepeats);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string expected = std::to_string(i + 1) + " " + std::to_string(i + 1) + " ";
        for (const db::Value& value : rows[i]) {
            expected += value.isNull()                             ? "null"
                        : value.kind() == db::Value::Kind::Integer ? std::to_string(value.integer())
                                                                   : "'" + value.text() + "'";
            expected += ' ';
        }
        EXPECT_EQ(stored[i], expected) << "row " << i + 1;
    }
    const std::size_t blocks = pair.batched.dm.dspDados.statementsSent();
    if (table.packed) {
        EXPECT_GE(blocks, 2u) << "128 texts at most per block";
        EXPECT_LE(blocks, 3u);
    } else {
        EXPECT_GE(blocks, rows.size() * kRepeats / 256);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PackedValuesTest,
    ::testing::Values(PackedTable{"Packed", "INTEGER", 31000, true},
                      PackedTable{"ScaledNumber", "NUMERIC(9,2)", 31000, false},
                      PackedTable{"LongestText", "INTEGER", 32765, false},
                      PackedTable{"Win1252Attachment", "INTEGER", 31000, false, "WIN1252"}),
    [](const auto& info) { return std::string(info.param.name); });

// Inserts of one value each, the same in all: the block's texts carry
// nothing, and every entry is still inserted.
TEST(PackedSharedTest, EntriesWhoseValuesAreAllSharedAreEachInserted) {
    Pair pair("", db::Provider::kDefaultBatchSize);
    pair.forEach([&](Side& side) {
        side.database.execute("CREATE TABLE DUPLAS (T VARCHAR(10))");
        db::RowSet& set = side.dm.cdsDados;
        set.close();
        set.setCommandText("SELECT T FROM DUPLAS");
        set.open();
        for (int i = 0; i < 300; ++i) {
            set.append();
            set.fieldByName("T").setString("igual");
            set.post();
        }
        checkStatus(side.dm.IniciaTransacao(50));
        EXPECT_EQ(set.applyUpdates(0), 0) << set.applyFailure();
        checkStatus(side.dm.ConfirmaTransacao(50));
    });
    const std::string count = "SELECT COUNT(*), MIN(T), MAX(T) FROM DUPLAS";
    EXPECT_EQ(pair.batched.rowsOf(count), pair.rowByRow.rowsOf(count));
    EXPECT_EQ(pair.batched.rowsOf(count), (std::vector<std::string>{"300 'igual' 'igual' "}));
    EXPECT_EQ(pair.batched.dm.dspDados.statementsSent(), 1u);
}

// A row refused in a packed block of new lines: the rows before it stay, it
// is undone alone and named, nothing after it is sent, or with one failure
// allowed the rest go on; wherever it lies among the block's texts.
struct PackedRefusalCase {
    const char* name;
    std::size_t lines;
    std::size_t refused; // 0-based
    std::size_t length;  // of every other line
    int maxErrors;
};

void PrintTo(const PackedRefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class PackedRefusalTest : public ::testing::TestWithParam<PackedRefusalCase> {};

TEST_P(PackedRefusalTest, NamesTheRefusedLineAsRowByRow) {
    const PackedRefusalCase& c = GetParam();
    Pair pair("", db::Provider::kDefaultBatchSize);
    pair.forEach([&](Side& side) {
        side.open();
        ChangeList list;
        for (std::size_t i = 0; i < c.lines; ++i) {
            list.appended.push_back(i == c.refused ? "RECUSADA"
                                                   : std::string(c.length, 'a' + i % 26));
        }
        record(side, list);
        checkStatus(side.dm.IniciaTransacao(50));
        EXPECT_EQ(side.dm.cdsDados.applyUpdates(c.maxErrors), 1);
        EXPECT_NE(side.dm.cdsDados.applyFailure().find("linha recusada"), std::string::npos)
            << side.dm.cdsDados.applyFailure();
        EXPECT_EQ(side.dm.cdsDados.unappliedValue("SEQUENCIA"),
                  db::Value(static_cast<std::int64_t>(1000 + c.refused)));
    });
    pair.expectSameTables();
    EXPECT_EQ(pair.batched.content().size(), c.maxErrors == 0 ? c.refused : c.lines - 1);
    EXPECT_LT(pair.batched.dm.dspDados.statementsSent(), c.lines / 10 + 3)
        << "sent packed, redone row by row only where refused";
}

INSTANTIATE_TEST_SUITE_P(Cases, PackedRefusalTest,
                         ::testing::Values(PackedRefusalCase{"First", 1000, 0, 20, 0},
                                           PackedRefusalCase{"Middle", 1000, 600, 20, 0},
                                           PackedRefusalCase{"Last", 1000, 999, 20, 0},
                                           PackedRefusalCase{"MiddleOneAllowed", 1000, 600, 20, 1},
                                           PackedRefusalCase{"LaterText", 400, 301, 8000, 0},
                                           PackedRefusalCase{"LaterTextOneAllowed", 400, 301, 8000,
                                                             1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The content table's ID and DADOS as the server describes them, written
// through an attachment of character set NONE.
db::StatementTarget contentTarget() {
    db::Column id;
    id.name = id.field = "ID";
    id.relation = "REPOSITORIO_DADOS";
    id.type = db::Column::Long;
    id.length = 4;
    db::Column dados = id;
    dados.name = dados.field = "DADOS";
    dados.type = db::Column::Varying;
    dados.length = dados.charLength = 255;
    static const db::TableColumns facts{{}, {{"DADOS", "WIN1252"}}, false};
    return {"REPOSITORIO_DADOS", {id, dados}, &facts, true};
}

// Which entries one block carries, from the described columns alone: the
// following entries whose statements have the first one's text, up to the
// batch size; a value the same in all of them is sent once.
TEST(BatchCollectTest, EndsAtTheFirstEntryOfAnotherStatementAndAtTheBatchSize) {
    const db::StatementTarget target = contentTarget();

    // Updates of DADOS; the fourth row was read with a null DADOS, which its
    // search condition compares with IS NULL.
    std::vector<std::vector<db::Value>> fetched, current;
    for (int i = 0; i < 6; ++i) {
        fetched.push_back({1, i == 3 ? db::Value::null() : db::Value("linha")});
        current.push_back({1, "nova " + std::to_string(i)});
    }
    const db::ChangeAt changeAt = [&](std::size_t i) {
        return db::Change{db::Change::Kind::Modification, &fetched[i], &current[i]};
    };

    const auto first = db::collectBatch(target, changeAt, 0, 6, 128);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->entries, 3u);
    EXPECT_EQ(first->slotCount, 4u);
    EXPECT_EQ(first->shared, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(first->params, (std::vector<db::Value>{3, 1, "linha", "nova 0", "nova 1", "nova 2",
                                                     db::Value::null()}));
    EXPECT_EQ(db::collectBatch(target, changeAt, 3, 6, 128)->entries, 1u);
    EXPECT_EQ(db::collectBatch(target, changeAt, 4, 6, 128)->entries, 2u);
    EXPECT_EQ(db::collectBatch(target, changeAt, 0, 6, 2)->entries, 2u);

    db::BatchBlocks blocks;
    const std::string& block = blocks.blockFor(target, *first);
    EXPECT_NE(block.find("varchar(64) character set WIN1252"), std::string::npos) << block;
    EXPECT_EQ(&blocks.blockFor(target, *first), &block) << "built once per shape";
}

// How many entries a block carries: new rows of integers and texts 16 times
// the batch size (4,096 by default) packed in texts, other inserts and
// deletes 256, updates 128 (two contexts each), whatever the batch size asks
// beyond that.
TEST(BatchCollectTest, PackedInsertsGoSixteenTimesTheBatchSizeOthersAsTheContextsAllow) {
    db::StatementTarget target = contentTarget();

    constexpr std::size_t kCount = 10000;
    std::vector<std::vector<db::Value>> fetched, current;
    for (std::size_t i = 0; i < kCount; ++i) {
        fetched.push_back({static_cast<std::int64_t>(i), "linha"});
        current.push_back({static_cast<std::int64_t>(i), "nova " + std::to_string(i)});
    }
    const auto entries = [&](db::Change::Kind kind, std::size_t batchSize) {
        const db::ChangeAt changeAt = [&](std::size_t i) {
            return db::Change{kind, &fetched[i], &current[i]};
        };
        const auto batch = db::collectBatch(target, changeAt, 0, kCount, batchSize);
        return std::make_pair(batch->entries, batch->packed);
    };
    const std::size_t batchSize = db::Provider::kDefaultBatchSize;
    EXPECT_EQ(entries(db::Change::Kind::Insertion, batchSize),
              std::make_pair(std::size_t{4096}, true));
    EXPECT_EQ(entries(db::Change::Kind::Insertion, 3), std::make_pair(std::size_t{48}, true));
    EXPECT_EQ(entries(db::Change::Kind::Modification, batchSize),
              std::make_pair(std::size_t{128}, false));
    EXPECT_EQ(entries(db::Change::Kind::Deletion, batchSize),
              std::make_pair(std::size_t{256}, false));
    // Texts that the attachment converts keep the blocks of one statement each.
    target.bytesAsSent = false;
    EXPECT_EQ(entries(db::Change::Kind::Insertion, batchSize),
              std::make_pair(std::size_t{256}, false));
}

} // namespace
