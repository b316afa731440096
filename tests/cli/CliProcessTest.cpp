// paldrin-cli run as a real process on real databases: exit statuses, what
// goes to standard output and standard error, signals between files, a
// closed output, the password from the environment and the dry run.

#include "CliFolder.h"
#include "RequireServer.h"
#include "db/Connection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using clitest::CliFolder;
using clitest::launchArguments;
using clitest::publishedFile;
using testsupport::TestDatabase;

// Fourteen digits, read as 2024-01-02 03:04:05: the stored DATA_HORA '2024-01-02 03:04:06' is
// reported further down as 20240102030406. A test that needs a newer file uses a later stamp,
// often just one second later.
constexpr char kStamp[] = "20240102030405";

std::vector<std::string> numberedLines(const std::string& prefix, int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
        lines.push_back(prefix + " line " + std::to_string(i));
    }
    return lines;
}

// GoogleTest builds a new fixture object for each test, so each one starts with a database and a
// folder of its own. A test changes files, rows or `arguments`, runs the program through `folder`,
// then reads the rows back through `db`.
class CliProcessTest : public testing::Test {
public:
    // Open to the table of cases below, which arrange and check through it.
    CliProcessTest()
        : db(TestDatabase::Mode::Embedded),
          arguments(launchArguments("", db.connectionString(), db.user(), db.password())) {}

    // The text is pasted after FROM, so a caller may add a condition: count("REPOSITORIO_DADOS
    // WHERE ID = 1") counts the rows of one file. COUNT(*) yields one row with one value that is
    // never null, which is why at(0) and value() are enough.
    int count(const std::string& table) {
        return std::stoi(db.query("SELECT COUNT(*) FROM " + table).at(0).at(0).value());
    }

    // The order of ID is the order in which files were first published, so tests can compare the
    // whole list with the order of the list file. The keys come back as raw bytes, not as UTF-8.
    std::vector<std::string> keys() {
        std::vector<std::string> result;
        for (const auto& row : db.query("SELECT ARQUIVO FROM REPOSITORIO ORDER BY ID")) {
            result.push_back(row.at(0).value());
        }
        return result;
    }

    // Has to stay declared before `arguments`: members are initialised in the order of their
    // declaration, and the initialiser of `arguments` reads the connection string, user and
    // password from here.
    TestDatabase db;
    CliFolder folder;
    // Tests replace single arguments by position, counted from 0: 1 is the server, 2 the database,
    // 4 the launch token and 6 the password. An option put in front moves all of these up by one.
    std::vector<std::string> arguments;
};

// One run of the program as data: `arrange` prepares files, rows and arguments, the fields in the
// middle say what the run must give, and `check` looks at the database afterwards.
struct OutcomeCase {
    const char* name;
    // Runs before the program and may change the fixture's arguments as well as its files and
    // tables.
    std::function<void(CliProcessTest&)> arrange;
    int exitCode;
    std::string out;                 // all of standard output
    std::vector<std::string> errHas; // pieces of standard error
    // May be nullptr when the tables need no look, or when they were dropped and a count would
    // fail.
    std::function<void(CliProcessTest&)> check;
};

// Names a case in test listings.
void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

class CliOutcomeTest : public CliProcessTest, public testing::WithParamInterface<OutcomeCase> {};

// The order is fixed: arrange, run, compare the output, check. The run sees what arrange left in
// the folder and in `arguments`, and check sees the rows that the run left.
TEST_P(CliOutcomeTest, ExitStatusAndOutput) {
    const OutcomeCase& c = GetParam();
    c.arrange(*this);
    const auto outcome = folder.run(arguments);
    // These two are fatal because an exit status means something only for a process that ended by
    // itself. One that was stopped for time or killed by a signal has none to compare.
    ASSERT_FALSE(outcome.timedOut);
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
    // Each piece is searched from the beginning of standard error, so the order of the pieces is
    // not tested. Where two lines have to follow each other, the case puts both in one piece with
    // the line break between them.
    for (const auto& piece : c.errHas) {
        EXPECT_NE(outcome.err.find(piece), std::string::npos)
            << "missing: " << piece << "\nstderr: " << outcome.err;
    }
    // A nullptr in the table becomes an empty std::function, which tests as false; calling it
    // would throw std::bad_function_call.
    if (c.check) {
        c.check(*this);
    }
}

// Three files with 2, 3 and 1 content lines, 6 in all. Only the middle one takes the caller's
// stamp, so a failure there has a good file before it and another after it, and the output shows
// whether the run went on to c.txt.
void threeFiles(CliProcessTest& t, const std::string& secondStamp) {
    t.folder.write("a.txt", publishedFile("a.txt", kStamp, {"one", "two"}));
    // The second of the three lines is the one that a trigger can refuse, so the file fails in its
    // middle, with a good line on either side of it.
    t.folder.write("b.txt", publishedFile("b.txt", secondStamp, {"ok", "recusado", "ok"}));
    t.folder.write("c.txt", publishedFile("c.txt", kStamp, {"three"}));
    t.folder.writeList({"a.txt", "b.txt", "c.txt"});
}

