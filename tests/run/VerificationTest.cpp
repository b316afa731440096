/*
 * Runs the verification against a real repository database and a temporary folder. A list file
 * names the entries; each listed file carries its key and stamp on the first line and its content
 * below, and is compared with the stored rows. What is found goes to the recording report entry by
 * entry, while the returned result holds the outcome and the totals. The fixture stores one known
 * entry, and its teardown checks that no transaction was left open.
 */
#include "run/Verification.h"
#include "TempFolder.h"
#include "TestDatabase.h"
#include "platform/FileSystem.h"
#include "run/Repository.h"
#include "run/UDM.h"
#include "text/ByteSource.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::TestDatabase;

// Records the findings; asks a hook whether to stop before each entry.
class RecordingReport : public VerificationReport {
public:
    // Kept in the order of arrival, so tests can check which entry was handled first.
    std::vector<std::pair<std::string, VerifyFinding>> findings;
    std::function<bool()> stopBefore;

    void finding(const std::string& entry, const VerifyFinding& finding) override {
        findings.emplace_back(entry, finding);
    }
    // An unset hook means never stop. It is tested before the call because calling an empty
    // std::function throws.
    bool stopRequested() override { return stopBefore && stopBefore(); }
};

// The real files; opening a published file requests the program's stop.
class StopOnOpening : public platform::FileSystem {
public:
    // Keeps only a reference, so the watch must outlive this object.
    explicit StopOnOpening(db::CallWatch& watch) : watch_(watch) {}
    bool fileExists(const std::string& path) override { return real_.fileExists(path); }
    std::string whyNotAFile(const std::string& path) override { return real_.whyNotAFile(path); }
    std::string readWholeFile(const std::string& path) override {
        return real_.readWholeFile(path);
    }
    std::unique_ptr<text::ByteSource> openForReading(const std::string& path) override {
        // The stop is requested before the file is handed back, yet opening still succeeds. It
        // therefore comes after the check made before each entry and has to be noticed while the
        // file is being read.
        watch_.requestStop();
        return real_.openForReading(path);
    }

private:
    platform::FileSystem& real_ = platform::realFileSystem();
    db::CallWatch& watch_;
};

// A repository holding "APP\A" as of 2024-01-01 with the lines x and y.
class VerificationTest : public testing::Test {
protected:
    VerificationTest() {
        // The credentials must be in the module before verify() runs, because the verification
        // connects through it.
        dm.Usuario = db.user();
        dm.Senha = db.password();
        // The key is stored in capitals under the same "APP\" prefix that verify() passes on, so a
        // file whose key is "a" is looked up as "APP\A".
        db.execute("INSERT INTO REPOSITORIO (ID, ARQUIVO, DATA_HORA) "
                   "VALUES (1, 'APP\\A', '2024-01-01 00:00:00')");
        db.execute("INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (1, 1, 'x')");
        db.execute("INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (1, 2, 'y')");
    }

    void list(const std::string& content) { folder.write("ListaArquivos.txt", content); }

    VerifyResult verify(const std::string& database) {
        // Each call builds a new object, so only the module and the report carry anything over
        // from one run to the next. A test that verifies twice must clear the findings itself.
        Verification verification(dm, platform::realFileSystem(), folder.withSeparator(), "APP\\");
        return verification.execute("", database, report);
    }
    VerifyResult verify() { return verify(db.connectionString()); }

    // What is stored, to show that verifying changed nothing.
    std::vector<std::vector<std::optional<std::string>>> stored() {
        // The left join keeps a header that has no lines, and the fixed order lets two snapshots
        // be compared directly.
        return db.query("SELECT R.ID, R.ARQUIVO, CAST(R.DATA_HORA AS VARCHAR(24)), D.SEQUENCIA, "
                        "D.DADOS FROM REPOSITORIO R LEFT JOIN REPOSITORIO_DADOS D ON D.ID = R.ID "
                        "ORDER BY R.ID, D.SEQUENCIA");
    }

