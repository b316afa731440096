/*
 * Checks a publishing run from end to end: files in a temporary folder are published into an
 * embedded test database while a fake view records what it was told. A test writes data files
 * whose first line is name;stamp and whose other lines are content, names them in the list file,
 * executes a run, then compares the returned counts, the view's record and the stored rows. The
 * fixture keeps database, folder, view and connection for the whole test, so a second run meets
 * what the first one left. Concurrent changes are staged through the view's event hook, which runs
 * other SQL or a second publisher at the turn of a chosen entry.
 */
#include "run/PublishingRun.h"
#include "FakeView.h"
#include "TempFolder.h"
#include "TestDatabase.h"
#include "platform/FileSystem.h"
#include "run/Messages.h"
#include "run/UDM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::TestDatabase;

// One header row read back for comparison. A NULL key or date shows as the text "<null>", so it
// fails a comparison visibly instead of throwing.
struct Header {
    int id;
    std::string arquivo;
    std::string dataHora;
};

// Members are destroyed in reverse order, so dm and its connection go before the test database
// they were attached to. Keep db declared first.
class PublishingRunTest : public testing::Test {
protected:
    // An empty schemaVariant means the reference schema; derived fixtures pass another declaration
    // for the DADOS column, such as "VARCHAR(80)". Keys::None gives tables in which a header can
    // be stored twice.
    explicit PublishingRunTest(std::string schemaVariant = "",
                               TestDatabase::Keys keys = TestDatabase::Keys::Declared)
        : db(TestDatabase::Mode::Embedded, std::move(schemaVariant), keys) {
        // A copy, which a test may overwrite before run() to make the connection fail while db
        // itself stays usable for the checks.
        database = db.connectionString();
        dm.Usuario = db.user();
        dm.Senha = db.password();
    }

    // Replaces the whole list, so a later run in the same test sees just the entries of the last
    // call.
    void list(const std::string& content) { folder.write("ListaArquivos.txt", content); }

    // Builds a new PublishingRun for each call but hands it the same dm and view. Statement
    // counters, messages and the bar position can therefore be inspected after the run, and
    // messages and events add up over several runs unless the test clears them.
    RunResult run(const std::string& pasta = "APP\\") {
        PublishingRun publishing(dm, view, platform::realFileSystem(), folder.withSeparator(),
                                 pasta, "", database);
        return publishing.execute();
    }

    // Runs the list of `otherFolder` as a second publisher with its own
    // attachment; returns how many files it published.
    int publishAsAnotherPublisher(const TempFolder& otherFolder) {
        // Its own dm and view keep the second publisher's connection, log and hook apart from
        // those of the run that is under way when this is called from the event hook.
        TDM other;
        other.Usuario = db.user();
        other.Senha = db.password();
        FakeView otherView;
        PublishingRun otherRun(other, otherView, platform::realFileSystem(),
                               otherFolder.withSeparator(), "APP\\", "", database);
        return otherRun.execute().published;
    }

    // Runs `action` once, at the turn of the entry logged as `name`, after
    // the stored headers were read and before its transaction; `ran` tells
    // that it did.
    void atTurnOf(const std::string& name, std::function<void()> action, bool& ran) {
        // The hook keeps a reference to this flag, so the caller's variable must live as long as
        // runs can still call the hook. Tests assert it afterwards, since a hook that never fired
        // would let them pass without the interference they are about.
        ran = false;
        view.onProcessEvents = [this, name, action = std::move(action), &ran](FakeView& self) {
            // The entry under way is the last one logged, so comparing with the end of the log
            // picks out its turn. Rounds before the first entry find an empty log.
            if (ran || self.log.empty() || self.log.back() != name) {
                return;
            }
            // Set before the action runs, so that an action which throws or leads to another event
            // round is not started a second time.
            ran = true;
            action();
        };
    }

    std::vector<Header> headers() {
        std::vector<Header> result;
        // The full text "2024-01-02 03:04:05.0000" is exactly 24 characters long. Sorting by ID
        // lets tests address rows by position: rows[0] is the smallest identifier.
        for (const auto& row : db.query("SELECT ID, ARQUIVO, CAST(DATA_HORA AS VARCHAR(24)) "
                                        "FROM REPOSITORIO ORDER BY ID")) {
            // A NULL identifier is not expected at all: value() throws and ends the test, while
            // the other two columns fall back to a marker.
            result.push_back({std::stoi(row.at(0).value()), row.at(1).value_or("<null>"),
                              row.at(2).value_or("<null>")});
        }
        return result;
    }

    // The content lines of a file; checks that they are numbered 1 to n.
    std::vector<std::string> content(int id) {
        std::vector<std::string> lines;
        const auto rows = db.query("SELECT SEQUENCIA, DADOS FROM REPOSITORIO_DADOS WHERE ID=" +
                                   std::to_string(id) + " ORDER BY SEQUENCIA");
        for (const auto& row : rows) {
            // Compared before the line is appended: the first row meets size 0 and must be
            // numbered 1, the next must be 2. A gap or a leftover row with a higher number shows
            // up here even when the texts happen to match.
            EXPECT_EQ(std::stoi(row.at(0).value()), static_cast<int>(lines.size()) + 1);
            lines.push_back(row.at(1).value_or("<null>"));
        }
        return lines;
    }

    // The view was told that the run ended, and no transaction is left open.
    void expectIdle() {
        // A fatal assertion leaves just this helper, not the calling test. It is needed because
        // back() on an empty vector is undefined.
        ASSERT_FALSE(view.events.empty());
        EXPECT_EQ(view.events.back(), "runEnded");
        EXPECT_EQ(dm.conexao.activeTransactions(), 0);
    }

    TestDatabase db;
    TempFolder folder;
    TDM dm;
    FakeView view;
    std::string database;
};

TEST_F(PublishingRunTest, NewFileGetsHeaderAndNumberedContentRows) {
    // Covers the line rules in one file: a third header field is ignored, CRLF and LF both end a
    // line, trailing blanks of "second  " are dropped, an empty line keeps its own row, and the
    // last line needs no line end. That makes four content rows.
    folder.write("bin/prog.txt", "prog.exe;20240102030405;extra\r\nfirst\r\nsecond  \n\nlast");
    list("bin/prog.txt\r\n");

    const auto result = run();

    EXPECT_EQ(result.outcome, RunResult::Outcome::Completed);
    EXPECT_EQ(result.published, 1);
    ASSERT_EQ(headers().size(), 1u);
    EXPECT_EQ(headers()[0].id, 1);
    // The key is the folder argument followed by the name from the header line, upper-cased; the
    // view's log keeps the name as it was written. The name of the listed file, bin/prog.txt, is
    // not part of the key.
    EXPECT_EQ(headers()[0].arquivo, "APP\\PROG.EXE");
    EXPECT_EQ(headers()[0].dataHora, "2024-01-02 03:04:05.0000");
    EXPECT_EQ(content(1), (std::vector<std::string>{"first", "second", "", "last"}));
    EXPECT_EQ(view.log, std::vector<std::string>{"prog.exe"});
    EXPECT_EQ(view.maximum, 1);
    EXPECT_EQ(view.position, 1);
    EXPECT_EQ(view.events,
              (std::vector<std::string>{"runStarted", "connected", "listFinished", "runEnded"}));
    EXPECT_TRUE(view.messages.empty());
    // One entry gives two event rounds. ConfirmedCancelStopsBeforeTheNextFile depends on the
    // second round falling within the first file's turn.
    EXPECT_EQ(view.eventRounds, 2);
    expectIdle();
}

// The steps share one database and one identifier, so each starts from what the previous one
// stored. Reordering or dropping a step changes what the later ones must find.
TEST_F(PublishingRunTest, VersionsReplaceContentOnlyWhenNewer) {
    struct Step {
        std::string file;
        std::vector<std::string> stored;
        std::string dataHora;
        int published;
    };
    const std::vector<Step> steps = {
        {"f;20240101000000\na\nb\nc", {"a", "b", "c"}, "2024-01-01 00:00:00.0000", 1},
        // More lines than stored: rows overwritten and appended.
        {"f;20240101000001\na\nB\nc\nd\ne",
         {"a", "B", "c", "d", "e"},
         "2024-01-01 00:00:01.0000",
         1},
        // Fewer lines: surplus rows deleted.
        {"f;20240102000000\nx\nB", {"x", "B"}, "2024-01-02 00:00:00.0000", 1},
        // Equal and older stamps write nothing.
        {"f;20240102000000\nchanged", {"x", "B"}, "2024-01-02 00:00:00.0000", 0},
        {"f;20231231235959\nolder", {"x", "B"}, "2024-01-02 00:00:00.0000", 0},
        // Header only: every stored row goes.
        {"f;20250101000000\r\n", {}, "2025-01-01 00:00:00.0000", 1},
        {"f;20250101000001\nback", {"back"}, "2025-01-01 00:00:01.0000", 1},
    };
    list("f.txt");
    for (const auto& step : steps) {
        folder.write("f.txt", step.file);
        const auto result = run();
        EXPECT_EQ(result.published, step.published) << step.file;
        // The list has a single entry, so a file that is not published must be counted as
        // unchanged; a step that failed would break this sum.
        EXPECT_EQ(result.unchanged, 1 - step.published) << step.file;
        ASSERT_EQ(headers().size(), 1u);
        EXPECT_EQ(headers()[0].dataHora, step.dataHora) << step.file;
        EXPECT_EQ(content(1), step.stored) << step.file;
        EXPECT_TRUE(view.saw("listFinished"));
        expectIdle();
    }
}

