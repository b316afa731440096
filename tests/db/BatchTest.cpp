// Change lists applied in batches must reach the tables exactly as row by
// row: the same operations in the same order with the same values, as an
// audit trigger records them, and the same failures.

#include "db/Batch.h"
#include "AuditedDatabase.h"

#include <functional>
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

// Which entries one block carries, from the described columns alone: the
// following entries whose statements have the first one's text, up to the
// batch size; a value the same in all of them is sent once.
TEST(BatchCollectTest, EndsAtTheFirstEntryOfAnotherStatementAndAtTheBatchSize) {
    db::Column id;
    id.name = id.field = "ID";
    id.relation = "REPOSITORIO_DADOS";
    id.type = db::Column::Long;
    id.length = 4;
    db::Column dados = id;
    dados.name = dados.field = "DADOS";
    dados.type = db::Column::Varying;
    dados.length = dados.charLength = 255;
    const db::TableColumns facts{{}, {{"DADOS", "WIN1252"}}, false};
    const db::StatementTarget target{"REPOSITORIO_DADOS", {id, dados}, &facts};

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

} // namespace
