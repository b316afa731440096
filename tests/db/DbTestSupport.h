#pragma once

#include "TestDatabase.h"
#include "run/UDM.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dbtest {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// The header look-up with the key bound twice: the first term finds the rows
// through the index on ARQUIVO with a key short enough for any index, the
// second compares the whole key. A single "ARQUIVO = CAST(? AS VARCHAR(n))"
// fails on keys longer than an index key can be.
inline const std::string kHeaderLookUp =
    "SELECT * FROM REPOSITORIO WHERE ARQUIVO=LEFT(CAST(? AS VARCHAR(32765)),250) "
    "AND ARQUIVO||''=CAST(? AS VARCHAR(32765))";

inline void lookUp(db::RowSet& rowSet, const std::string& key) {
    rowSet.close();
    rowSet.setCommandText(kHeaderLookUp, {key, key});
    rowSet.open();
}

inline void connect(TDM& dm, const testsupport::TestDatabase& database) {
    dm.conexao.close();
    dm.conexao.params()["DataBase"] = database.connectionString();
    dm.conexao.params()["User_Name"] = database.user();
    dm.conexao.params()["Password"] = database.password();
    dm.conexao.open();
}

// A fresh database and a data module connected to it; the module is closed
// before the database is dropped.
class DataModuleTest : public ::testing::Test {
protected:
    explicit DataModuleTest(
        testsupport::TestDatabase::Mode mode = testsupport::TestDatabase::Mode::Embedded,
        const std::string& variant = "",
        testsupport::TestDatabase::Keys keys = testsupport::TestDatabase::Keys::Declared)
        : database(mode, variant, keys) {
        connect(dm, database);
    }

    // The statement texts that applying cdsDados would send now.
    std::vector<std::string> pendingTexts(db::RowSet& rowSet) {
        std::vector<std::string> texts;
        for (const auto& command : rowSet.pendingStatements())
            texts.push_back(command ? command->text : "<none>");
        return texts;
    }

    void openContent(int id) {
        dm.cdsDados.close();
        dm.cdsDados.setCommandText("SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS WHERE ID=" +
                                   std::to_string(id) + " ORDER BY SEQUENCIA");
        dm.cdsDados.open();
    }

    // Stores content rows directly, bypassing the row set.
    void store(int id, const std::vector<std::pair<int, std::string>>& rows) {
        for (const auto& [sequence, line] : rows)
            database.execute("INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (" +
                             std::to_string(id) + ", " + std::to_string(sequence) + ", '" + line +
                             "')");
    }

    // Overwrites, extends or cuts the open content rows to `lines`, the way
    // the publishing run does.
    void rewrite(int id, const std::vector<std::string>& lines) {
        int lastWritten = 0;
        int sequence = 0;
        for (const std::string& line : lines) {
            ++sequence;
            if (dm.cdsDados.eof()) {
                dm.cdsDados.append();
                dm.cdsDados.fieldByName("ID").setInteger(id);
            } else {
                dm.cdsDados.edit();
            }
            dm.cdsDados.fieldByName("SEQUENCIA").setInteger(sequence);
            dm.cdsDados.fieldByName("DADOS").setString(line);
            dm.cdsDados.post();
            lastWritten = dm.cdsDados.recNo();
            dm.cdsDados.next();
        }
        dm.cdsDados.last();
        while (!dm.cdsDados.bof() && dm.cdsDados.recNo() != lastWritten)
            dm.cdsDados.remove();
    }

    Rows contentOf(int id) {
        return database.query("SELECT SEQUENCIA, DADOS FROM REPOSITORIO_DADOS WHERE ID = " +
                              std::to_string(id) + " ORDER BY SEQUENCIA");
    }

    void TearDown() override {
        dm.cdsDados.close();
        dm.cds.close();
        dm.conexao.close();
    }

    testsupport::TestDatabase database;
    TDM dm;
};

// The same on tables without keys, which hold the rows that keys forbid.
class KeylessDataModuleTest : public DataModuleTest {
protected:
    KeylessDataModuleTest()
        : DataModuleTest(testsupport::TestDatabase::Mode::Embedded, "",
                         testsupport::TestDatabase::Keys::None) {}
};

} // namespace dbtest