TEST_F(PublishingRunTest, NewFilesTakeTheNextIdentifier) {
    // An unrelated header sets the largest identifier to 41, so the two new files must get 42 and
    // 43 rather than 1 and 2. It also is rows[0] below, which is why the checks start at rows[1].
    db.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES (41, 'OUTRO', "
               "'2020-01-01 00:00:00')");
    folder.write("a.txt", "a;20240101000000\n1");
    folder.write("b.txt", "b;20240101000000\n2");
    list("a.txt\nb.txt");
    run();
    const auto rows = headers();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].id, 42);
    EXPECT_EQ(rows[1].arquivo, "APP\\A");
    EXPECT_EQ(rows[2].id, 43);
    EXPECT_EQ(content(43), std::vector<std::string>{"2"});
}

// Content rows that another program left under the next identifier, with no
// header, are the new file's stored rows: overwritten, cut or extended.
TEST_F(PublishingRunTest, RowsLeftUnderTheNextIdentifierAreRewritten) {
    db.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES (41, 'OUTRO', "
               "'2020-01-01 00:00:00')");
    // Three old rows under 42 meet a file of two lines, so the third must be deleted. The single
    // old row under 43 meets two lines, so one is overwritten and one inserted.
    for (int line = 1; line <= 3; ++line) {
        db.execute("INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (42, " +
                   std::to_string(line) + ", 'velho')");
    }
    db.execute("INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (43, 1, 'velho')");
    folder.write("a.txt", "a;20240101000000\n1\n2");
    folder.write("b.txt", "b;20240101000000\n3\n4");
    list("a.txt\nb.txt");
    EXPECT_EQ(run().published, 2);
    EXPECT_EQ(content(42), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(content(43), (std::vector<std::string>{"3", "4"}));
}

// With no header stored the first identifier is 1, and the content rows already there must not
// clash with the new ones. Two old rows against one line: the first is overwritten, the second
// removed.
TEST_F(PublishingRunTest, RowsLeftUnderTheFirstIdentifierAreRewritten) {
    db.execute("INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (1, 1, 'velho')");
    db.execute("INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (1, 2, 'velho')");
    folder.write("a.txt", "a;20240101000000\n1");
    list("a.txt");
    EXPECT_EQ(run().published, 1);
    EXPECT_EQ(content(1), std::vector<std::string>{"1"});
}

// Another program changes the header or content table between two new files
// of a run; the second file is decided on what is stored at its turn.
struct BetweenFilesCase {
    // Becomes part of the test's name, so it must be unique within the suite and made of letters
    // and digits.
    const char* name;
    // SQL statements executed in this order just before the second file is decided.
    std::vector<const char*> changes;
    int secondId; // 0: refused, no identifier left
    std::vector<std::string> secondContent;
};

class BetweenNewFilesTest : public PublishingRunTest,
                            public testing::WithParamInterface<BetweenFilesCase> {};

TEST_P(BetweenNewFilesTest, TheSecondFileTakesTheLargestStoredThenPlusOne) {
    const BetweenFilesCase& c = GetParam();
    // Without interference "a" takes 42 and "b" takes 43; each case shifts or confirms the second
    // number.
    db.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES (41, 'OUTRO', "
               "'2020-01-01 00:00:00')");
    folder.write("a.txt", "a;20240101000000\n1");
    folder.write("b.txt", "b;20240101000000\n2\n3");
    list("a.txt\nb.txt");
    bool changed = false;
    view.onProcessEvents = [&](FakeView& self) {
        // At the turn of "b" the first file is already committed, so the statements can see and
        // delete its header under 42.
        if (changed || self.log.empty() || self.log.back() != "b") {
            return;
        }
        changed = true;
        for (const char* change : c.changes) {
            db.execute(change);
        }
    };
    const auto result = run();
    // Guards against a hook that never fired, in which case the second file would simply have been
    // numbered undisturbed.
    ASSERT_TRUE(changed);
    EXPECT_EQ(result.outcome, RunResult::Outcome::Completed);
    EXPECT_EQ(result.published, c.secondId ? 2 : 1);
    // Looked up by key, because the cases delete or add other headers and the row's position
    // differs between them.
    const auto rows = db.query("SELECT ID FROM REPOSITORIO WHERE ARQUIVO = 'APP\\B'");
    if (c.secondId == 0) {
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(view.messages, std::vector<std::string>{std::string(messages::kNoIdentifierHead) +
                                                          "b" + messages::kNoIdentifierTail});
    } else {
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.at(0).at(0), std::to_string(c.secondId));
        EXPECT_EQ(content(c.secondId), c.secondContent);
    }
    expectIdle();
}

// The second identifier is the largest stored at that moment plus one: 100 gives 101, deleting 42
// leaves 41 and gives 42 again, and an empty table gives 1. In the case with old rows under 43,
// their numbers are 1 and 5; the first is overwritten and 5 must go although 2 to 4 are missing.
// With 2147483647 stored there is no next number, so "b" is refused and just "a" counts as
// published.
INSTANTIATE_TEST_SUITE_P(
    Cases, BetweenNewFilesTest,
    testing::Values(
        BetweenFilesCase{"AHigherIdentifierIsStored",
                         {"INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (100, 'DELES')"},
                         101,
                         {"2", "3"}},
        BetweenFilesCase{"TheFirstFilesHeaderIsDeleted",
                         {"DELETE FROM REPOSITORIO WHERE ID = 42"},
                         42,
                         {"2", "3"}},
        BetweenFilesCase{"EveryHeaderIsDeleted",
                         {"DELETE FROM REPOSITORIO_DADOS", "DELETE FROM REPOSITORIO"},
                         1,
                         {"2", "3"}},
        BetweenFilesCase{"RowsAreLeftUnderTheNextIdentifier",
                         {"INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (43, 1, "
                          "'velho')",
                          "INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (43, 5, "
                          "'velho')"},
                         43,
                         {"2", "3"}},
        BetweenFilesCase{"TheLastIdentifierIsTaken",
                         {"INSERT INTO REPOSITORIO (ID, ARQUIVO) VALUES (2147483647, 'DELES')"},
                         0,
                         {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PublishingRunTest, NewFileIsRefusedWhenNoIdentifierIsLeft) {
    // 2147483647 is the largest value of a signed 32-bit integer, so adding one to it has no valid
    // result. The row carries the key of ultimo.txt, which is therefore an update and needs no new
    // identifier.
    db.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES (2147483647, "
               "'APP\\ULTIMO', '2020-01-01 00:00:00')");
    folder.write("a.txt", "a;20240101000000\n1");
    folder.write("b.txt", "b;20240101000000\n2");
    folder.write("ultimo.txt", "ultimo;20240101000000\nnovo");
    // The stored file comes last on purpose: the two refusals before it must not end the run.
    list("a.txt\nb.txt\nultimo.txt");

    const auto result = run();

    EXPECT_EQ(result.outcome, RunResult::Outcome::Completed);
    EXPECT_EQ(result.failed, 2);
    EXPECT_EQ(result.published, 1) << "a stored file keeps its identifier";
    const auto refused = [](const std::string& name) {
        return messages::kNoIdentifierHead + name + messages::kNoIdentifierTail;
    };
    EXPECT_EQ(view.messages, (std::vector<std::string>{refused("a"), refused("b")}));
    const auto rows = headers();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 2147483647);
    EXPECT_EQ(content(2147483647), std::vector<std::string>{"novo"});
    // Counts over the whole table, not by identifier, so a content row of a refused file would be
    // found under whatever number it was written.
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM REPOSITORIO_DADOS").at(0).at(0).value(), "1");
    EXPECT_TRUE(view.saw("listFinished"));
    expectIdle();
}

TEST_F(PublishingRunTest, CharactersAfterTheStampsFourteenthMakeNoNewVersion) {
    // Both stamps are longer than the fourteen digits that make up date and time: one goes on with
    // " x", the other with a further digit.
    folder.write("a.txt", "a;20240101120000 x\nA");
    folder.write("b.txt", "b;202401011200001\nB");
    list("a.txt\nb.txt");
    EXPECT_EQ(run().published, 2);

    // The same files again. If the whole text were compared, "20240101120000 x" would sort after
    // the stored fourteen digits and the file would be published on every run.
    auto result = run();
    EXPECT_EQ(result.published, 0);
    EXPECT_EQ(result.unchanged, 2);

    // One second later within the fourteen digits, so this one is a new version, still with its
    // trailing text.
    folder.write("a.txt", "a;20240101120001 x\nA2");
    result = run();
    EXPECT_EQ(result.published, 1);
    EXPECT_EQ(result.unchanged, 1);
    const auto rows = headers();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].dataHora, "2024-01-01 12:00:01.0000");
    EXPECT_EQ(content(rows[0].id), std::vector<std::string>{"A2"});
}

