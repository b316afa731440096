#pragma once

// A test database whose content table records every row operation, for
// comparing two ways of writing the same change.

#include "DbTestSupport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dbtest {

// An audit log that records every row operation with its old and new values
// in the order the triggers saw them, and a trigger that refuses the line
// "RECUSADA".
inline void addTriggers(testsupport::TestDatabase& database) {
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
struct AuditedSide {
    AuditedSide(const std::string& variant, std::size_t batchSize,
                testsupport::TestDatabase::Keys keys = testsupport::TestDatabase::Keys::Declared,
                testsupport::TestDatabase::Mode mode = testsupport::TestDatabase::Mode::Embedded)
        : database(mode, variant, keys) {
        addTriggers(database);
        dbtest::connect(dm, database);
        dm.dspDados.setBatchSize(batchSize);
    }
    ~AuditedSide() {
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

    // With `rowKeys`, each row comes with its RDB$DB_KEY, which then finds it.
    void open(bool rowKeys = false) {
        dm.cdsDados.close();
        dm.cdsDados.setCommandText(std::string("SELECT ID,SEQUENCIA,DADOS") +
                                   (rowKeys ? ",RDB$DB_KEY" : "") +
                                   " FROM REPOSITORIO_DADOS WHERE ID=1 ORDER BY SEQUENCIA");
        dm.cdsDados.open();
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

    testsupport::TestDatabase database;
    TDM dm;
};

} // namespace dbtest