// The statuses that the cases pin down: 0 when no file failed, even if entries were skipped; 1
// when a file failed; 2 when the run was refused or could not connect; 75 when no server answered.
// Skipped entries alone do not raise the status.
const OutcomeCase kOutcomes[] = {
    {"PublishesEveryListedFile",
     [](CliProcessTest& t) {
         // Blanks around the name and an accented name in the program's code page.
         t.folder.write("bin/leia.txt", publishedFile("  leia-me.txt ", kStamp, {"x", "y"}));
         // E7 and E3 are single bytes in the file, while the expected output has the same letters
         // in UTF-8. The escape ends before the o because o is not a hexadecimal digit.
         t.folder.write("acao.txt", publishedFile("a\xE7\xE3o.txt", kStamp, {"z"}));
         // Four entries, but just one counts as skipped: missing.txt. The empty one is not
         // counted, and the blanks around acao.txt do not keep the file from being found.
         t.folder.writeList({"bin/leia.txt", "missing.txt", "", " acao.txt "});
     },
     0,
     "leia-me.txt: published\na\u00E7\u00E3o.txt: published\n",
     {"published 2, unchanged 0, skipped 1, failed 0"},
     [](CliProcessTest& t) {
         // The key keeps the two blanks before the name, while the logged name has lost them.
         // Plain letters are in upper case, but the bytes E7 and E3 are the same as in the header.
         EXPECT_EQ(t.keys(),
                   (std::vector<std::string>{"APP\\  LEIA-ME.TXT", "APP\\A\xE7\xE3O.TXT"}));
         // Two content lines of the first file and one of the second; header lines are not stored
         // as content.
         EXPECT_EQ(t.count("REPOSITORIO_DADOS"), 3);
     }},
    {"FileRefusedByTheDatabase",
     [](CliProcessTest& t) {
         // The exception comes first because the body of the trigger names it. The trigger raises
         // it for a single text, so a.txt and c.txt are stored as usual and b.txt is refused for
         // its second content line.
         t.db.execute("CREATE EXCEPTION RECUSADO 'linha recusada'");
         t.db.execute("CREATE TRIGGER RECUSA FOR REPOSITORIO_DADOS BEFORE INSERT OR UPDATE AS "
                      "BEGIN IF (NEW.DADOS = 'recusado') THEN EXCEPTION RECUSADO; END");
         threeFiles(t, kStamp);
     },
     1,
     "a.txt: published\nb.txt: failed\nc.txt: published\n",
     // The entry and the server's reason, as for a full disk.
     {"b.txt: Ocorreu um erro ao tentar gravar os Dados.\n", "linha recusada",
      "published 2, unchanged 0, skipped 0, failed 1"},
     [](CliProcessTest& t) {
         // The run goes on after a refusal by the database: c.txt comes after the failed file and
         // is stored, and b.txt leaves no entry.
         EXPECT_EQ(t.keys(), (std::vector<std::string>{"APP\\A.TXT", "APP\\C.TXT"}));
         // Two lines of a.txt and one of c.txt. If the line 'ok' of b.txt had stayed behind, there
         // would be more than 3.
         EXPECT_EQ(t.count("REPOSITORIO_DADOS"), 3);
     }},
    {"MalformedStampOfANewFile",
     [](CliProcessTest& t) { threeFiles(t, "20240102xx0000"); },
     1,
     "a.txt: published\nb.txt: failed\n",
     {"b.txt, line 1: 'xx' is not a valid integer value.\n",
      "published 1, unchanged 0, skipped 0, failed 1\n"},
     [](CliProcessTest& t) {
         // Unlike a refusal by the database, a malformed stamp ends the run: c.txt appears neither
         // in the output nor here, while a.txt, finished before it, stays. The 'xx' in the message
         // stands where kStamp has its hour digits.
         EXPECT_EQ(t.keys(), std::vector<std::string>{"APP\\A.TXT"});
         EXPECT_EQ(t.count("REPOSITORIO_DADOS"), 2);
     }},
    {"DatabaseWithoutTheRepositoryTables",
     [](CliProcessTest& t) {
         // The connection itself still works without the tables, so this is a failed file with
         // status 1 and not a failed start with status 2. The run ends at a.txt: the output has no
         // line for the other two.
         t.db.execute("DROP TABLE REPOSITORIO_DADOS");
         t.db.execute("DROP TABLE REPOSITORIO");
         threeFiles(t, kStamp);
     },
     1,
     "a.txt: failed\n",
     {"a.txt: Banco de Dados Inv\u00E1lido!\nDynamic SQL Error\n", "Table unknown\n-REPOSITORIO\n",
      "published 0, unchanged 0, skipped 0, failed 1\n"},
     nullptr},
    {"RefusedLaunchToken",
     [](CliProcessTest& t) {
         threeFiles(t, kStamp);
         // Any other word in this place is refused. The list and the files are good, so the token
         // alone decides the case.
         t.arguments.at(4) = "publicar";
     },
     2,
     "",
     {"Execu\u00E7\u00E3o n\u00E3o autorizada!\n"},
     [](CliProcessTest& t) { EXPECT_EQ(t.count("REPOSITORIO"), 0); }},
    {"NoDatabaseFile",
     [](CliProcessTest& t) {
         threeFiles(t, kStamp);
         // Nothing creates this file. The run has to report it as missing and must not make a new
         // database.
         t.arguments.at(2) = (t.folder.path() / "nada.fdb").string();
     },
     2,
     "",
     {"N\u00E3o foi poss\u00EDvel conectar no Banco de Dados!\nO Arquivo de Banco de Dados ",
      "nada.fdb\nN\u00E3o Existe ou n\u00E3o foi Encontrado.\n"
      "I/O error during \"open\" operation for file \"",
      "-No such file or directory\n"},
     nullptr},
    // Nothing listens there: trying again later may find a server.
    {"NoServerListening",
     [](CliProcessTest& t) {
         threeFiles(t, kStamp);
         // The server argument, empty for the embedded engine, is given here as host/port: port 1
         // of the local machine. The expected message names the host without the port.
         t.arguments.at(1) = "127.0.0.1/1";
     },
     75,
     "",
     {"N\u00E3o foi poss\u00EDvel conectar no Banco de Dados!\n",
      "Encontrado.\nUnable to complete network request to host \"127.0.0.1\""},
     nullptr},
    // Refused before connecting: the database named does not even exist.
    {"NoListFile",
     [](CliProcessTest& t) { t.arguments.at(2) = (t.folder.path() / "nada.fdb").string(); },
     2,
     "",
     {"no list file '", "/ListaArquivos.txt': No such file or directory\n"},
     nullptr},
    {"ListFileIsAFolder",
     [](CliProcessTest& t) {
         // A folder stands where the list file belongs. Some systems open a folder without an
         // error and fail at the first read, so the expected reason names what it is.
         std::filesystem::create_directory(t.folder.path() / "ListaArquivos.txt");
     },
     2,
     "",
     {"/ListaArquivos.txt': is a folder\n"},
     nullptr},
    {"EmptyListFile",
     [](CliProcessTest& t) { t.folder.writeList({}); },
     0,
     "",
     {"published 0, unchanged 0, skipped 0, failed 0\nnothing new to publish\n"},
     nullptr},
    {"SkippedEntriesAreSaidAndCounted",
     [](CliProcessTest& t) {
         namespace fs = std::filesystem;
         // Each entry below fails for a different reason, and a.txt is among them to show that the
         // list is still worked through to its end.
         const fs::path here = t.folder.path();
         t.folder.write("a.txt", publishedFile("a.txt", kStamp, {"x"}));
         fs::create_directory(here / "pasta");
         // Opening a FIFO for reading waits until somebody opens it for writing, and nobody does
         // here. The program has to see what it is before opening it, or the run would hang.
         ASSERT_EQ(::mkfifo((here / "fila").c_str(), 0600), 0);
         // The two links point at each other, so following either one never ends and the system
         // reports too many levels. A link may be made before its target exists.
         fs::create_symlink(here / "laco-b", here / "laco-a");
         fs::create_symlink(here / "laco-a", here / "laco-b");
         // A blank line names nothing and is not reported.
         t.folder.writeList({"missing.txt", "a.txt", "pasta", "", "fila", "laco-a", "a.txt\\x"});
     },
     0,
     "a.txt: published\n",
     {"skipped missing.txt: No such file or directory\n", "skipped pasta: is a folder\n",
      "skipped fila: is a FIFO\n", "skipped laco-a: Too many levels of symbolic links\n",
      "skipped a.txt\\x: Not a directory\n", "published 1, unchanged 0, skipped 5, failed 0\n"},
     nullptr},
    {"EmptyFile",
     [](CliProcessTest& t) {
         // The name is listed twice below. Had the run gone on after the empty file, the second
         // a.txt would be counted as unchanged; the expected count is 0.
         t.folder.write("a.txt", publishedFile("a.txt", kStamp, {"x"}));
         // Without a header line there is neither a name nor a stamp. That is why the expected
         // output has a line that starts with the colon, while the message on standard error names
         // the list entry.
         t.folder.write("sub/vazio.txt", "");
         t.folder.writeList({"a.txt", "sub\\vazio.txt", "a.txt"});
     },
     1,
     "a.txt: published\n: failed\n",
     {"sub\\vazio.txt, line 1: '' is not a valid integer value.\n"
      "published 1, unchanged 0, skipped 0, failed 1\n"},
     nullptr},
    {"HeaderWithoutSeparator",
     [](CliProcessTest& t) {
         // With no semicolon the whole line is taken as the name and the stamp is empty, hence the
         // '' in the message. The text is written by hand because publishedFile puts in a stamp.
         t.folder.write("nome.txt", "nome.txt\r\nconteudo\r\n");
         t.folder.writeList({"nome.txt"});
     },
     1,
     "nome.txt: failed\n",
     {"nome.txt, line 1: '' is not a valid integer value.\n"
      "published 0, unchanged 0, skipped 0, failed 1\n"},
     nullptr},
    {"NameWithoutStamp",
     [](CliProcessTest& t) {
         // Here the semicolon is present but nothing follows it. The result is the same as with no
         // semicolon: a name and an empty stamp.
         t.folder.write("nome.txt", "nome.txt;\r\nconteudo\r\n");
         t.folder.writeList({"nome.txt"});
     },
     1,
     "nome.txt: failed\n",
     {"nome.txt, line 1: '' is not a valid integer value.\n"},
     nullptr},
    {"FileThatCannotBeRead",
     [](CliProcessTest& t) {
         // Opens, but its first read fails.
         std::filesystem::create_symlink("/proc/self/mem", t.folder.path() / "mem.txt");
         // /proc/self is resolved in the process that opens it, so the program reads its own
         // memory from address 0. Nothing is mapped there and the read gives EIO, which is error 5
         // on Linux.
         t.folder.writeList({"mem.txt"});
     },
     1,
     // No header was read: the entry names the file.
     "mem.txt: failed\n",
     {"mem.txt, line 1: I/O error 5.\npublished 0, unchanged 0, skipped 0, failed 1\n"},
     nullptr},
    {"ContentLineRefused",
     [](CliProcessTest& t) {
         t.folder.write("longa.txt",
                        publishedFile("longa.txt", kStamp, {"ok", std::string(9000, 'x'), "ok"}));
         t.folder.writeList({"longa.txt"});
     },
     1,
     "longa.txt: failed\n",
     {"longa.txt: Erro ao inserir o Arquivo\n",
      "\nlonga.txt, line 3: ", "published 0, unchanged 0, skipped 0, failed 1\n"},
     [](CliProcessTest& t) { EXPECT_EQ(t.count("REPOSITORIO"), 0); }},
    // A name that can never be a key fails its own file only.
    {"NameTooLongForAKey",
     [](CliProcessTest& t) {
         // The key is "APP\" and the name, 4 + 40000 = 40004 bytes, as the message says. c.txt
         // comes after it to show that the run goes on.
         t.folder.write("huge.txt", publishedFile(std::string(40000, 'n'), kStamp, {"x"}));
         t.folder.write("c.txt", publishedFile("c.txt", kStamp, {"y"}));
         t.folder.writeList({"huge.txt", "c.txt"});
     },
     1,
     std::string(40000, 'n') + ": failed\nc.txt: published\n",
     {"huge.txt: Erro ao tentar gravar o Registro: nnn",
      "\nthe repository key is 40004 bytes long; a key has at most 32765\n",
      "published 1, unchanged 0, skipped 0, failed 1\n"},
     [](CliProcessTest& t) { EXPECT_EQ(t.keys(), std::vector<std::string>{"APP\\C.TXT"}); }},
    // Saved as UTF-16: every entry is shown whole, its bytes 0 escaped, with the reason.
    {"ListInUtf16",
     [](CliProcessTest& t) {
         t.folder.write("a.txt", publishedFile("a.txt", kStamp, {"x"}));
         // The length of 16 must be given, since a plain literal would end at its first byte 0: 2
         // bytes of mark, 10 for a.txt and 4 for the line end. The literal is split after FE
         // because the a that follows would be read as part of the escape. One entry is expected,
         // ending at its last t, so the zeros around the line end count as blank.
         t.folder.write("ListaArquivos.txt", std::string("\xFF\xFE"
                                                         "a\0.\0t\0x\0t\0\r\0\n\0",
                                                         16));
     },
     0,
     "",
     {"skipped \u00FF\u00FEa\\x00.\\x00t\\x00x\\x00t: the name holds a byte 0, which no "
      "file name can hold\n",
      "published 0, unchanged 0, skipped 1, failed 0\n"},
     nullptr},
    // Written on Windows: backslashes and whatever letter case the author typed.
    {"ListWrittenOnWindows",
     [](CliProcessTest& t) {
         // The folder and the file are in lower case on disk, while the list writes them as
         // Arquivos\LeiaMe.TXT. The logged name, LeiaMe.txt, is neither of these: it comes from
         // the header.
         t.folder.write("arquivos/leiame.txt", publishedFile("LeiaMe.txt", kStamp, {"um", "dois"}));
         // The two names differ only in case, so this case needs a file system that tells them
         // apart. The entry Dup\X.TXT equals neither of them exactly and matches both when case is
         // ignored, so the program must not choose.
         t.folder.write("dup/x.txt", publishedFile("x.txt", kStamp, {"lower"}));
         t.folder.write("dup/X.txt", publishedFile("X.txt", kStamp, {"upper"}));
         t.folder.writeList({"Arquivos\\LeiaMe.TXT", "Dup\\X.TXT"});
     },
     0,
     "LeiaMe.txt: published\n",
     {"skipped Dup\\X.TXT: more than one name matches when letter case is ignored: ",
      "/dup/X.txt, ", "/dup/x.txt\n", "published 1, unchanged 0, skipped 1, failed 0\n"},
     [](CliProcessTest& t) {
         // Nothing from dup was stored: one key, and below it the two lines of LeiaMe.txt.
         EXPECT_EQ(t.keys(), std::vector<std::string>{"APP\\LEIAME.TXT"});
         EXPECT_EQ(t.count("REPOSITORIO_DADOS"), 2);
     }},
};

