// paldrin-cli run as a real process on real databases: exit statuses, what
// goes to standard output and standard error, and Ctrl-C between files.

#include "CliFolder.h"
#include "TestDatabase.h"
#include "db/Connection.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using clitest::CliFolder;
using clitest::launchArguments;
using clitest::publishedFile;
using testsupport::TestDatabase;

constexpr char kStamp[] = "20240102030405";

std::vector<std::string> numberedLines(const std::string& prefix, int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
        lines.push_back(prefix + " line " + std::to_string(i));
    }
    return lines;
}

class CliProcessTest : public testing::Test {
public:
    // Open to the table of cases below, which arrange and check through it.
    CliProcessTest()
        : db(TestDatabase::Mode::Embedded),
          arguments(launchArguments("", db.connectionString(), db.user(), db.password())) {}

    int count(const std::string& table) {
        return std::stoi(db.query("SELECT COUNT(*) FROM " + table).at(0).at(0).value());
    }

    std::vector<std::string> keys() {
        std::vector<std::string> result;
        for (const auto& row : db.query("SELECT ARQUIVO FROM REPOSITORIO ORDER BY ID")) {
            result.push_back(row.at(0).value());
        }
        return result;
    }

    TestDatabase db;
    CliFolder folder;
    std::vector<std::string> arguments;
};

struct OutcomeCase {
    const char* name;
    std::function<void(CliProcessTest&)> arrange;
    int exitCode;
    std::string out;                 // all of standard output
    std::vector<std::string> errHas; // pieces of standard error
    std::function<void(CliProcessTest&)> check;
};

// Names a case in test listings.
void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

class CliOutcomeTest : public CliProcessTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(CliOutcomeTest, ExitStatusAndOutput) {
    const OutcomeCase& c = GetParam();
    c.arrange(*this);
    const auto outcome = folder.run(arguments);
    ASSERT_FALSE(outcome.timedOut);
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
    for (const auto& piece : c.errHas) {
        EXPECT_NE(outcome.err.find(piece), std::string::npos)
            << "missing: " << piece << "\nstderr: " << outcome.err;
    }
    if (c.check) {
        c.check(*this);
    }
}

void threeFiles(CliProcessTest& t, const std::string& secondStamp) {
    t.folder.write("a.txt", publishedFile("a.txt", kStamp, {"one", "two"}));
    t.folder.write("b.txt", publishedFile("b.txt", secondStamp, {"ok", "recusado", "ok"}));
    t.folder.write("c.txt", publishedFile("c.txt", kStamp, {"three"}));
    t.folder.writeList({"a.txt", "b.txt", "c.txt"});
}

const OutcomeCase kOutcomes[] = {
    {"PublishesEveryListedFile",
     [](CliProcessTest& t) {
         // Blanks around the name and an accented name in the program's code page.
         t.folder.write("bin/leia.txt", publishedFile("  leia-me.txt ", kStamp, {"x", "y"}));
         t.folder.write("acao.txt", publishedFile("a\xE7\xE3o.txt", kStamp, {"z"}));
         t.folder.writeList({"bin/leia.txt", "missing.txt", "", " acao.txt "});
     },
     0,
     "leia-me.txt\na\u00E7\u00E3o.txt\n",
     {"published 2, unchanged 0, failed 0"},
     [](CliProcessTest& t) {
         EXPECT_EQ(t.keys(),
                   (std::vector<std::string>{"APP\\  LEIA-ME.TXT", "APP\\A\xE7\xE3O.TXT"}));
         EXPECT_EQ(t.count("REPOSITORIO_DADOS"), 3);
     }},
    {"FileRefusedByTheDatabase",
     [](CliProcessTest& t) {
         t.db.execute("CREATE EXCEPTION RECUSADO 'linha recusada'");
         t.db.execute("CREATE TRIGGER RECUSA FOR REPOSITORIO_DADOS BEFORE INSERT OR UPDATE AS "
                      "BEGIN IF (NEW.DADOS = 'recusado') THEN EXCEPTION RECUSADO; END");
         threeFiles(t, kStamp);
     },
     1,
     "a.txt\nb.txt\nc.txt\n",
     {"Ocorreu um erro ao tentar gravar os Dados.\n", "published 2, unchanged 0, failed 1"},
     [](CliProcessTest& t) {
         EXPECT_EQ(t.keys(), (std::vector<std::string>{"APP\\A.TXT", "APP\\C.TXT"}));
         EXPECT_EQ(t.count("REPOSITORIO_DADOS"), 3);
     }},
    {"MalformedStampOfANewFile",
     [](CliProcessTest& t) { threeFiles(t, "20240102xx0000"); },
     1,
     "a.txt\nb.txt\n",
     {"'xx' is not a valid integer value.\n"},
     [](CliProcessTest& t) {
         EXPECT_EQ(t.keys(), std::vector<std::string>{"APP\\A.TXT"});
         EXPECT_EQ(t.count("REPOSITORIO_DADOS"), 2);
     }},
    {"DatabaseWithoutTheRepositoryTables",
     [](CliProcessTest& t) {
         t.db.execute("DROP TABLE REPOSITORIO_DADOS");
         t.db.execute("DROP TABLE REPOSITORIO");
         threeFiles(t, kStamp);
     },
     1,
     "a.txt\n",
     {"Banco de Dados Inv\u00E1lido!\n"},
     nullptr},
    {"RefusedLaunchToken",
     [](CliProcessTest& t) {
         threeFiles(t, kStamp);
         t.arguments.at(4) = "publicar";
     },
     2,
     "",
     {"Execu\u00E7\u00E3o n\u00E3o autorizada!\n"},
     [](CliProcessTest& t) { EXPECT_EQ(t.count("REPOSITORIO"), 0); }},
    {"NoDatabaseFile",
     [](CliProcessTest& t) {
         threeFiles(t, kStamp);
         t.arguments.at(2) = (t.folder.path() / "nada.fdb").string();
     },
     2,
     "",
     {"N\u00E3o foi poss\u00EDvel conectar no Banco de Dados!\nO Arquivo de Banco de Dados ",
      "nada.fdb\nN\u00E3o Existe ou n\u00E3o foi Encontrado.\n"},
     nullptr},
    {"NoServerListening",
     [](CliProcessTest& t) {
         threeFiles(t, kStamp);
         t.arguments.at(1) = "127.0.0.1/1";
     },
     2,
     "",
     {"N\u00E3o foi poss\u00EDvel conectar no Banco de Dados!\n"},
     nullptr},
    {"NoListFile", [](CliProcessTest&) {}, 0, "", {"ListaArquivos.txt not found"}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliOutcomeTest, testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliProcessTest, SecondRunFindsEverythingUnchanged) {
    threeFiles(*this, kStamp);
    const auto first = folder.run(arguments);
    ASSERT_EQ(first.exitCode, 0) << first.err;

    db.execute("UPDATE REPOSITORIO_DADOS SET DADOS = 'marca' WHERE SEQUENCIA = 1");
    const auto second = folder.run(arguments);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out, "a.txt\nb.txt\nc.txt\n");
    EXPECT_NE(second.err.find("published 0, unchanged 3, failed 0"), std::string::npos)
        << second.err;
    // Nothing was rewritten.
    EXPECT_EQ(count("REPOSITORIO_DADOS WHERE DADOS = 'marca'"), 3);
}

