// One table of runs, two programs: the 32-bit release's paldrin-cli.exe under
// Wine (through the tests' fbclient.dll bridge) and the Linux paldrin-cli,
// each publishing into a server database of its own prepared alike. On the
// same inputs both must end alike, say the same (Windows-1252 bytes against
// UTF-8, CR LF against LF) and leave the same tables and the same log of row
// operations: the same statements, values and order, grouped by the same
// transactions.

#include "ChildProcess.h"
#include "CliFolder.h"
#include "RequireServer.h"
#include "TempFolder.h"
#include "text/AnsiText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using clitest::ChildProcess;
using clitest::ProcessOutcome;
using clitest::publishedFile;
using testsupport::TestDatabase;

// The stamps differ in the last digit alone. That is enough for a file to count as newer and be
// published again, while an equal stamp leaves it unchanged.
constexpr char kStamp[] = "20240102030405";
constexpr char kLaterStamp[] = "20240102030406";

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at each position and
// the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Every row operation on both tables, with the transaction it belongs to.
void addAudit(TestDatabase& db) {
    // The sequence numbers the operations across both tables, which lets the log be read back in
    // the order they happened.
    db.execute("CREATE SEQUENCE AUDITORIA_ORDEM");
    // The cast content of a row alone may take 8190 characters, so the before and after columns
    // need room for that plus the other fields and the bars between them.
    db.execute("CREATE TABLE AUDITORIA (ORDEM INTEGER, TRANSACAO BIGINT, TABELA VARCHAR(20), "
               "OPERACAO CHAR(1), ANTES VARCHAR(9300), DEPOIS VARCHAR(9300))");
    // The trigger writes its log row inside the transaction that made the change, so work rolled
    // back leaves no trace in the log. An insert has no old row and a delete no new one; those
    // sides stay null.
    const auto trigger = [&](const std::string& table, const std::string& oldRow,
                             const std::string& newRow) {
        db.execute("CREATE TRIGGER AUDITA_" + table + " FOR " + table +
                   " AFTER INSERT OR UPDATE OR DELETE AS BEGIN INSERT INTO AUDITORIA VALUES ("
                   "NEXT VALUE FOR AUDITORIA_ORDEM, CURRENT_TRANSACTION, '" +
                   table +
                   "', LEFT(CASE WHEN INSERTING THEN 'I' WHEN UPDATING THEN 'U' ELSE 'D' END, 1), "
                   "CASE WHEN INSERTING THEN NULL ELSE " +
                   oldRow + " END, CASE WHEN DELETING THEN NULL ELSE " + newRow + " END); END");
    };
    // Builds the SQL expression that joins a row's columns with bars. For OLD with ID and DADOS it
    // is COALESCE(CAST(OLD.ID AS VARCHAR(8190)), '<null>') || '|' || the same for DADOS. Without
    // COALESCE a single null column would make the whole joined text null.
    const auto row = [](const std::string& r, const std::vector<std::string>& columns) {
        std::string text;
        for (const auto& column : columns) {
            text += (text.empty() ? "" : " || '|' || ") + std::string("COALESCE(CAST(") + r + "." +
                    column + " AS VARCHAR(8190)), '<null>')";
        }
        return text;
    };
    // Both tables must already exist here, as a trigger cannot be created on a missing one.
    trigger("REPOSITORIO", row("OLD", {"ID", "ARQUIVO", "DATA_HORA"}),
            row("NEW", {"ID", "ARQUIVO", "DATA_HORA"}));
    trigger("REPOSITORIO_DADOS", row("OLD", {"ID", "SEQUENCIA", "DADOS"}),
            row("NEW", {"ID", "SEQUENCIA", "DADOS"}));
}

// What a run left: the exit status, the output as Linux shows it, the
// tables that exist and the rows of the repository's two, and the audit log with each transaction
// numbered by its first appearance.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
    // Holds the table names first, then the header rows, then the content rows, in one list.
    std::vector<std::string> tables;
    std::vector<std::string> audit;
};

// Each value is quoted and followed by a blank, and a null is left unquoted, so the text null and
// a real null differ. The trailing blank is part of the row: run() looks for "'REPOSITORIO' " with
// it.
std::vector<std::string> rowsOf(TestDatabase& db, const std::string& sql) {
    std::vector<std::string> rows;
    for (const auto& row : db.query(sql)) {
        std::string text;
        for (const auto& value : row) {
            text += (value ? "'" + *value + "'" : "null") + " ";
        }
        rows.push_back(text);
    }
    return rows;
}