// Three entries share one key. The second is a second newer than the first and replaces it,
// although the first was stored by this same run; the third is a year older and is left out. Each
// still appears in the view's log.
TEST_F(PublishingRunTest, SecondEntryWithTheSameNameComparesWithTheFirst) {
    folder.write("one.txt", "same;20240101000000\nA");
    folder.write("two.txt", "same;20240101000001\nB\nC");
    folder.write("old.txt", "same;20230101000000\nOLD");
    list("one.txt\ntwo.txt\nold.txt\n");
    const auto result = run();
    EXPECT_EQ(result.published, 2);
    EXPECT_EQ(result.unchanged, 1);
    ASSERT_EQ(headers().size(), 1u);
    EXPECT_EQ(headers()[0].dataHora, "2024-01-01 00:00:01.0000");
    EXPECT_EQ(content(1), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(view.log, (std::vector<std::string>{"same", "same", "same"}));
}

TEST_F(PublishingRunTest, KeyKeepsApostrophesAccentsAndBlanks) {
    // "it's ação.exe": only a to z are upper-cased.
    const std::string name = "  it's a\xE7\xE3o.exe  ";
    folder.write("a.txt", name + ";20240101000000\nx");
    // Blanks around an entry in the list are not part of the file name; a.txt is still found.
    list("  a.txt  ");
    run("Sistema\\");
    ASSERT_EQ(headers().size(), 1u);
    EXPECT_EQ(headers()[0].arquivo, "SISTEMA\\  IT'S A\xE7\xE3O.EXE");
    // The log shows the name without its outer blanks, unlike the key.
    EXPECT_EQ(view.log, std::vector<std::string>{"it's a\xE7\xE3o.exe"});

    // The stored key has lost its trailing blanks; the look-up still finds it.
    folder.write("a.txt", name + ";20240101000001\ny");
    const auto again = run("Sistema\\");
    EXPECT_EQ(again.published, 1);
    ASSERT_EQ(headers().size(), 1u);
    EXPECT_EQ(content(1), std::vector<std::string>{"y"});
}

TEST_F(PublishingRunTest, LongKeysAreFoundAgainOrRefused) {
    // Longer than an index key may be, but within the column.
    const std::string longName(900, 'n');
    folder.write("long.txt", longName + "  ;20240101000000\nv1");
    // Longer than the column: refused when posted, the run goes on.
    const std::string tooLong(5000, 't');
    folder.write("toolong.txt", tooLong + ";20240101000000\nx");
    folder.write("after.txt", "after;20240101000000\ny");
    list("long.txt\ntoolong.txt\nafter.txt");
    auto result = run();
    EXPECT_EQ(result.published, 2);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(view.messages,
              std::vector<std::string>{std::string(messages::kHeaderRefused) + tooLong});

    folder.write("long.txt", longName + "  ;20240101000001\nv2");
    // The view lives on between runs, so the first refusal is cleared away before the second run,
    // which refuses toolong.txt again.
    view.messages.clear();
    // Just long.txt is newer. If the look-up missed its key, a second header would be inserted and
    // the row count below would be three.
    result = run();
    EXPECT_EQ(result.published, 1);
    const auto rows = headers();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].arquivo, "APP\\" + std::string(900, 'N'));
    EXPECT_EQ(content(rows[0].id), std::vector<std::string>{"v2"});
}

TEST_F(PublishingRunTest, ListFileCases) {
    // Missing list: quiet end on the progress page, window left open.
    auto result = run();
    EXPECT_EQ(result.outcome, RunResult::Outcome::ListMissing);
    EXPECT_TRUE(view.saw("connected"));
    EXPECT_FALSE(view.saw("listFinished"));
    EXPECT_TRUE(view.messages.empty());
    expectIdle();

    // Empty list: the window closes at once.
    list("");
    result = run();
    EXPECT_EQ(result.outcome, RunResult::Outcome::Completed);
    EXPECT_TRUE(view.saw("listFinished"));

    // Entries that name nothing, a folder or blanks are skipped silently but counted.
    view.events.clear();
    // An entry can name an existing folder, which is not a file to publish.
    std::filesystem::create_directories(folder.path() / "pasta");
    list("missing.txt\r\n\r\npasta\r\n   \r\n");
    result = run();
    EXPECT_EQ(result.outcome, RunResult::Outcome::Completed);
    EXPECT_TRUE(view.log.empty());
    // The four entries are missing.txt, the empty line, pasta and the line of blanks; the final
    // line end does not open a fifth. The maximum counts them, but the position stays at 0 because
    // none is processed.
    EXPECT_EQ(view.maximum, 4);
    EXPECT_EQ(view.position, 0);
    EXPECT_TRUE(view.saw("listFinished"));
    EXPECT_TRUE(headers().empty());
}

// In contrast to a refused row, a stamp that cannot be converted leaves execute() as an exception.
// Files before it stay stored, files after it are not reached.
TEST_F(PublishingRunTest, MalformedStampOfNewFileEndsTheRun) {
    struct Case {
        std::string stamp;
        std::string failure;
    };
    // The stamp is split into four digits for the year and two for each further part.
    // "20240101aa0000" fails on the hour 'aa', and "2024010112" ends after the hour, so an empty
    // part is reported. In "2024-01-01" the missing time is reported, not the odd day. The last
    // two convert to numbers but name month 13 and 31 April; the message shows the numbers without
    // leading zeros.
    const std::vector<Case> cases = {
        {"", "'' is not a valid integer value"},
        {"2024-01-01", "'' is not a valid integer value"},
        {"2024010112", "'' is not a valid integer value"},
        {"20240101aa0000", "'aa' is not a valid integer value"},
        {"20241301000000", "''2024/13/1 0:0:0.0'' is not a valid date and time"},
        {"20240431100000", "''2024/4/31 10:0:0.0'' is not a valid date and time"},
    };
    for (const auto& c : cases) {
        TempFolder here;
        here.write("good.txt", "good;20240101000000\nok");
        here.write("bad.txt", "bad;" + c.stamp + "\nnever");
        here.write("after.txt", "after;20240101000000\nnever");
        here.write("ListaArquivos.txt", "good.txt\nbad.txt\nafter.txt");
        // A fresh view per case, since log and events are compared whole. dm is kept, so each case
        // also runs after the failed run of the one before.
        view = FakeView();
        // Built here because run() works on the fixture's own folder, while each case has its own.
        PublishingRun publishing(dm, view, platform::realFileSystem(), here.withSeparator(),
                                 "APP\\", "", database);
        try {
            publishing.execute();
            ADD_FAILURE() << "no failure for " << c.stamp;
        } catch (const std::exception& failure) {
            EXPECT_EQ(std::string(failure.what()), c.failure);
        }
        // "bad" is logged before its stamp is converted, and after.txt never gets its turn.
        EXPECT_EQ(view.log, (std::vector<std::string>{"good", "bad"})) << c.stamp;
        EXPECT_FALSE(view.saw("listFinished"));
        EXPECT_TRUE(view.saw("connected"));
        expectIdle();
        const auto rows = headers();
        ASSERT_EQ(rows.size(), 1u) << c.stamp;
        EXPECT_EQ(rows[0].arquivo, "APP\\GOOD");
        // Empties both tables so that good.txt is new again in the next case; otherwise its equal
        // stamp would make it unchanged.
        db.execute("DELETE FROM REPOSITORIO_DADOS");
        db.execute("DELETE FROM REPOSITORIO");
    }
}

TEST_F(PublishingRunTest, MalformedStampOfAnUnchangedFileStopsNothing) {
    folder.write("a.txt", "a;20240101000000\nx");
    list("a.txt");
    run();
    // Not written, so never converted: "2024-01-01..." sorts before the stored stamp.
    folder.write("a.txt", "a;2024-01-01\ny");
    // The comparison is made on text: the first four characters agree, then '-' comes before '0'.
    // The file therefore counts as older than the stored version and its content is not touched.
    const auto result = run();
    EXPECT_EQ(result.unchanged, 1);
    EXPECT_TRUE(view.saw("listFinished"));
}

TEST_F(PublishingRunTest, ConfirmedCancelStopsBeforeTheNextFile) {
    folder.write("a.txt", "a;20240101000000\n1");
    folder.write("b.txt", "b;20240101000000\n2");
    list("a.txt\nb.txt");
    // The user confirms closing while the first file is under way.
    view.onProcessEvents = [](FakeView& v) {
        // Cancelling does not interrupt the file under way: "a" is still committed and counted.
        // The run takes one more event round, the third, and stops there before "b" is written.
        if (v.eventRounds == 2) {
            v.closeConfirmed = true;
        }
    };
    const auto result = run();
    EXPECT_EQ(result.outcome, RunResult::Outcome::Cancelled);
    EXPECT_EQ(result.published, 1);
    ASSERT_EQ(headers().size(), 1u);
    EXPECT_EQ(headers()[0].arquivo, "APP\\A");
    EXPECT_EQ(view.eventRounds, 3);
    EXPECT_FALSE(view.saw("listFinished"));
    expectIdle();
}

TEST_F(PublishingRunTest, SecondRunAfterAFailedOne) {
    folder.write("a.txt", "a;20240101000000\n1");
    folder.write("b.txt", "b;bad\n2");
    folder.write("c.txt", "c;20240101000000\n3");
    list("a.txt\nb.txt\nc.txt");
    // The stamp "bad" of the second entry throws. "a" was committed before that, which the next
    // run shows by finding it unchanged.
    EXPECT_THROW(run(), std::runtime_error);
    // The bar has moved for the failing entry too: one step for "a" and one for "b".
    EXPECT_EQ(view.position, 2);

    folder.write("b.txt", "b;20240101000000\n2");
    const auto result = run();
    EXPECT_EQ(result.unchanged, 1);
    EXPECT_EQ(result.published, 2);
    // Holds the second run's names alone, so the log starts afresh with each run, unlike the bar:
    // 2 from the first run plus 3 entries give 5 below.
    EXPECT_EQ(view.log, (std::vector<std::string>{"a", "b", "c"}));
    // The bar goes on from where the failed run left it.
    EXPECT_EQ(view.position, 5);
    EXPECT_EQ(headers().size(), 3u);
    EXPECT_TRUE(view.saw("listFinished"));
}