// The embedded engine lets one process at a time open a database file: a run
// that finds it held by another process gets the connection message and
// writes nothing.
TEST_F(CliProcessTest, EmbeddedDatabaseHeldByAnotherProcessIsNotWritten) {
    threeFiles(*this, kStamp);
    {
        db::Connection holder;
        holder.params()["Database"] = db.connectionString();
        holder.params()["User_Name"] = db.user();
        holder.params()["Password"] = db.password();
        holder.open();
        const auto outcome = folder.run(arguments);
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
        EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("N\u00E3o foi poss\u00EDvel conectar no Banco de Dados!\n"),
                  std::string::npos)
            << outcome.err;
    }
    EXPECT_EQ(count("REPOSITORIO"), 0);
    EXPECT_EQ(count("REPOSITORIO_DADOS"), 0);

    // Once the file is free, the same run publishes.
    const auto outcome = folder.run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(count("REPOSITORIO"), 3);
}

// Ctrl-C while a list is being published: the file under way is finished and
// committed, no further file is started.
TEST_F(CliProcessTest, InterruptTakesEffectBetweenFiles) {
    constexpr int kFiles = 40;
    constexpr int kLines = 2000;
    std::vector<std::string> entries;
    for (int i = 1; i <= kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        folder.write(name, publishedFile(name, kStamp, numberedLines(name, kLines)));
        entries.push_back(name);
    }
    folder.writeList(entries);

    auto child = folder.start(arguments, std::chrono::seconds(120));
    ASSERT_TRUE(child->waitForOutput("\n")) << child->outputSoFar();
    child->signal(SIGINT);
    const auto outcome = child->wait();

    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 130) << outcome.err;
    std::vector<std::string> logged;
    for (std::size_t start = 0, end; (end = outcome.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        logged.push_back(outcome.out.substr(start, end - start));
    }
    ASSERT_GE(logged.size(), 1u);
    ASSERT_LT(logged.size(), static_cast<std::size_t>(kFiles)) << "the interrupt came too late";
    EXPECT_NE(
        outcome.err.find("published " + std::to_string(logged.size()) + ", unchanged 0, failed 0"),
        std::string::npos)
        << outcome.err;

    std::vector<std::string> expectedKeys;
    for (std::size_t i = 0; i < logged.size(); ++i) {
        EXPECT_EQ(logged[i], entries[i]);
        expectedKeys.push_back("APP\\F" + std::to_string(i + 1) + ".TXT");
    }
    EXPECT_EQ(keys(), expectedKeys);
    EXPECT_EQ(count("REPOSITORIO_DADOS"), static_cast<int>(logged.size()) * kLines);
}

} // namespace