// One program with its folder and its database.
class Side {
public:
    // The program is copied into the side's own folder, where it looks for its list unless told
    // otherwise, and the bridge DLL goes beside it so that the loader finds it there. The server's
    // address comes from the environment, which is why the test calls PALDRIN_REQUIRE_SERVER
    // before it makes a Side.
    Side(bool windows, std::filesystem::path program)
        : windows_(windows), program_(std::move(program)), db_(TestDatabase::Mode::Server) {
        addAudit(db_);
        copy(program_, program_.filename());
        if (windows_) {
            copy(PALDRIN_FBCLIENT_BRIDGE, "fbclient.dll");
        }
        arguments_ = clitest::launchArguments(std::getenv("PALDRIN_TEST_SERVER"),
                                              db_.path().string(), db_.user(), db_.password());
    }

    TempFolder& folder() { return folder_; }
    TestDatabase& db() { return db_; }
    // Open to change by the steps. Index 0 is the caption, 1 the server, 2 the database and 6 the
    // password, one less than the argument's position.
    std::vector<std::string>& arguments() { return arguments_; }

    // Runs the program; nullopt when this machine cannot run it (the Wine
    // script's line is in `skipReason`).
    std::optional<Result> run(std::string& skipReason) {
        const std::filesystem::path copy = folder_.path() / program_.filename();
        std::unique_ptr<ChildProcess> child;
        if (windows_) {
            std::vector<std::string> wine{"run", PALDRIN_WINE_PREFIX, copy.string()};
            wine.insert(wine.end(), arguments_.begin(), arguments_.end());
            child = std::make_unique<ChildProcess>(
                PALDRIN_WINE_SCRIPT, wine, clitest::Environment{}, std::chrono::seconds(300));
        } else {
            child = std::make_unique<ChildProcess>(copy, arguments_, clitest::Environment{},
                                                   std::chrono::seconds(300));
        }
        const ProcessOutcome outcome = child->wait();
        // A non-fatal check, since Google Test's fatal ones need a function returning void. After
        // a failure the rest of the outcome is still collected.
        EXPECT_TRUE(outcome.exited && !outcome.timedOut)
            << (windows_ ? "Windows" : "Linux") << " program: signal " << outcome.signal
            << (outcome.timedOut ? ", timed out" : "") << "\n"
            << outcome.err;
        // Status 77 from the Wine script means that it could not run the program, with the reason
        // on its standard output. The Linux side has no such case.
        if (windows_ && outcome.exitCode == 77) {
            skipReason = outcome.out;
            return std::nullopt;
        }
        Result result;
        result.exitCode = outcome.exitCode;
        result.out = shown(outcome.out);
        result.err = shown(outcome.err);
        // The catalog pads its names with blanks; TRIM removes them so that the searches below can
        // match. The system flag keeps Firebird's own tables out.
        const auto tables = rowsOf(db_, "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                        "WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1");
        result.tables = tables;
        // A case may have dropped this table, and selecting from it would then fail, so its rows
        // are read only if its name was listed.
        if (std::find(tables.begin(), tables.end(), "'REPOSITORIO' ") != tables.end()) {
            const auto headers =
                rowsOf(db_, "SELECT ID, ARQUIVO, DATA_HORA FROM REPOSITORIO ORDER BY ID");
            result.tables.insert(result.tables.end(), headers.begin(), headers.end());
        }
        if (std::find(tables.begin(), tables.end(), "'REPOSITORIO_DADOS' ") != tables.end()) {
            const auto content = rowsOf(
                db_, "SELECT ID, SEQUENCIA, DADOS FROM REPOSITORIO_DADOS ORDER BY ID, SEQUENCIA");
            result.tables.insert(result.tables.end(), content.begin(), content.end());
        }
        // Transaction ids differ between the two databases, so each is replaced by its order of
        // appearance: 41, 41, 44 become 1, 1, 2. The log is not cleared between runs, so a second
        // run's result also holds the first one's operations.
        std::map<std::string, int> transactions;
        for (const auto& row : db_.query("SELECT TRANSACAO, TABELA, OPERACAO, ANTES, DEPOIS FROM "
                                         "AUDITORIA ORDER BY ORDEM")) {
            // emplace keeps the number already given to a known id; the new number is worked out
            // from the size before the insertion.
            const auto number =
                transactions.emplace(*row[0], static_cast<int>(transactions.size()) + 1).first;
            // A dash stands for the missing side of an insert or delete, as in "transaction 1:
            // REPOSITORIO_DADOS I - -> 1|2|linha".
            result.audit.push_back("transaction " + std::to_string(number->second) + ": " +
                                   *row[1] + " " + *row[2] + " " + row[3].value_or("-") + " -> " +
                                   row[4].value_or("-"));
        }
        return result;
    }

private:
    void copy(const std::filesystem::path& from, const std::filesystem::path& name) {
        // Throws if the target exists, so each name can be copied into the folder only once.
        std::filesystem::copy_file(from, folder_.path() / name);
    }

    // The text as Linux shows it; the database's own path, which differs
    // between the two sides, is named alike.
    std::string shown(const std::string& text) const {
        // Only the Windows output is converted. A stray carriage return from the Linux program
        // therefore stays and shows up as a difference.
        std::string converted = windows_ ? ansi::toUtf8(replaceAll(text, "\r\n", "\n")) : text;
        return replaceAll(converted, db_.path().string(), "<database>");
    }

    bool windows_;
    std::filesystem::path program_;
    TempFolder folder_;
    TestDatabase db_;
    std::vector<std::string> arguments_;
};

void writeList(TempFolder& folder, const std::vector<std::string>& entries) {
    std::string bytes;
    for (const auto& entry : entries) {
        bytes += entry + "\r\n";
    }
    folder.write("ListaArquivos.txt", bytes);
}

// One scenario, whose steps run in turn on the same two sides, so a later step builds on the files
// and rows left by the earlier ones.
struct RunCase {
    const char* name;
    // Each step prepares a side, then the program runs; the last run's
    // outcome is checked against the expectation below.
    std::vector<std::function<void(Side&)>> steps;
    int exitCode;
    // Pieces that must each occur in the last run's error output. They are sought in the Linux
    // text only, as the Windows text must equal it.
    std::vector<std::string> errHas;
};

// Google Test finds this by its parameter type and prints the case's name instead of the struct's
// raw bytes.
void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
        lines.push_back(prefix + " " + std::to_string(i));
    }
    return lines;
}