TEST_F(PublishingRunTest, ConnectionFailureShowsTheTypedPath) {
    // A database file that does not exist, in a folder that does.
    database = (folder.path() / "nao-existe.fdb").string();
    list("a.txt");
    const auto result = run();
    EXPECT_EQ(result.outcome, RunResult::Outcome::NotConnected);
    ASSERT_EQ(view.messages.size(), 1u);
    // The path is shown as it was given. The accented letters are single bytes, and the carriage
    // return separates the path from the reason.
    EXPECT_EQ(view.messages[0], std::string(messages::kConnectFailedHead) + database +
                                    "\rN\xE3o Existe ou n\xE3o foi Encontrado.");
    EXPECT_FALSE(view.saw("connected"));
    EXPECT_FALSE(view.saw("listFinished"));
    // The end of the run is reported even when it never got a connection.
    expectIdle();
}

TEST_F(PublishingRunTest, MissingContentTableFailsWithTheServersReason) {
    folder.write("a.txt", "a;20240101000000\n1");
    list("a.txt");
    // The header table is still there, so the stored headers can be read and the trouble appears
    // at the first file. This ends in an exception, whereas a missing header table is an ordinary
    // outcome.
    db.execute("DROP TABLE REPOSITORIO_DADOS");
    EXPECT_THROW(run(), std::exception);
    // The status code alone says nothing; the server's text names the table.
    ASSERT_EQ(view.failures.size(), 1u);
    // The failure names the list entry, "a.txt", not the name from the header line, "a".
    EXPECT_EQ(view.failures[0].entry, "a.txt");
    EXPECT_NE(view.failures[0].cause.find("REPOSITORIO_DADOS"), std::string::npos)
        << view.failures[0].cause;
    EXPECT_EQ(view.failures[0].soFar.failed, 1);
    // The header of the new file must not remain without its content.
    EXPECT_TRUE(headers().empty());
    expectIdle();
}

TEST_F(PublishingRunTest, MissingTablesMeanAnInvalidDatabase) {
    folder.write("a.txt", "a;20240101000000\n1");
    folder.write("b.txt", "b;20240101000000\n2");
    list("a.txt\nb.txt");
    // With no header table the run cannot decide on any file. It returns an outcome instead of
    // throwing and stops at the first entry, so "b" is never logged.
    db.execute("DROP TABLE REPOSITORIO");
    const auto result = run();
    EXPECT_EQ(result.outcome, RunResult::Outcome::InvalidDatabase);
    EXPECT_EQ(view.messages, std::vector<std::string>{messages::kInvalidDatabase});
    // The file under way is named, with the server's reason, and counted.
    ASSERT_EQ(view.fileMessages.size(), 1u);
    EXPECT_EQ(view.fileMessages[0].first, "a.txt");
    EXPECT_NE(view.fileMessages[0].second.find("REPOSITORIO"), std::string::npos);
    EXPECT_EQ(result.failed, 1);
    EXPECT_TRUE(view.saw("tablesUnusable"));
    EXPECT_EQ(view.log, std::vector<std::string>{"a"});
    EXPECT_FALSE(view.saw("listFinished"));
    expectIdle();
}

TEST_F(PublishingRunTest, RefusedWritesAreRolledBackAndTheRunGoesOn) {
    // The triggers let the server refuse chosen rows: a content line "RECUSAR", or the header of
    // the file named "recusar". The statements are otherwise valid, so the refusal arises when
    // they are carried out.
    db.execute("CREATE EXCEPTION RECUSADO 'recusado'");
    db.execute("CREATE TRIGGER RECUSA_DADOS FOR REPOSITORIO_DADOS BEFORE INSERT OR UPDATE AS "
               "BEGIN IF (NEW.DADOS = 'RECUSAR') THEN EXCEPTION RECUSADO; END");
    db.execute("CREATE TRIGGER RECUSA_CABECALHO FOR REPOSITORIO BEFORE INSERT OR UPDATE AS "
               "BEGIN IF (NEW.ARQUIVO = 'APP\\RECUSAR') THEN EXCEPTION RECUSADO; END");
    // Stores an old version first, so that the rollback of the next one has something to leave
    // intact.
    folder.write("a.txt", "a;20240101000000\nantes");
    list("a.txt");
    run();

    // The first line is acceptable and the second is refused, so a partly written version would
    // show as "novo" under the old or new date.
    folder.write("a.txt", "a;20240201000000\nnovo\nRECUSAR");
    folder.write("r.txt", "recusar;20240101000000\nx");
    folder.write("c.txt", "c;20240101000000\nfinal");
    list("a.txt\nr.txt\nc.txt");
    const auto result = run();

    EXPECT_EQ(result.failed, 2);
    EXPECT_EQ(result.published, 1);
    // The message for content carries no name, while the one for a header ends with it. That is
    // why the entry is checked through fileMessages below.
    EXPECT_EQ(view.messages,
              (std::vector<std::string>{messages::kContentApplyFailed,
                                        std::string(messages::kHeaderApplyFailed) + "recusar"}));
    // Each names its entry and the server's reason.
    ASSERT_EQ(view.fileMessages.size(), 2u);
    EXPECT_EQ(view.fileMessages[0].first, "a.txt");
    EXPECT_NE(view.fileMessages[0].second.find("recusado"), std::string::npos);
    EXPECT_EQ(view.fileMessages[1].first, "r.txt");
    EXPECT_NE(view.fileMessages[1].second.find("recusado"), std::string::npos);
    // Header and content of "a" were rolled back together.
    const auto rows = headers();
    // "a" and "c" only; the refused new file left no header.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].dataHora, "2024-01-01 00:00:00.0000");
    EXPECT_EQ(content(rows[0].id), std::vector<std::string>{"antes"});
    EXPECT_EQ(rows[1].arquivo, "APP\\C");
    EXPECT_EQ(content(rows[1].id), std::vector<std::string>{"final"});
    EXPECT_TRUE(view.saw("listFinished"));
    expectIdle();
}

// A new file's header goes to the server with its first content rows. The
// triggers still see the header first and then the lines in order; a refused
// header is named as the header's and a refused line as the content's, also
// with no content line, or with more lines than one block carries; nothing of
// a refused file stays, and the next file takes the identifier it left. A
// block without room for the header (256 text BLOB inserts) sends it alone.
struct NewFileCase {
    // Used as the test's name and by PrintTo, so it must be unique and contain letters and digits
    // only.
    const char* name;
    std::string file;
    std::vector<std::string> messages; // none: published
    // Requests of the rows written, the next file's one included.
    std::size_t requests;
    // How the content table declares DADOS; empty: as the reference schema.
    std::string dados = "";
};

// GoogleTest finds this by argument type when it prints a parameter. Without it a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const NewFileCase& c, std::ostream* out) {
    *out << c.name;
}

class NewFileTest : public PublishingRunTest, public testing::WithParamInterface<NewFileCase> {
protected:
    // The parameter is already set when the fixture is constructed, so the case can choose the
    // column type before the tables are made.
    NewFileTest() : PublishingRunTest(GetParam().dados) {}
};

