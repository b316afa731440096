#pragma once

#include "CliFolder.h"
#include "TestDatabase.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace faulttest {

// A list of large published files in a paldrin-cli folder, written again
// for every version: each version has its own time stamp, its own line count
// (so republishing both extends and cuts files) and new text on every tenth
// line, spread over the whole file, so that any mix of two versions is told
// apart from both.
class VersionedFiles {
public:
    VersionedFiles(clitest::CliFolder& folder, int files, int baseLines);

    void write(int version) const;
    int files() const { return files_; }
    std::string key(int file) const;
    int lineCount(int file, int version) const;
    std::string line(int file, int version, int number) const;

    // What the repository holds of a file: kAbsent, the version whose header
    // and content it holds entirely, or kTorn (reported as a test failure)
    // when header and content are not one whole version.
    static constexpr int kAbsent = -1;
    static constexpr int kTorn = -2;
    int storedVersion(testsupport::TestDatabase& db, int file) const;

private:
    std::string name(int file) const;

    clitest::CliFolder& folder_;
    int files_;
    int baseLines_;
};

// Waits until the server has ended the attachment of a killed process, and
// with it that process's transaction: a commit it had asked for just before
// it died is finished by then, and nothing changes under the checks.
void waitUntilDetached(testsupport::TestDatabase& db, pid_t pid);

// True when `text` gives the client library's reason for one of the failures
// that end an attachment (db::attachmentEndingCodes()): whichever of them the
// client meets first when the server drops the attachment under it.
bool namesALostAttachment(const std::string& text);

// The offset of the descriptor that process `pid` holds open on `file`; -1
// while it holds none. A file that a run holds open is the one under way.
long long readOffset(pid_t pid, const std::filesystem::path& file);

// The version time stamp of a version: one second per version.
std::string versionStamp(int version);

// The seven arguments of a paldrin-cli start that publishes into `db`.
std::vector<std::string> launchArgumentsFor(const testsupport::TestDatabase& db);

} // namespace faulttest