// The name of a case becomes part of the test name, so each one must be unique in its table and
// made of letters and digits, without blanks or dashes.
INSTANTIATE_TEST_SUITE_P(Cases, CliOutcomeTest, testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliProcessTest, SecondRunFindsEverythingUnchanged) {
    threeFiles(*this, kStamp);
    const auto first = folder.run(arguments);
    ASSERT_EQ(first.exitCode, 0) << first.err;

    // Marks the first content line of each file behind the program's back. A run that wrote a file
    // again would put the original text back, so three marks left at the end show that no file was
    // touched.
    db.execute("UPDATE REPOSITORIO_DADOS SET DADOS = 'marca' WHERE SEQUENCIA = 1");
    const auto second = folder.run(arguments);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out, "a.txt: unchanged\nb.txt: unchanged\nc.txt: unchanged\n");
    EXPECT_NE(second.err.find("published 0, unchanged 3, skipped 0, failed 0"), std::string::npos)
        << second.err;
    // Nothing was rewritten.
    EXPECT_EQ(count("REPOSITORIO_DADOS WHERE DADOS = 'marca'"), 3);
}

// The embedded engine lets one process at a time open a database file: a run
// that finds it held by another process gets the connection message and
// writes nothing.
TEST_F(CliProcessTest, EmbeddedDatabaseHeldByAnotherProcessIsNotWritten) {
    // The files are in place before the database is held, so the same run can be repeated once it
    // is free, without arranging anything again.
    threeFiles(*this, kStamp);
    {
        // Lives in an inner block so that it is gone, and the file is free again, before the
        // counts and the second run below.
        db::Connection holder;
        holder.params()["Database"] = db.connectionString();
        holder.params()["User_Name"] = db.user();
        holder.params()["Password"] = db.password();
        holder.open();
        const auto outcome = folder.run(arguments);
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
        // Status 2 and not 75, although the same run succeeds later: 75 is expected where no
        // server answers.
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

// A list long enough that a signal sent after its first file arrives
// while files are still left.
std::vector<std::string> longList(CliFolder& folder) {
    // The tests that use this list repeat both numbers, 40 in an expected summary and 2000 in a
    // row count. Change them together.
    constexpr int kFiles = 40;
    constexpr int kLines = 2000;
    std::vector<std::string> entries;
    for (int i = 1; i <= kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        // The name also starts each content line, so no two files have the same content. f1.txt is
        // stored under the key APP\F1.TXT.
        folder.write(name, publishedFile(name, kStamp, numberedLines(name, kLines)));
        entries.push_back(name);
    }
    folder.writeList(entries);
    return entries;
}

// Returns the lines that end in a line break, without it. Text after the last break is dropped:
// "a\nb" gives just "a", and an empty text gives nothing. A half-written last line of output is
// therefore not counted as a logged file.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        result.push_back(text.substr(start, end - start));
    }
    return result;
}

struct SignalCase {
    int signal;
    // By the convention of shells this is 128 plus the signal number: SIGINT is 2, which gives
    // 130, and SIGTERM is 15, which gives 143.
    int exitCode;
};

class CliSignalTest : public CliProcessTest, public testing::WithParamInterface<SignalCase> {};

// Ctrl-C at a terminal, SIGTERM from a pipeline that cancels: the database
// call under way is cancelled, so the file under way is committed whole only
// when the signal came after its last call, and rolled back whole otherwise;
// no further file is started.
TEST_P(CliSignalTest, StopsWithTheFileUnderWayWholeOrNotAtAll) {
    // Kept because the order of the entries is also the expected order of the output and of the
    // keys.
    const std::vector<std::string> entries = longList(folder);

    auto child = folder.start(arguments, std::chrono::seconds(120));
    // The first line break means that the first file has been committed. Signalling earlier could
    // stop the run before it had published anything, and the test would have nothing to compare.
    ASSERT_TRUE(child->waitForOutput("\n")) << child->outputSoFar();
    child->signal(GetParam().signal);
    const auto outcome = child->wait();

    // The program has to handle the signal and leave by itself. A process killed by it would have
    // no exit status and no summary.
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, GetParam().exitCode) << outcome.err;
    const std::vector<std::string> logged = lines(outcome.out);
    ASSERT_GE(logged.size(), 1u);
    // With all 40 files logged, the signal did not interrupt anything and the test would prove
    // nothing, so it stops here.
    ASSERT_LT(logged.size(), entries.size()) << "the signal came too late";
    // A file's line comes once it is committed; the one rolled back has none.
    const std::size_t published = keys().size();
    // Ties the output to the database: a file that was stored but not logged, or logged but not
    // stored, makes the two numbers differ.
    EXPECT_EQ(published, logged.size());
    EXPECT_NE(outcome.err.find("published " + std::to_string(published) +
                               ", unchanged 0, skipped 0, failed 0"),
              std::string::npos)
        << outcome.err;

    std::vector<std::string> expectedKeys;
    for (std::size_t i = 0; i < logged.size(); ++i) {
        EXPECT_EQ(logged[i], entries[i] + ": published");
        // A mismatch above does not end the test, so the two numbers may differ here. The expected
        // keys are kept to the number of rows found, while each logged line is still compared.
        if (i < published) {
            expectedKeys.push_back("APP\\F" + std::to_string(i + 1) + ".TXT");
        }
    }
    EXPECT_EQ(keys(), expectedKeys);
    // Each file has 2000 content lines, so 3 published files must have exactly 6000 rows. A file
    // stored in part would give another number.
    EXPECT_EQ(count("REPOSITORIO_DADOS"), static_cast<int>(published) * 2000);
}