TEST_P(NewFileTest, TheHeaderComesFirstAndEachRefusalIsNamed) {
    const NewFileCase& c = GetParam();
    db.execute("CREATE EXCEPTION RECUSADO 'recusado'");
    // Gives each trigger call a rising number. Only the order is compared, because sequence values
    // used by a refused file are not returned by its rollback.
    db.execute("CREATE SEQUENCE VISTO_N");
    // Records what the triggers saw. The inserts belong to the publisher's own transaction, so the
    // entries of a refused file vanish with it and the expected list holds the next file alone.
    db.execute("CREATE TABLE VISTO (N INTEGER, TABELA VARCHAR(20), ID INTEGER, SEQUENCIA INTEGER)");
    db.execute("CREATE TRIGGER VE_CABECALHO FOR REPOSITORIO BEFORE INSERT AS BEGIN "
               "IF (NEW.ARQUIVO = 'APP\\RECUSAR') THEN EXCEPTION RECUSADO; "
               "INSERT INTO VISTO VALUES (NEXT VALUE FOR VISTO_N, 'REPOSITORIO', NEW.ID, 0); END");
    db.execute("CREATE TRIGGER VE_DADOS FOR REPOSITORIO_DADOS BEFORE INSERT AS BEGIN "
               "IF (NEW.DADOS = 'RECUSAR') THEN EXCEPTION RECUSADO; "
               "INSERT INTO VISTO VALUES (NEXT VALUE FOR VISTO_N, 'REPOSITORIO_DADOS', NEW.ID, "
               "NEW.SEQUENCIA); END");
    folder.write("n.txt", c.file);
    // Always published, after the file under test; it shows which identifier was free and that
    // nothing of the first file travels along. It adds one request to the expected count.
    folder.write("c.txt", "c;20240101000000\nfinal\nfim");
    list("n.txt\nc.txt");
    const auto result = run();

    const bool published = c.messages.empty();
    EXPECT_EQ(result.published, published ? 2 : 1);
    EXPECT_EQ(result.failed, published ? 0 : 1);
    EXPECT_EQ(view.messages, c.messages);
    // Counts what both files sent, so one must be subtracted for c.txt to get the cost of the case
    // itself.
    EXPECT_EQ(dm.dspDados.statementsSent(), c.requests);
    for (const auto& [entry, cause] : view.fileMessages) {
        EXPECT_EQ(entry, "n.txt");
        EXPECT_NE(cause.find("recusado"), std::string::npos) << cause;
    }
    std::vector<std::string> expected;
    const auto seen = [&](const std::string& table, int id, int sequence) {
        expected.push_back(table + " " + std::to_string(id) + " " + std::to_string(sequence));
    };
    if (published) {
        seen("REPOSITORIO", 1, 0);
        // One content line after each line end.
        const auto lines = std::count(c.file.begin(), c.file.end(), '\n');
        for (int k = 1; k <= lines; ++k) {
            seen("REPOSITORIO_DADOS", 1, k);
        }
    }
    // A refused first file leaves identifier 1 unused, so the next file must take it.
    const int next = published ? 2 : 1;
    seen("REPOSITORIO", next, 0);
    seen("REPOSITORIO_DADOS", next, 1);
    seen("REPOSITORIO_DADOS", next, 2);
    std::vector<std::string> order;
    // Rebuilds the same text as the expected entries, for example "REPOSITORIO_DADOS 1 2", in the
    // order in which the triggers fired.
    for (const auto& row : db.query("SELECT TRIM(TABELA) || ' ' || ID || ' ' || SEQUENCIA FROM "
                                    "VISTO ORDER BY N")) {
        order.push_back(row.at(0).value());
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(headers().size(), published ? 2u : 1u);
    EXPECT_EQ(content(next), (std::vector<std::string>{"final", "fim"}));
    expectIdle();
}

// The count includes the last line: with 300 it writes "linha 1" to "linha 299" and then the given
// text, which a case can use to place a refused line at the very end.
std::string fileOf(const std::string& header, std::size_t lines, const std::string& last) {
    std::string text = header + ";20240101000000";
    for (std::size_t k = 1; k < lines; ++k) {
        text += "\nlinha " + std::to_string(k);
    }
    return text + "\n" + last;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewFileTest,
    testing::Values(
        NewFileCase{"WithContent", "n;20240101000000\na\nb", {}, 2},
        NewFileCase{"WithoutContent", "n;20240101000000", {}, 2},
        NewFileCase{"LongerThanABlock", fileOf("n", 5000, "fim"), {}, 3},
        NewFileCase{"HeaderRefused",
                    "recusar;20240101000000\na",
                    {std::string(messages::kHeaderApplyFailed) + "recusar"},
                    3},
        NewFileCase{"HeaderWithoutContentRefused",
                    "recusar;20240101000000",
                    {std::string(messages::kHeaderApplyFailed) + "recusar"},
                    2},
        NewFileCase{"HeaderOfALongFileRefused",
                    fileOf("recusar", 5000, "fim"),
                    {std::string(messages::kHeaderApplyFailed) + "recusar"},
                    3},
        NewFileCase{
            "FirstLineRefused", "n;20240101000000\nRECUSAR\nb", {messages::kContentApplyFailed}, 3},
        NewFileCase{"TextBlobContent", "n;20240101000000\na\nb", {}, 2, "BLOB SUB_TYPE TEXT"},
        NewFileCase{
            "TextBlobContentFillingABlock", fileOf("n", 300, "fim"), {}, 4, "BLOB SUB_TYPE TEXT"},
        NewFileCase{"LastLineOfALongFileRefused",
                    fileOf("n", 5000, "RECUSAR"),
                    {messages::kContentApplyFailed},
                    4}),
    [](const testing::TestParamInfo<NewFileCase>& info) { return std::string(info.param.name); });

// A new file whose run ends before its header was sent (a line too long is
// refused before anything of it is sent) leaves nothing that a later file
// would send with its own.
TEST_F(PublishingRunTest, AHeaderNotSentStaysWithItsFile) {
    // Two ordinary lines and then one of 9000 characters, so the refusal comes after the header
    // and the first rows were prepared.
    folder.write("n.txt", fileOf("n", 3, std::string(9000, 'x')));
    list("n.txt");
    EXPECT_THROW(run(), std::exception);
    // dm is the same object as in the failed run. A header still waiting in it would be stored
    // now, as a second row or under the wrong identifier.
    folder.write("c.txt", "c;20240101000000\nfinal");
    list("c.txt");
    EXPECT_EQ(run().published, 1);
    const auto rows = headers();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].arquivo, "APP\\C");
    EXPECT_EQ(content(1), std::vector<std::string>{"final"});
    expectIdle();
}

TEST_F(PublishingRunTest, UnchangedFilesSendNoStatementOfTheirOwn) {
    std::string entries;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "f" + std::to_string(i);
        folder.write(name + ".txt", name + ";20240101000000\nlinha");
        entries += name + ".txt\n";
    }
    list(entries);
    // Stores all twenty under identifiers 1 to 20 in list order, so f0 has 1 and f7 has 8.
    ASSERT_EQ(run().published, 20);

    EXPECT_EQ(run().unchanged, 20);
    // The counter covers the latest run only; the twenty files published before it are not
    // included. Looking up each file would make it grow with the list.
    EXPECT_EQ(dm.conexao.statementsRun(), 1u) << "the stored headers, read once";

    PublishingRun dryRun(dm, view, platform::realFileSystem(), folder.withSeparator(), "APP\\", "",
                         database);
    dryRun.setDryRun(true);
    EXPECT_EQ(dryRun.execute().unchanged, 20);
    EXPECT_EQ(dm.conexao.statementsRun(), 1u);

    // A newer file among them costs what it costs alone; the others nothing.
    folder.write("f7.txt", "f7;20240101000001\nnova");
    // One run with nineteen unchanged neighbours, then below one with the same file alone; equal
    // statement counts show that the neighbours add nothing.
    const auto result = run();
    EXPECT_EQ(result.published, 1);
    EXPECT_EQ(result.unchanged, 19);
    EXPECT_EQ(content(8), std::vector<std::string>{"nova"});
    const auto amongOthers = dm.conexao.statementsRun();
    folder.write("f7.txt", "f7;20240101000002\noutra");
    list("f7.txt");
    EXPECT_EQ(run().published, 1);
    EXPECT_EQ(dm.conexao.statementsRun(), amongOthers);
}

// Another publisher holds the tables past the lock time-out: the file fails
// with nothing of it written, the window is told so and the run ends there,
// since every later file would wait as long.
TEST_F(PublishingRunTest, AnotherPublisherHoldingTheTablesEndsTheWaitAndTheRun) {
    // The default is already in the parameters before any run, which is what allows a test to
    // replace it.
    EXPECT_EQ(dm.conexao.params().get("LockTimeout"), std::to_string(kDefaultLockTimeout));
    // Shortened so that the test does not wait for the default time.
    dm.conexao.params()["LockTimeout"] = "1";
    folder.write("a.txt", "a;20240101000000\nx");
    folder.write("b.txt", "b;20240101000000\ny");
    list("a.txt\nb.txt");
    db::Connection other;
    other.params()["Database"] = db.connectionString();
    other.params()["User_Name"] = db.user();
    other.params()["Password"] = db.password();
    other.open();
    // Reserves both tables for writing in a transaction of its own attachment, so the run can
    // connect but cannot start writing.
    other.startTransaction(db::Connection::Access::ReadWrite, {"REPOSITORIO", "REPOSITORIO_DADOS"});

    const auto result = run();
    // Must come after run(): released any sooner, the tables would be free and a.txt would be
    // published.
    other.rollback();
    other.close();
    EXPECT_EQ(result.outcome, RunResult::Outcome::RepositoryBusy);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.published, 0);
    EXPECT_EQ(view.messages,
              std::vector<std::string>{std::string(messages::kRepositoryBusy) + "a"});
    ASSERT_EQ(view.fileMessages.size(), 1u);
    EXPECT_EQ(view.fileMessages[0].first, "a.txt");
    EXPECT_NE(view.fileMessages[0].second.find("lock time-out"), std::string::npos);
    // The second entry is not tried, so one lock time-out is waited for instead of one per file.
    EXPECT_EQ(view.log, std::vector<std::string>{"a"});
    EXPECT_FALSE(view.saw("listFinished"));
    EXPECT_TRUE(headers().empty());
    expectIdle();
}

// A name too long for the look-up can never be a key: its file is refused,
// and the run goes on.
TEST_F(PublishingRunTest, NameThatCannotBeAKeyFailsOnlyItsFile) {
    // Longer than the 32765 that the reason names as the limit. The 5000 characters used in
    // LongKeysAreFoundAgainOrRefused pass the look-up and are refused only when the row is posted.
    const std::string huge(40000, 'n');
    folder.write("huge.txt", huge + ";20240101000000\nx");
    folder.write("after.txt", "after;20240101000000\ny");
    list("huge.txt\nafter.txt");
    const auto result = run();
    EXPECT_EQ(result.outcome, RunResult::Outcome::Completed);
    EXPECT_EQ(result.published, 1);
    EXPECT_EQ(result.failed, 1);
    // The same message as for a row refused by its column; only the reason tells the two apart.
    EXPECT_EQ(view.messages, std::vector<std::string>{messages::kHeaderRefused + huge});
    ASSERT_EQ(view.fileMessages.size(), 1u);
    EXPECT_EQ(view.fileMessages[0].first, "huge.txt");
    EXPECT_NE(view.fileMessages[0].second.find("32765"), std::string::npos);
    ASSERT_EQ(headers().size(), 1u);
    EXPECT_EQ(headers()[0].arquivo, "APP\\AFTER");
}

