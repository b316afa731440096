#pragma once

#include "RequireServer.h"
#include "run/Repository.h"
#include "run/UDM.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dbtest {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

inline void connect(TDM& dm, const testsupport::TestDatabase& database) {
    dm.conexao.close();
    dm.conexao.params()["DataBase"] = database.connectionString();
    dm.conexao.params()["User_Name"] = database.user();
    dm.conexao.params()["Password"] = database.password();
    dm.conexao.open();
}

// Rewrites the content rows of file `id` to `lines`; `windowDone` ends every
// window but the last. A refused line throws.
inline bool rewriteLines(ContentWindows windows, int id, const std::vector<std::string>& lines,
                         const std::function<bool()>& windowDone) {
    std::size_t next = 0;
    return windows.rewriteContent(
        id,
        [&](std::string& line) {
            if (next == lines.size()) {
                return false;
            }
            line = lines[next++];
            return true;
        },
        [](const std::string& why) { throw db::Error(why); }, windowDone);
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
        for (const auto& command : rowSet.pendingStatements()) {
            texts.push_back(command ? command->text : "<none>");
        }
        return texts;
    }

    void openContent(int id) { repository.openContent(id); }

    // Stores content rows directly, bypassing the row set.
    void store(int id, const std::vector<std::pair<int, std::string>>& rows) {
        for (const auto& [sequence, line] : rows) {
            database.execute("INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (" +
                             std::to_string(id) + ", " + std::to_string(sequence) + ", '" + line +
                             "')");
        }
    }

    // Overwrites, extends or cuts the content rows to `lines` as the
    // publishing run does, applying every window but the last; a refused line
    // throws. The rows come with their row keys, as where no unique index
    // keeps the line numbers distinct, so that the statements are those that
    // find a row by its key whatever the table's indexes.
    bool rewrite(int id, const std::vector<std::string>& lines) {
        ContentTableFacts facts = repository.readContentTableFacts();
        facts.uniqueNumbers = false;
        repository.setContentTableFacts(facts);
        return rewriteLines(repository.contentWindows(), id, lines,
                            [&] { return dm.cdsDados.applyUpdates(0) == 0; });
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
    Repository repository{dm};
};

// The same on tables without keys, which hold the rows that keys forbid.
class KeylessDataModuleTest : public DataModuleTest {
protected:
    KeylessDataModuleTest()
        : DataModuleTest(testsupport::TestDatabase::Mode::Embedded, "",
                         testsupport::TestDatabase::Keys::None) {}
};

} // namespace dbtest