// The names are made from the signal because the case has no name field. A third signal would need
// a name of its own here, since it would also be called Terminate.
INSTANTIATE_TEST_SUITE_P(Signals, CliSignalTest,
                         testing::Values(SignalCase{SIGINT, 130}, SignalCase{SIGTERM, 143}),
                         [](const auto& info) {
                             return std::string(info.param.signal == SIGINT ? "Interrupt"
                                                                            : "Terminate");
                         });

// `paldrin-cli ... | head -n1`: the reader goes away; the list is still
// published to its end and the lost output is reported.
TEST_F(CliProcessTest, ClosedOutputFinishesTheListAndFails) {
    const std::vector<std::string> entries = longList(folder);

    auto child = folder.start(arguments, std::chrono::seconds(120));
    // Closed right after the start, without waiting for a first line, so the program writes to a
    // pipe that nobody reads.
    child->closeOutput();
    const auto outcome = child->wait();

    // Writing to such a pipe raises SIGPIPE, which kills a process that leaves it at its default.
    // The program has to survive it to finish the list and report the error.
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("published 40, unchanged 0, skipped 0, failed 0\n"
                               "cannot write to standard output: Broken pipe\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(count("REPOSITORIO"), static_cast<int>(entries.size()));
}

// How often `piece` occurs in `text`.
int occurrences(const std::string& text, const std::string& piece) {
    // Matches do not overlap, because the search goes on behind the one just found: "aa" occurs
    // twice in "aaaa". `piece` must not be empty, or the search would never move forward.
    int found = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++found;
    }
    return found;
}

TEST_F(CliProcessTest, ContentTableWithoutAnIndexOnIdIsSaidOnceWithTheIndexThatHelps) {
    constexpr char kAdvice[] = "REPOSITORIO_DADOS has no index that leads with ID";
    // The index that led with ID belongs to the primary key, so dropping the constraint takes the
    // index away and leaves the rows and columns as they are.
    db.execute("ALTER TABLE REPOSITORIO_DADOS DROP CONSTRAINT REPOSITORIO_DADOS_PK");
    threeFiles(*this, kStamp);
    const auto first = folder.run(arguments);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    // Three files are written in this run and the advice still comes once.
    EXPECT_EQ(occurrences(first.err, kAdvice), 1) << first.err;
    const std::size_t start = first.err.find("CREATE INDEX ");
    ASSERT_NE(start, std::string::npos) << first.err;
    // Cuts the statement out of the message, from CREATE INDEX up to but without the semicolon, so
    // that it can be executed below as it was printed.
    const std::string statement = first.err.substr(start, first.err.find(';', start) - start);

    // Nothing written, nothing said: a dry run, and a run that finds every file unchanged.
    folder.write("a.txt", publishedFile("a.txt", "20240102030406", {"um", "dois"}));
    std::vector<std::string> dryArguments = arguments;
    // The option goes in front of the seven arguments, in a copy, so the later runs still publish.
    dryArguments.insert(dryArguments.begin(), "--dry-run");
    const auto dry = folder.run(dryArguments);
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(occurrences(dry.err, kAdvice), 0) << dry.err;
    // a.txt is left out because its file has just been given a newer stamp and would be written.
    // The other two still have the stamp that was stored.
    folder.writeList({"b.txt", "c.txt"});
    const auto unchanged = folder.run(arguments);
    EXPECT_EQ(occurrences(unchanged.err, kAdvice), 0) << unchanged.err;

    // The index it names is one that the program then finds.
    db.execute(statement);
    // a.txt is still newer than its stored copy, since the dry run wrote nothing. This run
    // therefore writes a file, which is when the advice would appear if the index did not count.
    folder.writeList({"a.txt"});
    const auto indexed = folder.run(arguments);
    EXPECT_EQ(indexed.exitCode, 0) << indexed.err;
    EXPECT_NE(indexed.err.find("published 1, unchanged 0"), std::string::npos) << indexed.err;
    EXPECT_EQ(occurrences(indexed.err, kAdvice), 0) << indexed.err;
    // Both versions of a.txt have two content lines. Two rows under ID 1 show that the old lines
    // were replaced and that the file kept its ID.
    EXPECT_EQ(count("REPOSITORIO_DADOS WHERE ID = 1"), 2);
}