// A dry run refuses what the real run refuses, giving the real run's reason,
// or its message where it has none; neither writes the refused file, and both
// go on with the next.
TEST_F(PublishingRunTest, DryRunRefusesWhatTheRealRunRefusesAndSaysWhy) {
    struct Case {
        const char* name;
        std::string headerName;
        const char* setUp; // SQL run before both runs; none when null
        // What the real run tells the view.
        std::string message;
        // False when the real run gives an empty reason; the dry run must then give the message in
        // its place.
        bool hasReason;
    };
    const std::string tooLongForTheColumn(5000, 't');
    const std::string tooLongForAKey(40000, 'n');
    const std::vector<Case> cases = {
        {"NoIdentifierLeft", "novo",
         "INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) VALUES (2147483647, 'APP\\ULTIMO', "
         "'2020-01-01 00:00:00')",
         messages::kNoIdentifierHead + std::string("novo") + messages::kNoIdentifierTail, false},
        {"HeaderRowRefused", tooLongForTheColumn, nullptr,
         messages::kHeaderRefused + tooLongForTheColumn, true},
        {"NameCannotBeAKey", tooLongForAKey, nullptr, messages::kHeaderRefused + tooLongForAKey,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty tables, so identifiers and stored keys of the previous one
        // cannot influence it.
        db.execute("DELETE FROM REPOSITORIO_DADOS");
        db.execute("DELETE FROM REPOSITORIO");
        if (c.setUp) {
            db.execute(c.setUp);
        }
        const std::size_t storedBefore = headers().size();
        folder.write("refused.txt", c.headerName + ";20240101000000\nx");
        // The name matches the key stored by the first case's set-up, so there it is an update and
        // can be written although no identifier is left. In the other cases it is a new file.
        // Either way one header, APP\ULTIMO, remains at the end.
        folder.write("after.txt", "ultimo;20240101000000\ny");
        list("refused.txt\nafter.txt");

        view = FakeView();
        PublishingRun dry(dm, view, platform::realFileSystem(), folder.withSeparator(), "APP\\", "",
                          database);
        dry.setDryRun(true);
        const RunResult dryResult = dry.execute();
        expectIdle();
        EXPECT_EQ(headers().size(), storedBefore) << "a dry run writes nothing";
        ASSERT_EQ(view.findings.size(), 2u);
        EXPECT_EQ(view.findings[0].kind, DryRunFinding::Kind::Refused);
        EXPECT_NE(view.findings[1].kind, DryRunFinding::Kind::Refused);
        // Copied out because the view is replaced before the real run whose reason it is compared
        // with.
        const std::string dryReason = view.findings[0].reason;
        // A dry run reports a refusal as a finding and does not show the message that the real run
        // would.
        EXPECT_TRUE(view.messages.empty());

        view = FakeView();
        const RunResult realResult = run();
        expectIdle();
        EXPECT_EQ(realResult.failed, 1);
        EXPECT_EQ(realResult.published, 1);
        // The dry run counts what would be refused and published, so its totals can be compared
        // directly.
        EXPECT_EQ(dryResult.failed, realResult.failed);
        EXPECT_EQ(dryResult.published, realResult.published);
        EXPECT_EQ(view.messages, std::vector<std::string>{c.message});
        ASSERT_EQ(view.fileMessages.size(), 1u);
        EXPECT_EQ(view.fileMessages[0].first, "refused.txt");
        const std::string realReason = view.fileMessages[0].second;
        EXPECT_EQ(realReason.empty(), !c.hasReason) << realReason;
        EXPECT_EQ(dryReason, c.hasReason ? realReason : c.message);
        const auto rows = headers();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].arquivo, "APP\\ULTIMO");
        EXPECT_EQ(content(rows[0].id), std::vector<std::string>{"y"});
    }
}

// Copies of an entry that this run has already written are told unchanged by
// the stamp it wrote, as those read at the start are: no transaction each.
TEST_F(PublishingRunTest, CopiesOfAFileWrittenThisRunCostNothing) {
    const std::string lines = "\num\ndois\ntr\xEAs";
    folder.write("a.txt", "a;20240101000000" + lines);
    // The same lines as a.txt, so publishing "b" once costs the same number of statements and the
    // two runs can be compared.
    folder.write("b.txt", "b;20240101000000" + lines);
    list("a.txt");
    ASSERT_EQ(run().published, 1);
    // The cost of reading the headers and writing one file of three lines.
    const auto once = dm.conexao.statementsRun();

    std::string copies;
    for (int i = 0; i < 50; ++i) {
        copies += "b.txt\n";
    }
    list(copies);
    const auto result = run();
    EXPECT_EQ(result.published, 1);
    EXPECT_EQ(result.unchanged, 49);
    // The first copy is written and the other 49 are compared with the stamp kept from it. One
    // extra statement per copy would raise the count by 49.
    EXPECT_EQ(dm.conexao.statementsRun(), once);
}

// A file of more content rows than the run holds at once is still one
// transaction: a refusal in its last window leaves the old version whole, and
// a dry run counts the changes of every window.
TEST_F(PublishingRunTest, FileOfSeveralWindowsIsWrittenWholeOrNotAtAll) {
    db.execute("CREATE EXCEPTION RECUSADO 'recusado'");
    db.execute("CREATE TRIGGER RECUSA_DADOS FOR REPOSITORIO_DADOS BEFORE INSERT OR UPDATE AS "
               "BEGIN IF (NEW.DADOS = 'RECUSAR') THEN EXCEPTION RECUSADO; END");
    // Two full windows and 100 rows of a third, so the last line lies in a window that is reached
    // after two others were handled.
    constexpr int kLines = 2 * ContentWindows::kDefaultWindow + 100;
    const auto write = [&](const char* stamp, int lines, const std::string& prefix,
                           const std::string& last) {
        std::string text = std::string("grande;") + stamp + "\n";
        for (int i = 1; i < lines; ++i) {
            text += prefix + std::to_string(i) + "\n";
        }
        text += last;
        folder.write("grande.txt", text);
    };
    list("grande.txt");
    write("20240101000000", kLines, "linha ", "fim");
    ASSERT_EQ(run().published, 1);
    const std::vector<std::string> first = content(1);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kLines));

    // All lines change, but only the very last is refused, after the earlier windows were
    // processed in the same transaction.
    write("20240201000000", kLines, "nova ", "RECUSAR");
    const auto refused = run();
    EXPECT_EQ(refused.failed, 1);
    EXPECT_EQ(view.messages, std::vector<std::string>{messages::kContentApplyFailed});
    EXPECT_EQ(headers()[0].dataHora, "2024-01-01 00:00:00.0000");
    // Compares every line with the first version, so a window that had been committed on its own
    // would be noticed.
    EXPECT_EQ(content(1), first);

    write("20240301000000", 10, "nova ", "fim");
    PublishingRun dryRun(dm, view, platform::realFileSystem(), folder.withSeparator(), "APP\\", "",
                         database);
    dryRun.setDryRun(true);
    EXPECT_EQ(dryRun.execute().published, 1);
    ASSERT_EQ(view.findings.size(), 1u);
    // The ten new lines all differ from the stored ones: "nova 1" to "nova 9" against "linha 1" to
    // "linha 9", and "fim" against "linha 10". All further stored rows are surplus.
    EXPECT_EQ(view.findings[0].added, 0);
    EXPECT_EQ(view.findings[0].changed, 10);
    EXPECT_EQ(view.findings[0].removed, kLines - 10);
    EXPECT_EQ(content(1), first);

    EXPECT_EQ(run().published, 1);
    const std::vector<std::string> cut = content(1);
    ASSERT_EQ(cut.size(), 10u);
    EXPECT_EQ(cut[8], "nova 9");
    EXPECT_EQ(cut[9], "fim");

    // Growing again over several windows of appended lines.
    write("20240401000000", kLines, "linha ", "fim");
    dryRun.setDryRun(true);
    EXPECT_EQ(dryRun.execute().published, 1);
    // Findings add up in the view, so the second dry run's is at index 1. The real run in between
    // added none.
    ASSERT_EQ(view.findings.size(), 2u);
    // Ten rows are stored, and each differs again from the new text at its place, so ten are
    // changed and the rest are appended.
    EXPECT_EQ(view.findings[1].added, kLines - 10);
    EXPECT_EQ(view.findings[1].changed, 10);
    EXPECT_EQ(view.findings[1].removed, 0);
    EXPECT_EQ(content(1), cut);
}

// Another publisher stores the file between the run's read of the stored
// headers and the file's turn.
struct StaleCase {
    const char* name;
    bool storedBefore;  // at 2024-01-01, before the run starts
    const char* theirs; // the other publisher's stamp; the run's is 2024-06-01
    bool oursWins;
};

// Uses the plain fixture; the parameter decides what is stored when, not how the tables are made.
class StaleHeadersTest : public PublishingRunTest, public testing::WithParamInterface<StaleCase> {};