// The baseline of three files with one stamp. The list names sub\b.txt with a backslash although
// the file is written as sub/b.txt, so the Linux program has to translate the separator.
void firstVersions(Side& s) {
    s.folder().write("a.txt", publishedFile("a.txt", kStamp, numbered("a", 5)));
    s.folder().write("sub/b.txt", publishedFile("b.txt", kStamp, numbered("b", 5)));
    s.folder().write("c.txt", publishedFile("c.txt", kStamp, numbered("c", 3)));
    writeList(s.folder(), {"a.txt", "sub\\b.txt", "c.txt"});
}

// The first versions, started with `pattern`, where "$1" to "$7" stand for
// the seven arguments.
std::function<void(Side&)> startedAs(std::vector<std::string> pattern) {
    // The pattern is captured by copy because the step runs long after startedAs has returned.
    return [pattern](Side& s) {
        firstVersions(s);
        std::vector<std::string> started;
        for (const std::string& argument : pattern) {
            // "$2" turns into index '2' - '1' = 1, the second argument. Any two-character text
            // starting with a dollar sign is taken this way, and at() throws if the index is out
            // of range.
            const bool placeholder = argument.size() == 2 && argument[0] == '$';
            started.push_back(placeholder ? s.arguments().at(argument[1] - '1') : argument);
        }
        // Replaced only once the new list is complete, since the placeholders read the old one.
        s.arguments() = started;
    };
}

