// The connection over the real server on localhost: credentials, role,
// unreachable server, a connection lost under a transaction, and fetching
// over the wire.
#include "DbTestSupport.h"

#include "db/Error.h"

#include <random>

namespace {

using dbtest::Rows;
using testsupport::TestDatabase;

constexpr std::intptr_t kLoginFailed = 335544472;    // isc_login
constexpr std::intptr_t kNetworkFailure = 335544721; // isc_network_error

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PALDRIN_REQUIRE_SERVER();
        database = std::make_unique<TestDatabase>(TestDatabase::Mode::Server);
    }

    void TearDown() override {
        dm.cdsDados.close();
        dm.conexao.close();
        database.reset();
    }

    void connectAs(const std::string& user, const std::string& password) {
        dm.conexao.close();
        dm.conexao.params()["DataBase"] = database->connectionString();
        dm.conexao.params()["User_Name"] = user;
        dm.conexao.params()["Password"] = password;
        dm.conexao.params()["RoleName"] = "RoleName";
        try {
            dm.conexao.open();
        } catch (const db::Error&) {
            // Callers look at connected(), as the publishing run does.
        }
    }

    std::unique_ptr<TestDatabase> database;
    TDM dm;
};

TEST_F(ServerTest, WrongPasswordIsRefused) {
    dm.conexao.params()["DataBase"] = database->connectionString();
    dm.conexao.params()["User_Name"] = database->user();
    dm.conexao.params()["Password"] = database->password() + "x";
    try {
        dm.conexao.open();
        FAIL() << "attached with a wrong password";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.hasCode(kLoginFailed)) << e.what();
    }
    EXPECT_FALSE(dm.conexao.connected());
    EXPECT_EQ(dm.IniciaTransacao(50), kStatusUnexpected);
}

TEST_F(ServerTest, NoServerListeningIsANetworkError) {
    dm.conexao.params()["DataBase"] = "localhost/3059:" + database->path().string();
    dm.conexao.params()["User_Name"] = database->user();
    dm.conexao.params()["Password"] = database->password();
    try {
        dm.conexao.open();
        FAIL() << "attached without a server";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.hasCode(kNetworkFailure)) << e.what();
    }
    EXPECT_FALSE(dm.conexao.connected());
}

TEST_F(ServerTest, TheStoredRoleIsSentAndIgnoredWhenNotGranted) {
    // Users belong to the whole server, which other runs of this test may be
    // using at the same moment: a name and password of its own (never the
    // same sequence in every process), and the user dropped however the
    // test ends.
    struct TemporaryUser {
        TestDatabase& database;
        std::string name = "PALDRIN_T" + std::to_string(std::random_device{}());
        ~TemporaryUser() {
            try {
                database.execute("DROP USER " + name);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "could not drop user " << name << ": " << e.what();
            }
        }
    } temporary{*database};
    const std::string& user = temporary.name;
    const std::string password = "pw" + std::to_string(std::random_device{}());
    database->execute("CREATE OR ALTER USER " + user + " PASSWORD '" + password + "'");
    database->execute("CREATE ROLE ROLENAME");
    database->execute("GRANT SELECT ON REPOSITORIO TO " + user);
    const auto currentRole = [&] {
        dm.cds.close();
        dm.cds.setCommandText("SELECT CURRENT_USER, CURRENT_ROLE FROM RDB$DATABASE");
        dm.cds.open();
        return dm.cds.field(0).asString() + "/" + dm.cds.field(1).asString();
    };

    connectAs(user, "  " + password);
    EXPECT_FALSE(dm.conexao.connected()) << "blanks are part of the password";

    connectAs(user, password);
    ASSERT_TRUE(dm.conexao.connected());
    EXPECT_EQ(currentRole(), user + "/NONE");

    database->execute("GRANT ROLENAME TO " + user);
    connectAs(user, password);
    ASSERT_TRUE(dm.conexao.connected());
    EXPECT_EQ(currentRole(), user + "/ROLENAME");

    dm.cds.close();
    dm.conexao.close();
}

TEST_F(ServerTest, TransactionOperationsAfterALostConnectionReportFailure) {
    connectAs(database->user(), database->password());
    ASSERT_TRUE(dm.conexao.connected());
    ASSERT_EQ(dm.IniciaTransacao(50), kStatusOk);
    dm.cdsDados.setCommandText("SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS WHERE ID=1");
    dm.cdsDados.open();
    dm.cdsDados.append();
    dm.cdsDados.fieldByName("ID").setInteger(1);
    dm.cdsDados.fieldByName("SEQUENCIA").setInteger(1);
    dm.cdsDados.post();

    // The server ends every other attachment to the database.
    database->execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");

    EXPECT_EQ(dm.cdsDados.applyUpdates(0), 1) << "counted, not thrown";
    EXPECT_EQ(dm.ConfirmaTransacao(50), kStatusUnexpected);
    EXPECT_EQ(dm.conexao.activeTransactions(), 1);
    EXPECT_EQ(dm.IniciaTransacao(50), kStatusOk) << "one is still counted as active";
    // The server has already rolled it back; whatever the client reports,
    // the count follows it.
    const std::int32_t rollback = dm.DesfazTransacao(50);
    EXPECT_EQ(dm.conexao.activeTransactions(), rollback == kStatusOk ? 0 : 1);

    dm.cdsDados.close();
    dm.conexao.close();
    EXPECT_EQ(dm.conexao.activeTransactions(), 0);
    EXPECT_EQ(dm.IniciaTransacao(50), kStatusOk) << "reconnects with the same parameters";
    EXPECT_EQ(dm.ConfirmaTransacao(50), kStatusOk);
    EXPECT_TRUE(database->query("SELECT * FROM REPOSITORIO_DADOS").empty());
}