// Quiet, a run says only its failures, and only the entries that do not
// match when verifying; verbose, it adds where it connects and reads and how
// long it took, never the password.
TEST_F(CliProcessTest, QuietSaysOnlyFailuresAndVerboseSaysWhereAndHowLong) {
    // Puts the options in front of the arguments. The capture is by reference, so the password
    // changed further down is used by the runs after it.
    const auto started = [&](std::vector<std::string> options) {
        options.insert(options.end(), arguments.begin(), arguments.end());
        return folder.run(options);
    };
    folder.write("a.txt", publishedFile("a.txt", kStamp, {"um", "dois"}));
    // missing.txt is skipped, which a quiet run does not mention: both outputs have to be empty
    // and the status is 0.
    folder.writeList({"a.txt", "missing.txt"});
    const auto quiet = started({"-q"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(count("REPOSITORIO_DADOS"), 2);

    db.execute("UPDATE REPOSITORIO_DADOS SET DADOS = 'DOIS' WHERE SEQUENCIA = 2");
    const auto verified = started({"--verify", "--quiet"});
    EXPECT_EQ(verified.exitCode, 1) << verified.err;
    EXPECT_EQ(verified.out, "a.txt: differs: line 3\n");
    EXPECT_EQ(verified.err, "");

    folder.write("b.txt", publishedFile("b.txt", "20240102xx0000", {"x"}));
    folder.writeList({"a.txt", "b.txt"});
    // The same failure is tried in a real run, for which the mode is empty, and in a dry run.
    for (const std::string mode : {"", "--dry-run"}) {
        // The empty mode must not be passed on: an empty argument keeps its place among the seven
        // and would move the others.
        const auto failed = started(mode.empty() ? std::vector<std::string>{"-q"}
                                                 : std::vector<std::string>{"-q", mode});
        EXPECT_EQ(failed.exitCode, 1) << mode << failed.err;
        EXPECT_EQ(failed.out, "") << mode;
        // The whole of standard error is compared, so in quiet mode the summary has to be missing
        // too.
        EXPECT_EQ(failed.err, "b.txt, line 1: 'xx' is not a valid integer value.\n") << mode;
    }

    folder.writeList({"a.txt"});
    // The embedded engine takes any password; this one must not be shown.
    arguments.at(6) = "senha-secreta";
    const auto verbose = started({"--verbose"});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_EQ(verbose.out, "a.txt: unchanged\n");
    // The last two texts are wrapped in std::string because the elements of the braced list need
    // one common type, and the first two are already strings.
    for (const std::string& piece :
         {"program folder '" + folder.path().string() + "/', list file '" + folder.path().string() +
              "/ListaArquivos.txt'\n",
          "connecting to " + db.connectionString() + " as " + db.user() + "\n",
          std::string("published 0, unchanged 1, skipped 0, failed 0\n"), std::string("took ")}) {
        EXPECT_NE(verbose.err.find(piece), std::string::npos) << piece << "\n" << verbose.err;
    }
    EXPECT_EQ(verbose.err.find("senha-secreta"), std::string::npos) << verbose.err;
    // Takes the first five characters of the last line. The text ends in a line break, so the
    // search starts one character before it and finds the break that ends the line above.
    EXPECT_EQ(verbose.err.substr(verbose.err.rfind('\n', verbose.err.size() - 2) + 1, 5), "took ");

    const auto both = started({"-q", "-v"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("--quiet and --verbose cannot be given together\n"), std::string::npos)
        << both.err;
}

TEST_F(CliProcessTest, HelpAndVersion) {
    const auto help = folder.run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* piece :
         {"usage: paldrin-cli [--dry-run | --verify] [--timeout SECONDS]\n",
          "[--lock-timeout SECONDS] [--format FORMAT] [--folder DIR]\n", "--verify", "'refused,",
          "', unknown N'", "PALDRIN_LOCK_TIMEOUT", "ISC_PASSWORD", "143"}) {
        EXPECT_NE(help.out.find(piece), std::string::npos) << piece;
    }
    const auto version = folder.run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 can match only at the very beginning, so this asks whether the text
    // starts with the piece.
    EXPECT_EQ(version.out.rfind("paldrin-cli ", 0), 0u) << version.out;
    EXPECT_EQ(count("REPOSITORIO"), 0);
}

TEST_F(CliProcessTest, TimeOutsTakeWholeSeconds) {
    folder.write("a.txt", publishedFile("a.txt", kStamp, {"x"}));
    folder.writeList({"a.txt"});
    // 0 is no bound for --timeout; a lock time-out always has one.
    const std::vector<std::pair<std::string, std::string>> refusals{
        {"--lock-timeout", "0"}, {"--timeout", ""},        {"--lock-timeout", ""},
        {"--timeout", "-1"},     {"--lock-timeout", "-1"}, {"--timeout", "1.5"},
        {"--lock-timeout", "x"}, {"--timeout", "86401"},   {"--lock-timeout", "86401"}};
    // The pairs mark the limits: 0 is refused for a lock time-out only, and 86401 is one more than
    // the largest value. Empty, negative, fractional and non-numeric values are refused as well.
    for (const auto& [option, value] : refusals) {
        // The value is an argument of its own, so the empty one reaches the program as an empty
        // string and is not left out.
        std::vector<std::string> started{option, value};
        started.insert(started.end(), arguments.begin(), arguments.end());
        const auto refused = folder.run(started);
        EXPECT_EQ(refused.exitCode, 2) << option << " " << value;
        EXPECT_NE(refused.err.find(option + " takes a whole number of seconds"), std::string::npos)
            << refused.err;
    }
    EXPECT_EQ(count("REPOSITORIO"), 0);

    // The two ends of the range for --timeout. These are dry runs, so a.txt is still new in the
    // second pass and both passes expect published 1.
    for (const std::string timeout : {"86400", "0"}) {
        std::vector<std::string> started{"--lock-timeout", "5", "--dry-run", "--timeout", timeout};
        started.insert(started.end(), arguments.begin(), arguments.end());
        const auto dry = folder.run(started);
        EXPECT_EQ(dry.exitCode, 0) << dry.err;
        EXPECT_NE(dry.err.find("dry run: published 1"), std::string::npos) << dry.err;
    }
    EXPECT_EQ(count("REPOSITORIO"), 0);
}

// One command line and its result. The files are the same for each case, so the arguments alone
// make the difference.
struct OptionCase {
    const char* name;
    // "$1" to "$7" stand for the seven arguments of a start that publishes.
    std::vector<std::string> arguments;
    int exitCode;
    // "usage" is a marker and not the expected text: for it, only the beginning of the output is
    // compared.
    std::string out;                 // all of standard output; "usage" for the help text
    std::vector<std::string> errHas; // pieces of standard error
    // Checked for refused runs and dry runs too, where the repository must be empty.
    bool written;                    // whether a.txt is in the repository afterwards
};

void PrintTo(const OptionCase& c, std::ostream* out) {
    *out << c.name;
}

class CliOptionTest : public CliProcessTest, public testing::WithParamInterface<OptionCase> {};

// Options stand wherever a person types them and mean what they say; what
// the program cannot take is refused before anything is read or written.
TEST_P(CliOptionTest, TakenWhereverTheyStandOrRefused) {
    const OptionCase& c = GetParam();
    folder.write("a.txt", publishedFile("a.txt", kStamp, {"x"}));
    folder.writeList({"a.txt"});
    std::vector<std::string> started;
    for (const std::string& argument : c.arguments) {
        // A placeholder is exactly a dollar sign and one more character. "$3" becomes '3' - '1' =
        // 2, the third argument, which is the database. at() throws if a case names an eighth.
        const bool placeholder = argument.size() == 2 && argument[0] == '$';
        started.push_back(placeholder ? arguments.at(argument[1] - '1') : argument);
    }
    // The variable is set in all cases of this table, so the case with "-" as its seventh argument
    // gets the right password from it.
    const auto outcome = folder.run(started, std::chrono::seconds(120),
                                    clitest::Environment{{"ISC_PASSWORD", db.password()}});
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    if (c.out == "usage") {
        EXPECT_EQ(outcome.out.rfind("usage: paldrin-cli [--dry-run | --verify]", 0), 0u)
            << outcome.out;
    } else {
        EXPECT_EQ(outcome.out, c.out);
    }
    for (const auto& piece : c.errHas) {
        EXPECT_NE(outcome.err.find(piece), std::string::npos)
            << "missing: " << piece << "\nstderr: " << outcome.err;
    }
    // Compares the whole list of keys, so a run that should write nothing fails the test if it
    // leaves any entry.
    EXPECT_EQ(keys(),
              c.written ? std::vector<std::string>{"APP\\A.TXT"} : std::vector<std::string>{});
}

// The summary of a dry run contains these words too, behind "dry run: ". The `written` field is
// what shows that a file was really stored.
constexpr char kPublished[] = "published 1, unchanged 0, skipped 0, failed 0\n";
constexpr char kDryRun[] = "dry run: published 1, unchanged 0, skipped 0, failed 0";
// The singular belongs to the expected text: a file with two lines is reported as "2 lines".
constexpr char kDryRunSaid[] = "a.txt: new, 1 line\n";
// Starts with a line break, so the usage has to begin on a line of its own below the message.
constexpr char kUsage[] = "\nusage: paldrin-cli [--dry-run | --verify]";

// In a refused case, the status is 2, standard output is empty and nothing is stored. Cases come
// in pairs to show what a double dash changes: "-x" is an unknown option before it and a caption
// after it, and --dry-run after it counts as an eighth argument.
const OptionCase kOptionCases[] = {
    {"DryRunAfterTheArguments",
     {"$1", "$2", "$3", "$4", "$5", "$6", "$7", "--dry-run"},
     0,
     kDryRunSaid,
     {kDryRun},
     false},
    {"DryRunBeforeTheArguments",
     {"--dry-run", "$1", "$2", "$3", "$4", "$5", "$6", "$7"},
     0,
     kDryRunSaid,
     {kDryRun},
     false},
    {"DryRunBetweenTheArguments",
     {"$1", "$2", "$3", "--dry-run", "$4", "$5", "$6", "$7"},
     0,
     kDryRunSaid,
     {kDryRun},
     false},
    // The server argument is empty (embedded): an empty argument keeps its place.
    {"OptionsAroundAnEmptyArgument",
     {"$1", "--lock-timeout", "5", "$2", "--timeout", "5", "$3", "$4", "$5", "$6", "$7"},
     0,
     "a.txt: published\n",
     {kPublished},
     true},
    {"ValueAfterAnEqualsSign",
     {"--timeout=5", "$1", "$2", "$3", "$4", "$5", "$6", "$7", "--lock-timeout=5"},
     0,
     "a.txt: published\n",
     {kPublished},
     true},
    {"TimeoutZeroIsNoBound",
     {"--timeout", "0", "$1", "$2", "$3", "$4", "$5", "$6", "$7"},
     0,
     "a.txt: published\n",
     {kPublished},
     true},
    {"DoubleDashBeforeTheArguments",
     {"--", "$1", "$2", "$3", "$4", "$5", "$6", "$7"},
     0,
     "a.txt: published\n",
     {kPublished},
     true},
    {"CaptionWithADashAfterTheDoubleDash",
     {"--dry-run", "--", "-x", "$2", "$3", "$4", "$5", "$6", "$7"},
     0,
     kDryRunSaid,
     {kDryRun},
     false},
    {"PasswordFromTheEnvironmentBeforeAnOption",
     {"$1", "$2", "$3", "$4", "$5", "$6", "-", "--dry-run"},
     0,
     kDryRunSaid,
     {kDryRun},
     false},
    // Arguments 6 and 7 read as empty: SYSDBA with the default password.
    {"FiveArguments", {"$1", "$2", "$3", "$4", "$5"}, 0, "a.txt: published\n", {kPublished}, true},
    {"FourArguments",
     {"$1", "$2", "$3", "$4", "--dry-run"},
     2,
     "",
     {"Execu\u00E7\u00E3o n\u00E3o autorizada!\npaldrin-cli --help"},
     false},
    {"ShortHelpAfterTheArguments",
     {"$1", "$2", "$3", "$4", "$5", "$6", "$7", "-h"},
     0,
     "usage",
     {},
     false},
    {"HelpBeforeTheArguments",
     {"--help", "$1", "$2", "$3", "$4", "$5", "$6", "$7"},
     0,
     "usage",
     {},
     false},
    {"UnknownOption",
     {"$1", "$2", "$3", "$4", "$5", "$6", "$7", "--frobnicate"},
     2,
     "",
     {"unknown option '--frobnicate'\nusage: paldrin-cli [--dry-run | --verify]"},
     false},
    {"CaptionWithADashBeforeTheDoubleDash",
     {"-x", "$2", "$3", "$4", "$5", "$6", "$7"},
     2,
     "",
     {"unknown option '-x'\n", kUsage},
     false},
    {"ValueToAnOptionWithoutOne",
     {"--dry-run=yes", "$1", "$2", "$3", "$4", "$5", "$6", "$7"},
     2,
     "",
     {"--dry-run takes no value\n", kUsage},
     false},
    {"AmbiguousAbbreviation",
     {"--ver", "$1", "$2", "$3", "$4", "$5", "$6", "$7"},
     2,
     "",
     {"option '--ver' is ambiguous: --verify, --verbose, --version\n", kUsage},
     false},
    {"MissingValue",
     {"$1", "$2", "$3", "$4", "$5", "$6", "$7", "--timeout"},
     2,
     "",
     {"--timeout needs a whole number of seconds from 0 to 86400\n", kUsage},
     false},
    {"ValueThatIsNoNumber",
     {"--timeout", "abc", "$1", "$2", "$3", "$4", "$5", "$6", "$7"},
     2,
     "",
     {"--timeout takes a whole number of seconds from 0 to 86400, not 'abc'\n", kUsage},
     false},
    {"EighthArgument",
     {"$1", "$2", "$3", "$4", "$5", "$6", "$7", "extra"},
     2,
     "",
     {"an eighth argument, 'extra': paldrin-cli takes seven\n", kUsage},
     false},
    {"OptionAfterTheDoubleDashIsAnArgument",
     {"--", "$1", "$2", "$3", "$4", "$5", "$6", "$7", "--dry-run"},
     2,
     "",
     {"an eighth argument, '--dry-run'", kUsage},
     false},
    {"DryRunWithVerify",
     {"--dry-run", "$1", "$2", "$3", "$4", "$5", "$6", "$7", "--verify"},
     2,
     "",
     {"--dry-run and --verify cannot be given together\n", kUsage},
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliOptionTest, testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The files and lists of both folders are the same for each case; the options decide which list is
// read and in which folder its entries are looked up.
struct FolderCase {
    const char* name;
    // Put after the seven arguments; "$D" stands for another folder, which
    // holds a list of its own, and "$R" for the relative path, from the
    // current folder, of the list "$D/outra.txt".
    std::vector<std::string> options;
    int exitCode;
    // May contain "$D" as well, which the test replaces by the real path before it searches.
    std::vector<std::string> errHas; // pieces of standard error
    // In the order of publication, and complete: an empty list means that nothing may have been
    // stored.
    std::vector<std::string> keys;   // what the repository holds afterwards
};

void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.name;
}

class CliFolderTest : public CliProcessTest, public testing::WithParamInterface<FolderCase> {};

// The program's own folder holds own.txt and a list naming it; the other
// folder holds a.txt, sub/b.txt, a list naming both and outra.txt, a list
// naming sub\b.txt and own.txt, so that a list read from elsewhere shows
// which folder its entries were read from.
TEST_P(CliFolderTest, ReadsTheListAndItsEntriesWhereTold) {
    namespace fs = std::filesystem;
    const FolderCase& c = GetParam();
    // A second folder with a path of its own, beside the fixture's folder, to which the program's
    // own list belongs.
    const TempFolder other;
    other.write("a.txt", publishedFile("a.txt", kStamp, {"a"}));
    other.write("sub/b.txt", publishedFile("b.txt", kStamp, {"b"}));
    other.write("ListaArquivos.txt", "a.txt\r\nsub\\b.txt\r\n");
    // One entry exists only in this folder and the other only in the program's own, so whichever
    // folder is used, one is published and one is skipped.
    other.write("outra.txt", "sub\\b.txt\r\nown.txt\r\n");
    folder.write("own.txt", publishedFile("own.txt", kStamp, {"o"}));
    folder.writeList({"own.txt"});
    // Measured from the current folder of the test process, as the program has to read a relative
    // path given on its command line.
    const std::string relative = fs::relative(other.path() / "outra.txt").string();
    std::vector<std::string> started = arguments;
    // Taken by value because the placeholder is replaced in the copy; the table of cases stays as
    // it is.
    for (std::string option : c.options) {
        // "$R" has to be the whole option, while "$D" may stand inside one, as in "--folder=$D/".
        // Only the first "$D" of an option is replaced.
        if (option == "$R") {
            option = relative;
        } else if (const auto at = option.find("$D"); at != std::string::npos) {
            option.replace(at, 2, other.path().string());
        }
        started.push_back(option);
    }
    const auto outcome = folder.run(started);
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    for (const auto& piece : c.errHas) {
        std::string wanted = piece;
        if (const auto at = wanted.find("$D"); at != std::string::npos) {
            wanted.replace(at, 2, other.path().string());
        }
        EXPECT_NE(outcome.err.find(wanted), std::string::npos)
            << "missing: " << wanted << "\nstderr: " << outcome.err;
    }
    EXPECT_EQ(keys(), c.keys);
}

// Two cases read the same list and show what each option does. With --list alone, own.txt is
// published and sub\b.txt is skipped; with -C added, it is the other way round. A folder that does
// not exist is reported through the list file that is missing in it.
const FolderCase kFolderCases[] = {
    {"OwnFolderWithoutOptions", {}, 0, {kPublished}, {"APP\\OWN.TXT"}},
    {"ShortFolder",
     {"-C", "$D"},
     0,
     {"published 2, unchanged 0, skipped 0, failed 0\n"},
     {"APP\\A.TXT", "APP\\B.TXT"}},
    {"LongFolderEndingInASeparator",
     {"--folder=$D/"},
     0,
     {"published 2, unchanged 0, skipped 0, failed 0\n"},
     {"APP\\A.TXT", "APP\\B.TXT"}},
    // The entries stay relative to the program's own folder.
    {"RelativeListFile",
     {"--list", "$R"},
     0,
     {"skipped sub\\b.txt: No such file or directory\n",
      "published 1, unchanged 0, skipped 1, failed 0\n"},
     {"APP\\OWN.TXT"}},
    {"ListFileAndFolder",
     {"--list", "$D/outra.txt", "-C", "$D"},
     0,
     {"skipped own.txt: No such file or directory\n",
      "published 1, unchanged 0, skipped 1, failed 0\n"},
     {"APP\\B.TXT"}},
    {"VerifyInTheFolder",
     {"--verify", "-C", "$D"},
     1,
     {"verify: same 0, differ 0, missing 2, skipped 0\n"},
     {}},
    {"MissingFolder",
     {"-C", "$D/nada"},
     2,
     {"no list file '$D/nada/ListaArquivos.txt': No such file or directory\n"},
     {}},
    {"MissingListFileInADryRun",
     {"--dry-run", "--list", "$D/nada.txt"},
     2,
     {"no list file '$D/nada.txt': No such file or directory\n"},
     {}},
    {"ListFileThatIsAFolderInVerify",
     {"--verify", "--list", "$D/sub"},
     2,
     {"no list file '$D/sub': is a folder\n"},
     {}},
    {"EmptyFolder", {"--folder="}, 2, {"--folder takes a folder, not ''\n", kUsage}, {}},
    {"ListWithoutItsValue", {"-C", "$D", "--list"}, 2, {"--list needs a file name\n", kUsage}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliFolderTest, testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every row of both tables, to show that a dry run changed nothing.
std::string snapshot(TestDatabase& db) {
    // Both queries have a fixed order, so the same rows always give the same text and two
    // snapshots can be compared as strings.
    std::string text;
    for (const char* sql :
         {"SELECT ID, ARQUIVO, DATA_HORA FROM REPOSITORIO ORDER BY ID",
          "SELECT ID, SEQUENCIA, DADOS FROM REPOSITORIO_DADOS ORDER BY ID, SEQUENCIA"}) {
        for (const auto& row : db.query(sql)) {
            for (const auto& value : row) {
                // A null is written as a word, so it differs from an empty text, and the bar ends
                // each value, so "a", "bc" does not look like "ab", "c".
                text += value.value_or("<null>") + "|";
            }
            text += "\n";
        }
    }
    return text;
}

TEST_F(CliProcessTest, DryRunSaysWhatARealRunWouldDoAndWritesNothing) {
    folder.write("a.txt", publishedFile("a.txt", kStamp, {"um", "dois", "tres"}));
    folder.write("b.txt", publishedFile("b.txt", kStamp, {"b"}));
    folder.write("c.txt", publishedFile("c.txt", kStamp, {"c1", "c2", "c3"}));
    folder.writeList({"a.txt", "b.txt", "c.txt"});
    ASSERT_EQ(folder.run(arguments).exitCode, 0);

    // One second later than kStamp, which is enough for a file to count as changed.
    constexpr char kNewer[] = "20240102030406";
    // Against the stored um, dois, tres: DOIS replaces the second line and quatro is new, so 1
    // added, 1 changed and 0 removed.
    folder.write("a.txt", publishedFile("a.txt", kNewer, {"um", "DOIS", "tres", "quatro"}));
    // The stored copy has three lines and the first two are the same, so the third is the 1
    // removed.
    folder.write("c.txt", publishedFile("c.txt", kNewer, {"c1", "c2"}));
    folder.write("d.txt", publishedFile("d.txt", kStamp, {"d1", "d2"}));
    // Its key does not fit the column: the row set refuses the header row.
    folder.write("e.txt", publishedFile(std::string(1001, 'e'), kStamp, {"e"}));
    // b.txt has not been touched and missing.txt does not exist, so the list has each outcome:
    // changed, unchanged, new, skipped and refused.
    folder.writeList({"a.txt", "b.txt", "c.txt", "d.txt", "missing.txt", "e.txt"});
    // Taken after the first run, so it holds the three published files that a careless dry run
    // could alter.
    const std::string before = snapshot(db);

    std::vector<std::string> dryArguments = arguments;
    dryArguments.insert(dryArguments.begin(), "--dry-run");
    const auto dry = folder.run(dryArguments);
    EXPECT_EQ(snapshot(db), before);
    EXPECT_EQ(dry.exitCode, 1) << dry.err;
    const std::vector<std::string> said = lines(dry.out);
    // Fatal, because the lines are then read by position.
    ASSERT_EQ(said.size(), 6u) << dry.out;
    EXPECT_EQ(said[0], "a.txt: changed, 1 added, 1 changed, 0 removed");
    EXPECT_EQ(said[1], "b.txt: unchanged");
    EXPECT_EQ(said[2], "c.txt: changed, 0 added, 0 changed, 1 removed");
    EXPECT_EQ(said[3], "d.txt: new, 2 lines");
    EXPECT_EQ(said[4], "missing.txt: skipped, No such file or directory");
    // Only the beginning is compared; the reason after the comma is left open.
    EXPECT_EQ(said[5].rfind("e.txt: refused, ", 0), 0u) << said[5];
    // Published counts what a real run would write, new or changed: a.txt, c.txt and d.txt. The
    // refused e.txt counts as failed and makes the status 1.
    EXPECT_NE(dry.err.find("dry run: published 3, unchanged 1, skipped 1, failed 1"),
              std::string::npos)
        << dry.err;

    // The real run does what the dry run said.
    const auto real = folder.run(arguments);
    EXPECT_EQ(real.exitCode, dry.exitCode) << real.err;
    EXPECT_NE(real.err.find("published 3, unchanged 1, skipped 1, failed 1"), std::string::npos)
        << real.err;
    // IDs 1 and 3 are still a.txt and c.txt, so a file that is published again keeps its ID. The
    // row counts are those of the new versions, 4 and 2.
    EXPECT_EQ(count("REPOSITORIO_DADOS WHERE ID = 1"), 4);
    EXPECT_EQ(count("REPOSITORIO_DADOS WHERE ID = 3"), 2);
}

TEST_F(CliProcessTest, DryRunFailsWhereARealRunWould) {
    // The second file has the malformed stamp. A real run stops there, so the dry run must not
    // mention c.txt either.
    threeFiles(*this, "20240102xx0000");
    std::vector<std::string> dryArguments = arguments;
    dryArguments.insert(dryArguments.begin(), "--dry-run");
    const auto dry = folder.run(dryArguments);
    EXPECT_EQ(dry.exitCode, 1);
    // The failure appears on standard error only, whereas a real run also prints "b.txt: failed"
    // on standard output.
    EXPECT_EQ(dry.out, "a.txt: new, 2 lines\n");
    EXPECT_NE(dry.err.find("b.txt, line 1: 'xx' is not a valid integer value.\n"
                           "dry run: published 1, unchanged 0, skipped 0, failed 1"),
              std::string::npos)
        << dry.err;
    EXPECT_EQ(count("REPOSITORIO"), 0);
}

// What is changed after publishing, and what the comparison must then say about it.
struct VerifyCase {
    const char* name;
    // Runs after the list has been published; may change files or rows.
    std::function<void(CliProcessTest&)> arrange;
    int exitCode;
    // Has a line for each entry of the list except the blank one, in list order, with the entry
    // written as in the list and not as in the file's header.
    std::string out;    // all of standard output
    std::string errHas; // a piece of standard error
};

void PrintTo(const VerifyCase& c, std::ostream* out) {
    *out << c.name;
}

class CliVerifyTest : public CliProcessTest, public testing::WithParamInterface<VerifyCase> {};

// a.txt (ID 1) has three content lines, b.txt (ID 2) one.
TEST_P(CliVerifyTest, NamesEachEntryAndWritesNothing) {
    // The blanks at the end of the second line are there on purpose: an untouched a.txt has to
    // compare as the same with them.
    folder.write("a.txt", publishedFile("a.txt", kStamp, {"um", "dois  ", "tres"}));
    folder.write("sub/b.txt", publishedFile("b.txt", kStamp, {"b"}));
    // The second name differs in case and separator from sub/b.txt on disk, so comparing has to
    // find files the way publishing does.
    folder.writeList({"a.txt", "", "Sub\\B.TXT", "nada.txt"});
    // Succeeds although nada.txt does not exist, because a skipped entry is no failure.
    ASSERT_EQ(folder.run(arguments).exitCode, 0);
    GetParam().arrange(*this);
    // Taken after arrange, so the rows changed by hand belong to it and any difference at the end
    // comes from the comparison run.
    const std::string before = snapshot(db);

    std::vector<std::string> verifyArguments = arguments;
    verifyArguments.insert(verifyArguments.begin(), "--verify");
    const auto outcome = folder.run(verifyArguments);
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, GetParam().exitCode) << outcome.err;
    EXPECT_EQ(outcome.out, GetParam().out);
    EXPECT_NE(outcome.err.find(GetParam().errHas), std::string::npos) << outcome.err;
    EXPECT_EQ(snapshot(db), before);
}

constexpr char kSameB[] = "Sub\\B.TXT: same\n";
constexpr char kSkipped[] = "nada.txt: skipped, No such file or directory\n";

const VerifyCase kVerifyCases[] = {
    {"FreshlyPublished", [](CliProcessTest&) {}, 0,
     std::string("a.txt: same\n") + kSameB + kSkipped,
     "verify: same 2, differ 0, missing 0, skipped 1\n"},
    {"ChangedRow",
     [](CliProcessTest& t) {
         t.db.execute("UPDATE REPOSITORIO_DADOS SET DADOS = 'DOIS' WHERE ID = 1 AND SEQUENCIA = 2");
     },
     1, std::string("a.txt: differs: line 3\n") + kSameB + kSkipped,
     "verify: same 1, differ 1, missing 0, skipped 1\n"},
    {"DeletedRow",
     [](CliProcessTest& t) {
         t.db.execute("DELETE FROM REPOSITORIO_DADOS WHERE ID = 1 AND SEQUENCIA = 2");
     },
     1, std::string("a.txt: differs: line 3\n") + kSameB + kSkipped,
     "verify: same 1, differ 1, missing 0, skipped 1\n"},
    {"DeletedLastRow",
     [](CliProcessTest& t) {
         t.db.execute("DELETE FROM REPOSITORIO_DADOS WHERE ID = 1 AND SEQUENCIA = 3");
     },
     1, std::string("a.txt: differs: line 4\n") + kSameB + kSkipped,
     "verify: same 1, differ 1, missing 0, skipped 1\n"},
    {"ExtraRow",
     [](CliProcessTest& t) {
         t.db.execute("INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (1, 4, 'mais')");
     },
     1, std::string("a.txt: differs: line 5\n") + kSameB + kSkipped,
     "verify: same 1, differ 1, missing 0, skipped 1\n"},
    {"RowNumberedByHand",
     [](CliProcessTest& t) {
         t.db.execute("UPDATE REPOSITORIO_DADOS SET SEQUENCIA = 7 WHERE ID = 1 AND SEQUENCIA = 3");
     },
     1, std::string("a.txt: differs: line 4\n") + kSameB + kSkipped,
     "verify: same 1, differ 1, missing 0, skipped 1\n"},
    {"StampChangedByHand",
     [](CliProcessTest& t) {
         // One second later than the file's stamp. The content still agrees, and the message gives
         // both stamps instead of a line.
         t.db.execute("UPDATE REPOSITORIO SET DATA_HORA = '2024-01-02 03:04:06' WHERE ID = 1");
     },
     1,
     std::string("a.txt: differs: stored stamp 20240102030406, file stamp 20240102030405\n") +
         kSameB + kSkipped,
     "verify: same 1, differ 1, missing 0, skipped 1\n"},
    {"LongerStampWhoseBeginningIsStored",
     [](CliProcessTest& t) {
         // The file's stamp is now 20240102030405b. Its first fourteen characters are what is
         // stored, and that is enough to count as the same.
         t.folder.write("sub/b.txt", publishedFile("b.txt", std::string(kStamp) + "b", {"b"}));
     },
     0, std::string("a.txt: same\n") + kSameB + kSkipped,
     "verify: same 2, differ 0, missing 0, skipped 1\n"},
    {"FileChangedUnderTheSameStamp",
     [](CliProcessTest& t) {
         t.folder.write("sub/b.txt", publishedFile("b.txt", kStamp, {"b", "novo"}));
     },
     1, std::string("a.txt: same\nSub\\B.TXT: differs: line 3\n") + kSkipped,
     "verify: same 1, differ 1, missing 0, skipped 1\n"},
    {"NewerFileNotYetPublished",
     [](CliProcessTest& t) {
         // The content is the same and only the stamp is newer, so the stamps are what the message
         // shows.
         t.folder.write("sub/b.txt", publishedFile("b.txt", "20250101000000", {"b"}));
     },
     1,
     std::string("a.txt: same\nSub\\B.TXT: differs: stored stamp 20240102030405, file stamp "
                 "20250101000000\n") +
         kSkipped,
     "verify: same 1, differ 1, missing 0, skipped 1\n"},
    {"FileNeverPublished",
     [](CliProcessTest& t) {
         t.folder.write("c.txt", publishedFile("c.txt", kStamp, {"c"}));
         // Replaces the whole list, so nada.txt is gone from it and the expected summary has
         // skipped 0.
         t.folder.writeList({"a.txt", "c.txt"});
     },
     1, "a.txt: same\nc.txt: missing\n", "verify: same 1, differ 0, missing 1, skipped 0\n"},
    {"WholeFileDeletedByHand",
     [](CliProcessTest& t) {
         t.db.execute("DELETE FROM REPOSITORIO_DADOS WHERE ID = 2");
         t.db.execute("DELETE FROM REPOSITORIO WHERE ID = 2");
     },
     1, std::string("a.txt: same\nSub\\B.TXT: missing\n") + kSkipped,
     "verify: same 1, differ 0, missing 1, skipped 1\n"},
    // The run refuses such a name for its own file only; so does the comparison.
    {"NameTooLongForAKey",
     [](CliProcessTest& t) {
         t.folder.write("huge.txt", publishedFile(std::string(40000, 'n'), kStamp, {"x"}));
         // The refused entry comes first, to show that the two after it are still compared. The
         // summary gets its "refused 1" here; the other cases expect it to end after the skipped
         // count.
         t.folder.writeList({"huge.txt", "a.txt", "Sub\\B.TXT"});
     },
     1,
     std::string("huge.txt: refused, the repository key is 40004 bytes long; a key has at most "
                 "32765\na.txt: same\n") +
         kSameB,
     "verify: same 2, differ 0, missing 0, skipped 0, refused 1\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliVerifyTest, testing::ValuesIn(kVerifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliProcessTest, VerifySaysWhyItCannotCompare) {
    std::vector<std::string> verifyArguments = arguments;
    verifyArguments.insert(verifyArguments.begin(), "--verify");
    folder.write("a.txt", publishedFile("a.txt", kStamp, {"x"}));
    folder.writeList({"a.txt"});
    // Without the tables the program still connects, so this failure belongs to the entry and
    // gives status 1. The second half of the test fails to connect and gives status 2.
    db.execute("DROP TABLE REPOSITORIO_DADOS");
    db.execute("DROP TABLE REPOSITORIO");
    const auto invalid = folder.run(verifyArguments);
    EXPECT_EQ(invalid.exitCode, 1) << invalid.err;
    EXPECT_EQ(invalid.out, "");
    EXPECT_NE(invalid.err.find("a.txt: Banco de Dados Inv\u00E1lido!\nDynamic SQL Error\n"),
              std::string::npos)
        << invalid.err;

    // Position 3 and not 2, because --verify in front has moved the database argument up by one.
    verifyArguments.at(3) = (folder.path() / "nada.fdb").string();
    const auto notConnected = folder.run(verifyArguments);
    EXPECT_EQ(notConnected.exitCode, 2) << notConnected.err;
    EXPECT_NE(notConnected.err.find("N\u00E3o foi poss\u00EDvel conectar no Banco de Dados!"),
              std::string::npos)
        << notConnected.err;
}

// Over the server, where user and password count.
class CliServerTest : public testing::Test {
protected:
    void SetUp() override {
        // Stands before the database is created, because that step already needs the server.
        PALDRIN_REQUIRE_SERVER();
        db.emplace(TestDatabase::Mode::Server);
        folder.write("a.txt", publishedFile("a.txt", kStamp, {"x"}));
        folder.writeList({"a.txt"});
    }

    // Takes user and password from the caller, so a case can give wrong ones while the database
    // itself stays reachable through `db`.
    std::vector<std::string> argumentsWith(const std::string& user, const std::string& password) {
        return launchArguments("", db->connectionString(), user, password);
    }

    // Optional so that it is made in SetUp, after the check for a server, and not together with
    // the fixture.
    std::optional<TestDatabase> db;
    CliFolder folder;
};

// One pair of credentials, the variable beside it, and whether the run connects.
struct CredentialCase {
    const char* name;
    std::string user;                       // empty: the database's
    std::string password;                   // "<right>": the database's
    std::optional<std::string> environment; // ISC_PASSWORD; nullopt: unset
    int exitCode;
    std::string errHas;
};

void PrintTo(const CredentialCase& c, std::ostream* out) {
    *out << c.name;
}

class CliCredentialTest : public CliServerTest,
                          public testing::WithParamInterface<CredentialCase> {};

// A marker for the table, which is built before any test database exists and so cannot hold the
// real password.
constexpr char kRight[] = "<right>";
// Joins the end of the program's own message to the beginning of the server's, so the reason has
// to follow directly on the next line.
constexpr char kRefused[] = "Encontrado.\nYour user name and password are not defined.";

TEST_P(CliCredentialTest, ConnectsOrSaysWhy) {
    const CredentialCase& c = GetParam();
    const std::string user = c.user.empty() ? db->user() : c.user;
    // Replaces the marker only when it is the whole text; "-", a wrong password and the like go
    // through unchanged. It serves both the argument and the variable.
    const auto value = [&](const std::string& text) {
        return text == kRight ? db->password() : text;
    };
    // The variable has an entry in each case, with nullopt to unset it, so a value in the
    // environment of whoever runs the tests cannot change a result.
    clitest::Environment environment{
        {"ISC_PASSWORD", c.environment ? std::optional(value(*c.environment)) : std::nullopt}};
    const auto outcome =
        folder.run(argumentsWith(user, value(c.password)), std::chrono::seconds(120), environment);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    EXPECT_NE(outcome.err.find(c.errHas), std::string::npos) << outcome.err;
    // Asked over the test's own connection, which has the right credentials even when the run had
    // not. The value is compared as text.
    EXPECT_EQ(db->query("SELECT COUNT(*) FROM REPOSITORIO").at(0).at(0).value(),
              c.exitCode == 0 ? "1" : "0");
}

// Two cases mirror each other: with "-" the right password in the variable connects, and with the
// right password as the argument a wrong one in the variable does no harm. A "-" without the
// variable gets a message of its own, not the server's refusal.
const CredentialCase kCredentials[] = {
    {"WrongPassword", "", "errada", std::nullopt, 2, kRefused},
    {"UnknownUser", "NINGUEM_AQUI", kRight, std::nullopt, 2, kRefused},
    {"PasswordFromTheEnvironment", "", "-", kRight, 0, "published 1, unchanged 0, skipped 0"},
    {"WrongPasswordInTheEnvironment", "", " - ", "errada", 2, kRefused},
    {"NoPasswordInTheEnvironment", "", "-", std::nullopt, 2,
     "argument 7 is '-' but ISC_PASSWORD is not set"},
    // The variable is only read when asked for.
    {"ArgumentWinsOverTheEnvironment", "", kRight, "errada", 0, "published 1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliCredentialTest, testing::ValuesIn(kCredentials),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