// Statuses expected across the table: 0 when the run succeeds, 1 when an entry fails, 2 when the
// start is refused or the arguments are wrong, and 75 when the server cannot be reached.
const RunCase kCases[] = {
    {"FirstPublish",
     {[](Side& s) {
         // Accented names and lines in the programs' code page, an empty
         // line, a header-only file, an entry in other letter case and a
         // blank line.
         s.folder().write("a.txt", publishedFile("Vers\xE3o.txt", kStamp,
                                                 {"linha um", "", "a\xE7\xE3o \x80 fim", "  "}));
         s.folder().write("sub/vazio.txt", publishedFile("vazio.txt", kStamp, {}));
         s.folder().write("c.txt", publishedFile("  c.txt ", kStamp, numbered("c", 300)));
         // The blank third entry adds to no count: three are published and none skipped.
         writeList(s.folder(), {"a.txt", "Sub\\Vazio.TXT", "", "c.txt"});
     }},
     0,
     {"published 3, unchanged 0, skipped 0, failed 0\n"}},
    {"RepublishWithAddedChangedAndRemovedLines",
     {firstVersions,
      [](Side& s) {
          s.folder().write("a.txt", publishedFile("a.txt", kLaterStamp,
                                                  {"a 1", "mudou 2", "a 3", "mudou 4", "a 5",
                                                   "nova 6", "nova 7"}));
          s.folder().write("sub/b.txt", publishedFile("b.txt", kLaterStamp, {"b 1", "b 3", "b 5"}));
      }},
     0,
     {"published 2, unchanged 1, skipped 0, failed 0\n"}},
    {"UnchangedAndEqualStamps",
     {firstVersions,
      [](Side& s) {
          // The same stamp with other content, and an older stamp: neither
          // is written.
          s.folder().write("a.txt", publishedFile("a.txt", kStamp, {"outra"}));
          s.folder().write("sub/b.txt", publishedFile("b.txt", "20230102030405", {"velha"}));
      }},
     0,
     {"published 0, unchanged 3, skipped 0, failed 0\n"}},
    {"LineTooLongIsRefused",
     {[](Side& s) {
         s.folder().write("a.txt", publishedFile("a.txt", kStamp, {"um"}));
         s.folder().write("longa.txt",
                          publishedFile("longa.txt", kStamp, {"ok", std::string(8191, 'x'), "ok"}));
         s.folder().write("c.txt", publishedFile("c.txt", kStamp, {"tres"}));
         writeList(s.folder(), {"a.txt", "longa.txt", "c.txt"});
     }},
     1,
     // A failure ends the run: c.txt is not started.
     {"longa.txt: Erro ao inserir o Arquivo\n",
      "longa.txt, line 3: ", "published 1, unchanged 0, skipped 0, failed 1\n"}},
    {"HeaderWithoutSeparator",
     {[](Side& s) {
         s.folder().write("a.txt", publishedFile("a.txt", kStamp, {"um"}));
         // Written by hand, as this header must lack the separator and stamp. The stamp is then
         // read as empty, hence the '' in the message.
         s.folder().write("sem.txt", "sem.txt\r\nconteudo\r\n");
         writeList(s.folder(), {"a.txt", "sem.txt"});
     }},
     1,
     {"sem.txt, line 1: '' is not a valid integer value.\n",
      "published 1, unchanged 0, skipped 0, failed 1\n"}},
    {"MalformedStamp",
     {[](Side& s) {
         s.folder().write("data.txt", publishedFile("data.txt", "20240102xx0000", {"x"}));
         writeList(s.folder(), {"data.txt"});
     }},
     1,
     {"data.txt, line 1: 'xx' is not a valid integer value.\n",
      "published 0, unchanged 0, skipped 0, failed 1\n"}},
    {"WrongPassword",
     {[](Side& s) {
         firstVersions(s);
         s.arguments().at(6) = "errada";
     }},
     2,
     {"N\u00E3o foi poss\u00EDvel conectar no Banco de Dados!\n"}},
    {"MissingDatabase",
     {[](Side& s) {
         firstVersions(s);
         // The output has the database's path replaced by <database>, so the changed name appears
         // there as <database>.nada on both sides.
         s.arguments().at(2) = s.db().path().string() + ".nada";
     }},
     2,
     {"N\u00E3o foi poss\u00EDvel conectar no Banco de Dados!\n", "<database>.nada"}},
    // Nothing listens there: a pipeline tries again later.
    {"NoServerListening",
     {[](Side& s) {
         firstVersions(s);
         s.arguments().at(1) = "127.0.0.1/1";
     }},
     75,
     {"N\u00E3o foi poss\u00EDvel conectar no Banco de Dados!\n",
      "Unable to complete network request to host \"127.0.0.1\""}},
    // The list and its entries read from another folder than the program's.
    {"ProgramFolderOption",
     {[](Side& s) {
         s.folder().write("pub/a.txt", publishedFile("a.txt", kStamp, numbered("a", 2)));
         s.folder().write("pub/sub/b.txt", publishedFile("b.txt", kStamp, numbered("b", 2)));
         // writeList writes only to the program's own folder, so this list is written directly.
         // The program's folder gets no list, and a program that ignored -C could not publish
         // these two files.
         s.folder().write("pub/ListaArquivos.txt", "a.txt\r\nsub\\b.txt\r\n");
         s.arguments().push_back("-C");
         s.arguments().push_back(s.folder() / "pub");
     }},
     0,
     {"published 2, unchanged 0, skipped 0, failed 0\n"}},
    {"DatabaseWithoutTheRepositoryTables",
     {[](Side& s) {
         // The audit triggers go with their tables while AUDITORIA stays, so the log can still be
         // queried and is empty.
         s.db().execute("DROP TABLE REPOSITORIO_DADOS");
         s.db().execute("DROP TABLE REPOSITORIO");
         firstVersions(s);
     }},
     1,
     // The entry under way is named and counted.
     {"a.txt: Banco de Dados Inv\u00E1lido!\n", "published 0, unchanged 0, skipped 0, failed 1\n"}},
    // Options among the arguments, which each program splits from its own
    // command line; the empty caption keeps its place.
    {"OptionsBetweenAndAfterTheArguments",
     {startedAs({"", "$2", "--lock-timeout=30", "$3", "$4", "$5", "$6", "$7", "--dry-run"})},
     0,
     {"dry run: published 3, unchanged 0, skipped 0, failed 0"}},
    {"CaptionWithADashAfterTheDoubleDash",
     {startedAs({"--timeout", "60", "--", "-Legenda", "$2", "$3", "$4", "$5", "$6", "$7"})},
     0,
     {"published 3, unchanged 0, skipped 0, failed 0\n"}},
    {"UnknownOption",
     {startedAs({"$1", "$2", "$3", "$4", "$5", "$6", "$7", "--frobnicate"})},
     2,
     {"unknown option '--frobnicate'\nusage: paldrin-cli "}},
    {"MissingValue",
     {startedAs({"$1", "$2", "$3", "$4", "$5", "$6", "$7", "--timeout"})},
     2,
     {"--timeout needs a whole number of seconds"}},
    {"EighthArgument",
     {startedAs({"$1", "$2", "$3", "$4", "$5", "$6", "$7", "extra"})},
     2,
     {"an eighth argument, 'extra'"}},
};