TEST_P(StaleHeadersTest, TheFileIsDecidedOnWhatIsStoredAtItsTurn) {
    const StaleCase& c = GetParam();
    list("b.txt");
    // Makes the first version known to the run's read of the headers; without it the run believes
    // "b" to be new when its turn comes.
    if (c.storedBefore) {
        folder.write("b.txt", "b;20240101000000\nantiga");
        ASSERT_EQ(run().published, 1);
    }
    // An entry ahead of "b" makes sure that the headers have been read by the time the other
    // publisher acts.
    folder.write("a.txt", "a;20240601000000\nprimeira");
    folder.write("b.txt", "b;20240601000000\nnossa");
    list("a.txt\nb.txt");

    TempFolder otherFolder;
    otherFolder.write("b.txt", std::string("b;") + c.theirs + "\ndeles");
    otherFolder.write("ListaArquivos.txt", "b.txt");
    bool otherRan = false;
    // The other publisher commits its version of "b" while this run stands at the same entry. It
    // must succeed itself, or the case would not test a stale header.
    atTurnOf(
        "b", [&] { EXPECT_EQ(publishAsAnotherPublisher(otherFolder), 1); }, otherRan);
    const auto result = run();
    ASSERT_TRUE(otherRan);
    EXPECT_EQ(result.outcome, RunResult::Outcome::Completed);
    // "a" is always published; "b" only when its stamp is newer than what the other publisher
    // stored.
    EXPECT_EQ(result.published, c.oursWins ? 2 : 1);
    EXPECT_EQ(result.unchanged, c.oursWins ? 0 : 1);
    const auto rows = headers();
    ASSERT_EQ(rows.size(), 2u) << "one header per file";
    // The identifier depends on the case: stored beforehand "b" has 1, otherwise "a" takes 1
    // first. Hence the search by key.
    const Header& b = rows[0].arquivo == "APP\\B" ? rows[0] : rows[1];
    EXPECT_EQ(b.arquivo, "APP\\B");
    EXPECT_EQ(content(b.id), std::vector<std::string>{c.oursWins ? "nossa" : "deles"});
    expectIdle();
}