    void TearDown() override {
        // Checked before closing, because close() discards any open transaction and would hide one
        // left behind.
        EXPECT_EQ(dm.conexao.activeTransactions(), 0);
        dm.conexao.close();
    }

    TestDatabase db;
    TempFolder folder;
    TDM dm;
    RecordingReport report;
};

// The field file is the whole text of the listed file. In expected, the reason's wording is not
// compared, only whether there is one.
struct FindingCase {
    const char* name;
    std::string file;
    VerifyFinding expected;
};

class VerificationFindingTest : public VerificationTest,
                                public testing::WithParamInterface<FindingCase> {};

TEST_P(VerificationFindingTest, ComparesTheStampThenEveryLine) {
    const auto before = stored();
    folder.write("a.txt", GetParam().file);
    list("a.txt");

    const VerifyResult result = verify();

    EXPECT_EQ(result.outcome, VerifyResult::Outcome::Completed);
    // Must stop the test on failure, since the lines below index the first finding.
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings[0].first, "a.txt");
    const VerifyFinding& found = report.findings[0].second;
    const VerifyFinding& expected = GetParam().expected;
    EXPECT_EQ(found.kind, expected.kind);
    EXPECT_EQ(found.storedStamp, expected.storedStamp);
    EXPECT_EQ(found.fileStamp, expected.fileStamp);
    EXPECT_EQ(found.line, expected.line);
    EXPECT_EQ(found.reason.empty(), expected.reason.empty()) << found.reason;
    const bool same = expected.kind == VerifyFinding::Kind::Same;
    EXPECT_EQ(result.same, same ? 1 : 0);
    EXPECT_EQ(result.missing, expected.kind == VerifyFinding::Kind::Missing ? 1 : 0);
    EXPECT_EQ(result.refused, expected.kind == VerifyFinding::Kind::Refused ? 1 : 0);
    // With the three other totals already pinned, this sum makes every remaining kind count as
    // differing, whether the stamp or a line differs.
    EXPECT_EQ(result.same + result.missing + result.refused + result.differing, 1);
    // Verifying only reads: whatever the finding, the stored rows must be the same as before.
    EXPECT_EQ(stored(), before);
}

using VerifyKind = VerifyFinding::Kind;

INSTANTIATE_TEST_SUITE_P(
    Cases, VerificationFindingTest,
    testing::Values(
        FindingCase{"Same", "a;20240101000000\nx\ny", {VerifyKind::Same, "", "", 0, ""}},
        // Only the first 14 characters of a stamp are stored.
        FindingCase{
            "LongerStampSame", "a;20240101000000123\r\nx\r\ny", {VerifyKind::Same, "", "", 0, ""}},
        FindingCase{"StampDiffers",
                    "a;20240102000000\nx\ny",
                    {VerifyKind::StampDiffers, "20240101000000", "20240102000000", 0, ""}},
        FindingCase{
            "LineDiffers", "a;20240101000000\nx\nz", {VerifyKind::LineDiffers, "", "", 3, ""}},
        // A stored row past the file's last line counts as the line after it.
        FindingCase{"FileShorter", "a;20240101000000\nx", {VerifyKind::LineDiffers, "", "", 3, ""}},
        FindingCase{
            "FileLonger", "a;20240101000000\nx\ny\nw", {VerifyKind::LineDiffers, "", "", 4, ""}},
        FindingCase{"KeyIsCaseBlind", "A;20240101000000\nx\ny", {VerifyKind::Same, "", "", 0, ""}},
        FindingCase{"Missing", "b;20240101000000\nx\ny", {VerifyKind::Missing, "", "", 0, ""}},
        FindingCase{"KeyTooLong",
                    std::string(repository_sql::kLongestKey + 1, 'k') + ";20240101000000\nx",
                    {VerifyKind::Refused, "", "", 0, "too long"}}),
    [](const testing::TestParamInfo<FindingCase>& info) { return info.param.name; });