class CliWineLinuxTest : public testing::TestWithParam<RunCase> {};

// Joins the rows into one text, so that a failed comparison can be shown as a difference by lines.
std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const auto& row : rows) {
        text += row + "\n";
    }
    return text;
}

TEST_P(CliWineLinuxTest, BothProgramsLeaveTheSame) {
    PALDRIN_REQUIRE_SERVER();
    const RunCase& c = GetParam();
    Side linuxSide(false, PALDRIN_CLI_PATH);
    Side windowsSide(true, PALDRIN_WIN32_RELEASE "/paldrin-cli.exe");

    // Both sides live through all the steps of a case and are prepared before either program runs.
    for (std::size_t step = 0; step < c.steps.size(); ++step) {
        SCOPED_TRACE("run " + std::to_string(step + 1));
        c.steps[step](linuxSide);
        c.steps[step](windowsSide);
        std::string skipReason;
        const auto onLinux = linuxSide.run(skipReason);
        const auto onWindows = windowsSide.run(skipReason);
        // Only the Windows side can come back empty. By then the Linux program has already run,
        // but its result is not judged without a counterpart.
        if (!onWindows) {
            GTEST_SKIP() << skipReason;
        }
        ASSERT_TRUE(onLinux);
        EXPECT_EQ(onWindows->exitCode, onLinux->exitCode) << onWindows->err;
        EXPECT_EQ(onWindows->out, onLinux->out);
        EXPECT_EQ(onWindows->err, onLinux->err);
        EXPECT_EQ(joined(onWindows->tables), joined(onLinux->tables));
        EXPECT_EQ(joined(onWindows->audit), joined(onLinux->audit));

        // The two programs are compared after each run; the fixed expectation applies to the last
        // one alone, so that two programs wrong in the same way still fail.
        if (step + 1 == c.steps.size()) {
            EXPECT_EQ(onLinux->exitCode, c.exitCode) << onLinux->err;
            for (const auto& piece : c.errHas) {
                EXPECT_NE(onLinux->err.find(piece), std::string::npos)
                    << "missing: " << piece << "\nstderr: " << onLinux->err;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliWineLinuxTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