// Our stamp is 2024-06-01. Against 2024-12-31 the file is left unchanged, against 2024-03-01 it
// replaces the other version, whether or not the run had seen a header at its start.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaleHeadersTest,
    testing::Values(StaleCase{"StoredThenMadeNewerThanOurs", true, "20241231000000", false},
                    StaleCase{"StoredThenMadeNewerButOlderThanOurs", true, "20240301000000", true},
                    StaleCase{"StoredTheFirstTimeNewerThanOurs", false, "20241231000000", false},
                    StaleCase{"StoredTheFirstTimeOlderThanOurs", false, "20240301000000", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored file that is newer than its stored header: whatever another
// publisher did to that header after the run read the stored headers, the
// triggers see what a fresh look-up and edit of the header would make them
// see, the header before the content, and the file ends as it would then.
struct StoredNewerCase {
    const char* name;
    // Run by another attachment just before the file's turn; none when empty.
    std::string meanwhile;
    // A keyless table is needed for the case in which the same header exists twice.
    TestDatabase::Keys keys = TestDatabase::Keys::Declared;
    // Adds a trigger that refuses any update of a header to a later date.
    bool refuseHeader = false;
    bool dryRun = false;
    // What the triggers saw after the first run, in order.
    std::vector<std::string> audit;
    // Of the file under test: 'P' published, 'U' unchanged, 'F' failed.
    char outcome = 'P';
    // One date of ten characters for each header with the key of "b", so a duplicate shows as two
    // entries.
    std::vector<std::string> stamps; // of its headers afterwards
    std::string content;             // its content afterwards
};

void PrintTo(const StoredNewerCase& c, std::ostream* out) {
    *out << c.name;
}

// Audits both tables by trigger, so a case can check the order and the old values of the
// operations and not just the final rows.
class StoredNewerTest : public PublishingRunTest,
                        public testing::WithParamInterface<StoredNewerCase> {
protected:
    StoredNewerTest() : PublishingRunTest("", GetParam().keys) {}

    // Every operation on either table, one text each, as "<table><op> <old>
    // > <new>" with "id:key:date" for a header and "id:line:text" for a row.
    void addAudit() {
        db.execute("CREATE SEQUENCE AUDITORIA_ORDEM");
        db.execute("CREATE TABLE AUDITORIA (ORDEM INTEGER, TEXTO VARCHAR(300))");
        // AFTER triggers write into the transaction of the operation they record, so nothing
        // remains of changes that were refused or rolled back. On an insert the OLD values are
        // null, which makes the joined text null and COALESCE turn it into '-'; on a delete the
        // same happens to NEW.
        const auto trigger = [&](const std::string& table, const std::string& tag,
                                 const std::string& oldRow, const std::string& newRow) {
            db.execute("CREATE TRIGGER AUDITA_" + tag + " FOR " + table +
                       " AFTER INSERT OR UPDATE OR DELETE AS BEGIN INSERT INTO AUDITORIA VALUES "
                       "(NEXT VALUE FOR AUDITORIA_ORDEM, '" +
                       tag +
                       "' || CASE WHEN INSERTING THEN 'I' WHEN UPDATING THEN 'U' ELSE 'D' END "
                       "|| ' ' || COALESCE(" +
                       oldRow + ", '-') || ' > ' || COALESCE(" + newRow + ", '-')); END");
        };
        const auto header = [](const char* row) {
            return std::string(row) + ".ID || ':' || " + row + ".ARQUIVO || ':' || CAST(CAST(" +
                   row + ".DATA_HORA AS DATE) AS VARCHAR(10))";
        };
        const auto line = [](const char* row) {
            return std::string(row) + ".ID || ':' || " + row + ".SEQUENCIA || ':' || CAST(" + row +
                   ".DADOS AS VARCHAR(100))";
        };
        trigger("REPOSITORIO", "H", header("OLD"), header("NEW"));
        trigger("REPOSITORIO_DADOS", "C", line("OLD"), line("NEW"));
    }

    std::vector<std::string> audit() {
        std::vector<std::string> texts;
        for (const auto& row : db.query("SELECT TEXTO FROM AUDITORIA ORDER BY ORDEM")) {
            texts.push_back(row.at(0).value_or("<null>"));
        }
        return texts;
    }
};

TEST_P(StoredNewerTest, TheHeaderIsUpdatedAsAFreshLookUpWouldHaveIt) {
    const StoredNewerCase& c = GetParam();
    folder.write("a.txt", "a;20240101000000\nprimeira");
    folder.write("b.txt", "b;20240101000000\nantiga");
    list("a.txt\nb.txt");
    ASSERT_EQ(run().published, 2);
    // Created after the first run, so its inserts are not in the audit.
    addAudit();
    if (c.refuseHeader) {
        db.execute("CREATE EXCEPTION CABECALHO_RECUSADO 'cabecalho recusado'");
        db.execute("CREATE TRIGGER RECUSA_CABECALHO FOR REPOSITORIO BEFORE UPDATE AS BEGIN IF "
                   "(NEW.DATA_HORA > OLD.DATA_HORA) THEN EXCEPTION CABECALHO_RECUSADO; END");
    }
    // "a" is unchanged: the stored headers are read at its turn, before "b"'s.
    folder.write("b.txt", "b;20240601000000\nnossa");
    bool otherRan = false;
    // The hook fires in each case, also with no SQL to run, so otherRan can be asserted for all of
    // them.
    atTurnOf(
        "b",
        [&] {
            if (!c.meanwhile.empty()) {
                db.execute(c.meanwhile);
            }
        },
        otherRan);
    // Built here because run() gives no access to the dry-run switch.
    PublishingRun publishing(dm, view, platform::realFileSystem(), folder.withSeparator(), "APP\\",
                             "", database);
    publishing.setDryRun(c.dryRun);
    const auto result = publishing.execute();

    ASSERT_TRUE(otherRan);
    EXPECT_EQ(result.outcome, RunResult::Outcome::Completed);
    EXPECT_EQ(result.published, c.outcome == 'P' ? 1 : 0);
    // "a" is always unchanged and counts one; "b" adds a second when the other publisher's stamp
    // is newer than ours.
    EXPECT_EQ(result.unchanged, c.outcome == 'U' ? 2 : 1);
    EXPECT_EQ(result.failed, c.outcome == 'F' ? 1 : 0);
    // The operations of the other attachment come first in the audit, followed by those of the
    // run.
    EXPECT_EQ(audit(), c.audit);
    std::vector<std::string> stamps;
    int id = 0;
    for (const Header& header : headers()) {
        if (header.arquivo == "APP\\B") {
            stamps.push_back(header.dataHora.substr(0, 10));
            // With duplicates the last one wins, which does no harm because both carry identifier
            // 2.
            id = header.id;
        }
    }
    EXPECT_EQ(stamps, c.stamps);
    EXPECT_EQ(content(id), std::vector<std::string>{c.content});
    if (c.outcome == 'F') {
        EXPECT_EQ(view.messages,
                  std::vector<std::string>{std::string(messages::kHeaderApplyFailed) + "b"});
    }
    if (c.dryRun) {
        ASSERT_EQ(view.findings.size(), 2u);
        EXPECT_EQ(view.findings[1].kind, DryRunFinding::Kind::Changed);
        EXPECT_EQ(view.findings[1].changed, 1);
    }
    expectIdle();
}

// With the identifier changed to 7, no content is stored under it, so the line is inserted. After
// the deletion the largest identifier is 1, so the file takes 2 again and overwrites the old line
// there. The duplicate makes the file fail: an update meant for one header would meet two, and the
// audit keeps only the other attachment's insert. A newer stamp found at the file's turn leaves
// the file alone. The refused header and the dry run leave the audit empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredNewerTest,
    testing::Values(StoredNewerCase{"AsRead",
                                    "",
                                    TestDatabase::Keys::Declared,
                                    false,
                                    false,
                                    {"HU 2:APP\\B:2024-01-01 > 2:APP\\B:2024-06-01",
                                     "CU 2:1:antiga > 2:1:nossa"},
                                    'P',
                                    {"2024-06-01"},
                                    "nossa"},
                    StoredNewerCase{"StampChangedToAnOlderOne",
                                    "UPDATE REPOSITORIO SET DATA_HORA = '2024-03-01' WHERE ID = 2",
                                    TestDatabase::Keys::Declared,
                                    false,
                                    false,
                                    {"HU 2:APP\\B:2024-01-01 > 2:APP\\B:2024-03-01",
                                     "HU 2:APP\\B:2024-03-01 > 2:APP\\B:2024-06-01",
                                     "CU 2:1:antiga > 2:1:nossa"},
                                    'P',
                                    {"2024-06-01"},
                                    "nossa"},
                    StoredNewerCase{"StampChangedToANewerOne",
                                    "UPDATE REPOSITORIO SET DATA_HORA = '2024-12-31' WHERE ID = 2",
                                    TestDatabase::Keys::Declared,
                                    false,
                                    false,
                                    {"HU 2:APP\\B:2024-01-01 > 2:APP\\B:2024-12-31"},
                                    'U',
                                    {"2024-12-31"},
                                    "antiga"},
                    StoredNewerCase{"IdentifierChanged",
                                    "UPDATE REPOSITORIO SET ID = 7 WHERE ID = 2",
                                    TestDatabase::Keys::Declared,
                                    false,
                                    false,
                                    {"HU 2:APP\\B:2024-01-01 > 7:APP\\B:2024-01-01",
                                     "HU 7:APP\\B:2024-01-01 > 7:APP\\B:2024-06-01",
                                     "CI - > 7:1:nossa"},
                                    'P',
                                    {"2024-06-01"},
                                    "nossa"},
                    StoredNewerCase{"Deleted",
                                    "DELETE FROM REPOSITORIO WHERE ID = 2",
                                    TestDatabase::Keys::Declared,
                                    false,
                                    false,
                                    {"HD 2:APP\\B:2024-01-01 > -", "HI - > 2:APP\\B:2024-06-01",
                                     "CU 2:1:antiga > 2:1:nossa"},
                                    'P',
                                    {"2024-06-01"},
                                    "nossa"},
                    StoredNewerCase{"DuplicatedInAKeylessTable",
                                    "INSERT INTO REPOSITORIO VALUES (2, 'APP\\B', '2024-01-01')",
                                    TestDatabase::Keys::None,
                                    false,
                                    false,
                                    {"HI - > 2:APP\\B:2024-01-01"},
                                    'F',
                                    {"2024-01-01", "2024-01-01"},
                                    "antiga"},
                    StoredNewerCase{"HeaderRefusedByATrigger",
                                    "",
                                    TestDatabase::Keys::Declared,
                                    true,
                                    false,
                                    {},
                                    'F',
                                    {"2024-01-01"},
                                    "antiga"},
                    StoredNewerCase{"DryRun",
                                    "",
                                    TestDatabase::Keys::Declared,
                                    false,
                                    true,
                                    {},
                                    'P',
                                    {"2024-01-01"},
                                    "antiga"}),
    [](const auto& info) { return std::string(info.param.name); });

// A malformed stamp is converted only when its file is written: the stored
// version is looked up first, also when the run's headers do not know it yet.
struct MalformedStampCase {
    const char* name;
    const char* storedBefore;  // the list's first entry of the same name; none when null
    const char* storedByOther; // stored by another publisher at the file's turn; none when null
    const char* failure;       // empty when the file is left unchanged
};

class MalformedStampOrderTest : public PublishingRunTest,
                                public testing::WithParamInterface<MalformedStampCase> {};

// The stamp under test is "2024". As text it sorts before "20240101000000", of which it is the
// beginning, so that file is unchanged and the stamp is never converted. It sorts after
// "20230101000000", so there the file would be written and the conversion fails on an empty part.
TEST_P(MalformedStampOrderTest, StoredVersionIsLookedUpBeforeTheStampIsConverted) {
    const MalformedStampCase& c = GetParam();
    std::string entries = "a.txt\n";
    folder.write("a.txt", "a;20240101000000\nprimeira");
    if (c.storedBefore) {
        // An entry with the same name, placed ahead in the list, so that the run itself stores the
        // version with which x.txt is compared.
        folder.write("first.txt", std::string("x;") + c.storedBefore + "\nantes");
        entries += "first.txt\n";
    }
    folder.write("x.txt", "x;2024\nnunca");
    list(entries + "x.txt");

    TempFolder otherFolder;
    bool otherRan = false;
    if (c.storedByOther) {
        otherFolder.write("x.txt", std::string("x;") + c.storedByOther + "\ndeles");
        otherFolder.write("ListaArquivos.txt", "x.txt");
        view.onProcessEvents = [&](FakeView& self) {
            // The log holds two names at the turn of "x", since the cases with another publisher
            // have no first.txt in the list.
            if (otherRan || self.log.size() != 2) {
                return;
            }
            otherRan = true;
            EXPECT_EQ(publishAsAnotherPublisher(otherFolder), 1);
        };
    }
    const std::vector<std::string> storedContent = {c.storedBefore ? "antes" : "deles"};
    const bool stored = c.storedBefore || c.storedByOther;
    if (std::string(c.failure).empty()) {
        const auto result = run();
        EXPECT_EQ(result.outcome, RunResult::Outcome::Completed);
        // Just x.txt; the entries before it are new and count as published.
        EXPECT_EQ(result.unchanged, 1);
        EXPECT_EQ(result.failed, 0);
        view.onProcessEvents = nullptr;
        // Now each entry has an equal or newer version stored: a.txt, x.txt and, where the list
        // has it, first.txt.
        EXPECT_EQ(run().unchanged, c.storedBefore ? 3 : 2) << "unchanged when run again";
    } else {
        try {
            run();
            ADD_FAILURE() << "the malformed stamp was not converted";
        } catch (const std::exception& failure) {
            EXPECT_EQ(std::string(failure.what()), c.failure);
        }
        EXPECT_EQ(view.log.back(), "x");
        EXPECT_FALSE(view.saw("listFinished"));
    }
    expectIdle();
    EXPECT_EQ(otherRan, c.storedByOther != nullptr);
    const auto rows = headers();
    ASSERT_EQ(rows.size(), stored ? 2u : 1u);
    if (stored) {
        // "a" was stored first and has identifier 1, so "x" follows at index 1, whichever
        // publisher stored it. A failed conversion leaves this earlier version as it was.
        EXPECT_EQ(rows[1].arquivo, "APP\\X");
        EXPECT_EQ(content(rows[1].id), storedContent);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedStampOrderTest,
    testing::Values(
        MalformedStampCase{"EarlierEntryStoredItNewer", "20240101000000", nullptr, ""},
        MalformedStampCase{"AnotherPublisherStoredItNewer", nullptr, "20241231000000", ""},
        MalformedStampCase{"EarlierEntryStoredItOlder", "20230101000000", nullptr,
                           "'' is not a valid integer value"},
        MalformedStampCase{"AnotherPublisherStoredItOlder", nullptr, "20230101000000",
                           "'' is not a valid integer value"},
        MalformedStampCase{"NothingStored", nullptr, nullptr, "'' is not a valid integer value"}),
    [](const auto& info) { return std::string(info.param.name); });

// A content column that accepts no NULL and at most 80 characters.
class NotNullContentRunTest : public PublishingRunTest {
protected:
    NotNullContentRunTest() : PublishingRunTest("VARCHAR(80) NOT NULL") {}
};

// A row that the column's declaration rules out ends the run with an exception, unlike one refused
// by a trigger, after which the run goes on. The line of three blanks in b.txt sets it off; "line"
// before it must not remain, and c.txt is not reached.
TEST_F(NotNullContentRunTest, RefusedContentRowEndsTheRunWithNothingOfTheFile) {
    folder.write("a.txt", "a;20240101000000\nfine");
    folder.write("b.txt", "b;20240101000000\nline\n   \nmore");
    folder.write("c.txt", "c;20240101000000\nnever");
    list("a.txt\nb.txt\nc.txt");
    EXPECT_THROW(run(), std::exception);
    EXPECT_EQ(view.messages, std::vector<std::string>{messages::kContentRefused});
    const auto rows = headers();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].arquivo, "APP\\A");
    EXPECT_FALSE(view.saw("listFinished"));
    expectIdle();
}

// The same length limit, with NULL allowed, so that length alone is tested.
class ShortContentRunTest : public PublishingRunTest {
protected:
    ShortContentRunTest() : PublishingRunTest("VARCHAR(80)") {}
};

// 100 characters against a column of 80. Storing the first 80 would lose text unnoticed, so
// neither a shortened row nor the header may be left.
TEST_F(ShortContentRunTest, OverlongLineIsRefusedNotCut) {
    folder.write("a.txt", "a;20240101000000\n" + std::string(100, 'x'));
    list("a.txt");
    EXPECT_THROW(run(), std::exception);
    EXPECT_EQ(view.messages, std::vector<std::string>{messages::kContentRefused});
    EXPECT_TRUE(headers().empty());
    expectIdle();
}

} // namespace