TEST_F(VerificationTest, EntriesThatNameNoFileAreSkippedAndCountedBlanksAreNot) {
    folder.write("a.txt", "a;20240101000000\nx\ny");
    // Holds a name with no file behind it, an empty line, a real entry and a line of blanks, all
    // ending in CR LF. Only the two names produce findings, so the blank lines are neither
    // reported nor counted as skipped.
    list("nada.txt\r\n\r\na.txt\r\n   \r\n");

    const VerifyResult result = verify();

    EXPECT_EQ(result.outcome, VerifyResult::Outcome::Completed);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.same, 1);
    ASSERT_EQ(report.findings.size(), 2u);
    EXPECT_EQ(report.findings[0].first, "nada.txt");
    EXPECT_EQ(report.findings[0].second.kind, VerifyKind::Skipped);
    EXPECT_FALSE(report.findings[0].second.reason.empty());
    EXPECT_EQ(report.findings[1].first, "a.txt");
}

TEST_F(VerificationTest, RunEndsWithoutComparingWhenNothingCanBeRead) {
    // The three flags say what is in place for the run; outcome is what must come of it.
    struct Case {
        const char* name;
        bool listFile;
        bool tables;
        bool database;
        VerifyResult::Outcome outcome;
    };
    // The order matters because folder and database are shared by the cases. "no list" must run
    // before a list file is written, and the tables dropped for the second case stay dropped,
    // which does not touch the third because it opens another path.
    for (const Case& c :
         {Case{"no list", false, true, true, VerifyResult::Outcome::ListMissing},
          Case{"no tables", true, false, true, VerifyResult::Outcome::InvalidDatabase},
          Case{"no database", true, true, false, VerifyResult::Outcome::NotConnected}}) {
        SCOPED_TRACE(c.name);
        // The report outlives each run, so older findings would spoil the check for none.
        report.findings.clear();
        if (c.listFile) {
            folder.write("a.txt", "a;20240101000000\nx\ny");
            list("a.txt");
        }
        if (!c.tables) {
            db.execute("DROP TABLE REPOSITORIO_DADOS");
            db.execute("DROP TABLE REPOSITORIO");
        }
        const VerifyResult result = verify(
            c.database ? db.connectionString() : (folder.path() / "nao-existe.fdb").string());
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_TRUE(report.findings.empty());
        // The client library's reason is kept where the database failed.
        EXPECT_EQ(result.cause.empty(), c.outcome == VerifyResult::Outcome::ListMissing)
            << result.cause;
        EXPECT_FALSE(result.mayPassWithTime);
    }
}

TEST_F(VerificationTest, StopBetweenEntriesOrInsideAFileEndsTheVerification) {
    folder.write("a.txt", "a;20240101000000\nx\ny");
    list("a.txt\na.txt");
    // The same file is listed twice. The hook says no before the first entry, when nothing is
    // recorded, and yes before the second, so exactly one comparison is made and its count is kept
    // in the stopped result.
    report.stopBefore = [&] { return report.findings.size() == 1; };
    VerifyResult result = verify();
    EXPECT_EQ(result.outcome, VerifyResult::Outcome::Stopped);
    EXPECT_EQ(result.same, 1);
    EXPECT_EQ(report.findings.size(), 1u);

    // A stop met once a file is open says nothing of that file.
    report.findings.clear();
    // Without a hook the report never asks for a stop, so the one below can come only from the
    // connection's watch.
    report.stopBefore = nullptr;
    // Takes the watch of the module's own connection, the one the verification works with; a
    // separate watch would not carry the stop to it.
    StopOnOpening files(dm.conexao.callWatch());
    // Built here instead of through verify(), because the test needs its own file system and looks
    // at the object after the run.
    Verification verification(dm, files, folder.withSeparator(), "APP\\");
    result = verification.execute("", db.connectionString(), report);
    EXPECT_EQ(result.outcome, VerifyResult::Outcome::Stopped);
    EXPECT_TRUE(report.findings.empty());
    // After the stop no entry or line remains as the current position, so nothing points at the
    // file that was open.
    EXPECT_EQ(verification.entry(), "");
    EXPECT_EQ(verification.line(), 0);
}

} // namespace
