// Change lists applied in batches must reach the tables exactly as row by
// row: the same operations in the same order with the same values, as an
// audit trigger records them, and the same failures.

#include "DbTestSupport.h"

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
};

std::vector<BatchCase> batchCases() {
    std::vector<BatchCase> cases;
    for (std::size_t i = 0; i < kChangeLists.size(); ++i) {
        cases.push_back({kChangeLists[i].first, i, "", db::Provider::kDefaultBatchSize});
        cases.push_back({kChangeLists[i].first, i, "", 3});
        cases.push_back({kChangeLists[i].first, i, "BLOB SUB_TYPE TEXT", 7});
    }
    return cases;
}

// An audit log that records every row operation with its old and new values
// in the order the triggers saw them, and a trigger that refuses the line
// "RECUSADA".
void addTriggers(TestDatabase& database) {
    const bool blob = database.query("SELECT F.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS RF JOIN "
                                     "RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                     "WHERE RF.RDB$RELATION_NAME = 'REPOSITORIO_DADOS' AND "
                                     "RF.RDB$FIELD_NAME = 'DADOS'")[0][0] == "261";
    const std::string text = blob ? "BLOB SUB_TYPE TEXT" : "VARCHAR(8190)";
    database.execute("CREATE SEQUENCE AUDITORIA_ORDEM");
    database.execute("CREATE TABLE AUDITORIA (ORDEM INTEGER, OPERACAO CHAR(1), ANTES_ID INTEGER, "
                     "ANTES_SEQUENCIA INTEGER, ANTES_DADOS " +
                     text + ", DEPOIS_ID INTEGER, DEPOIS_SEQUENCIA INTEGER, DEPOIS_DADOS " + text +
                     ")");
    database.execute("CREATE EXCEPTION LINHA_RECUSADA 'linha recusada'");
    database.execute("CREATE TRIGGER RECUSA FOR REPOSITORIO_DADOS BEFORE INSERT OR UPDATE AS "
                     "BEGIN IF (NEW.DADOS = 'RECUSADA') THEN EXCEPTION LINHA_RECUSADA; END");
    database.execute(
        "CREATE TRIGGER AUDITA FOR REPOSITORIO_DADOS AFTER INSERT OR UPDATE OR DELETE AS "
        "BEGIN INSERT INTO AUDITORIA VALUES (NEXT VALUE FOR AUDITORIA_ORDEM, "
        "LEFT(CASE WHEN INSERTING THEN 'I' WHEN UPDATING THEN 'U' ELSE 'D' END, 1), "
        "OLD.ID, OLD.SEQUENCIA, OLD.DADOS, NEW.ID, NEW.SEQUENCIA, NEW.DADOS); END");
}

// One database with the triggers and a data module whose provider sends
// batches of the given size.
struct Side {
    Side(const std::string& variant, std::size_t batchSize,
         TestDatabase::Keys keys = TestDatabase::Keys::Declared)
        : database(TestDatabase::Mode::Embedded, variant, keys) {
        addTriggers(database);
        dbtest::connect(dm, database);
        dm.dspDados.setBatchSize(batchSize);
    }
    ~Side() {
        dm.cdsDados.close();
        dm.conexao.close();
    }

    void store(const std::vector<std::optional<std::string>>& rows) {
        dm.conexao.startTransaction();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            dm.query.execute(
                "INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (?, ?, ?)",
                {1, static_cast<std::int32_t>(i + 1),
                 rows[i] ? db::Value(*rows[i]) : db::Value::null()});
        }
        dm.conexao.commit();
    }

    void open() {
        dm.cdsDados.close();
        dm.cdsDados.setCommandText(
            "SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS WHERE ID=1 ORDER BY SEQUENCIA");
        dm.cdsDados.open();
    }

    void record(const ChangeList& list) {
        db::RowSet& rows = dm.cdsDados;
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

    // The audit log and the content, one text per row, as the file's
    // transaction sees them while it is active.
    std::vector<std::string> audit() { return rowsOf("SELECT * FROM AUDITORIA ORDER BY ORDEM"); }
    std::vector<std::string> content() {
        return rowsOf("SELECT ID, SEQUENCIA, DADOS FROM REPOSITORIO_DADOS ORDER BY ID, SEQUENCIA");
    }
    std::vector<std::string> rowsOf(const std::string& sql) {
        std::vector<std::string> rows;
        for (const auto& row : dm.qDados.fetchAll(sql).rows) {
            std::string text;
            for (const db::Value& value : row) {
                text += value.isNull()                             ? "null"
                        : value.kind() == db::Value::Kind::Integer ? std::to_string(value.integer())
                                                                   : "'" + value.text() + "'";
                text += ' ';
            }
            rows.push_back(text);
        }
        return rows;
    }

    TestDatabase database;
    TDM dm;
};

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
    Pair pair(GetParam().variant, GetParam().batchSize);
    pair.forEach([&](Side& side) {
        side.store(list.stored);
        side.open();
        side.record(list);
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
                                    (*info.param.variant ? "TextBlob" : "") + "Batch" +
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
        side.open();
        ChangeList list;
        for (int i = 1; i <= 10; ++i) {
            list.actions.push_back(setDados(i == 5 ? c.rowFive : "nova " + std::to_string(i)));
        }
        side.record(list);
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
        FailureCase{"TwoRows", 0, "nova 5",
                    [](Side& side) {
                        side.database.execute("INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, "
                                              "DADOS) VALUES (1, 5, 'linha 5')");
                    },
                    nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