TEST(ServerBlobTest, TextBlobsComeWholeOverTheWireInlineOrNot) {
    PALDRIN_REQUIRE_SERVER();
    TestDatabase database(TestDatabase::Mode::Server, "BLOB SUB_TYPE TEXT");
    const std::string longLine(70000, 'z');
    {
        TDM dm;
        dbtest::connect(dm, database);
        dm.cdsDados.setCommandText("SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS WHERE ID=1 "
                                   "ORDER BY SEQUENCIA");
        dm.cdsDados.open();
        for (int i = 1; i <= 3; ++i) {
            dm.cdsDados.append();
            dm.cdsDados.fieldByName("ID").setInteger(1);
            dm.cdsDados.fieldByName("SEQUENCIA").setInteger(i);
            dm.cdsDados.fieldByName("DADOS").setString(i == 2 ? longLine : "linha");
            dm.cdsDados.post();
        }
        checkStatus(dm.IniciaTransacao(50));
        ASSERT_EQ(dm.cdsDados.applyUpdates(0), 0);
        checkStatus(dm.ConfirmaTransacao(50));

        // Twice: a fetch that falls back from inline delivery must leave no
        // cursor open behind it.
        for (int pass = 0; pass < 2; ++pass) {
            dm.cdsDados.close();
            dm.cdsDados.open();
            ASSERT_EQ(dm.cdsDados.recordCount(), 3);
            dm.cdsDados.next();
            EXPECT_EQ(dm.cdsDados.fieldByName("DADOS").asString(), longLine);
        }
        database.execute("DELETE FROM REPOSITORIO_DADOS WHERE SEQUENCIA = 2");
        dm.cdsDados.close();
        dm.cdsDados.open();
        ASSERT_EQ(dm.cdsDados.recordCount(), 2);
        EXPECT_EQ(dm.cdsDados.fieldByName("DADOS").asString(), "linha");
        dm.cdsDados.close();
    }
}

// Rows are first read with long texts described short, so that many come
// per round trip; texts that do not fit, or that fill the short description
// and so may have lost trailing blanks, are read again in full.
struct TextLengthCase {
    const char* name;
    const char* dados; // the column's declaration
};

class TextLengthTest : public ::testing::TestWithParam<TextLengthCase> {};

TEST_P(TextLengthTest, EveryTextComesBackWholeOnTheServer) {
    PALDRIN_REQUIRE_SERVER();
    TestDatabase database(TestDatabase::Mode::Server, GetParam().dados);
    const std::vector<std::string> texts = {
        "curta",
        std::string(1023, 'a'),
        std::string(1024, 'b'),
        std::string(1000, 'c') + std::string(100, ' '),
        std::string(300, 'd') + std::string(800, ' '),
        std::string(1025, 'e'),
        std::string(8190, 'f'),
        std::string(255, 'g') + "\xC3\xA9" + std::string(20, ' '),
    };
    TDM dm;
    dbtest::connect(dm, database);
    const auto read = [&] {
        std::vector<std::string> result;
        for (const auto& row :
             dm.query
                 .fetchAll("SELECT DADOS FROM REPOSITORIO_DADOS WHERE ID=? ORDER BY SEQUENCIA", {1})
                 .rows) {
            result.push_back(row[0].text());
        }
        return result;
    };
    const auto store = [&](const std::vector<std::string>& lines) {
        database.execute("DELETE FROM REPOSITORIO_DADOS");
        dm.conexao.startTransaction();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            dm.query.execute(
                "INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (?, ?, ?)",
                {1, static_cast<std::int32_t>(i + 1), db::Value(lines[i])});
        }
        dm.conexao.commit();
    };
    // Each text alone, so that every one meets a fresh statement; then all
    // of them together, read with the statement that has given up short reads.
    for (const std::string& text : texts) {
        TDM alone;
        dbtest::connect(alone, database);
        store({"antes", text, "depois"});
        const auto rows = alone.query.fetchAll(
            "SELECT DADOS FROM REPOSITORIO_DADOS WHERE ID=? ORDER BY SEQUENCIA", {1});
        ASSERT_EQ(rows.rows.size(), 3u);
        EXPECT_EQ(rows.rows[1][0].text(), text) << text.size() << " bytes";
        EXPECT_EQ(rows.rows[2][0].text(), "depois");
        alone.conexao.close();
    }
    store(texts);
    EXPECT_EQ(read(), texts);
    EXPECT_EQ(read(), texts);
}

INSTANTIATE_TEST_SUITE_P(Declarations, TextLengthTest,
                         ::testing::Values(TextLengthCase{"Reference", ""},
                                           TextLengthCase{"Utf8",
                                                          "VARCHAR(8190) CHARACTER SET UTF8"},
                                           TextLengthCase{"TextBlob", "BLOB SUB_TYPE TEXT"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
