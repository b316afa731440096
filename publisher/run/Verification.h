#pragma once

#include "run/Repository.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

class TDM;
namespace platform {
class FileSystem;
}

// What comparing one list entry's file with the repository found.
struct VerifyFinding {
    enum class Kind { Same, StampDiffers, LineDiffers, Missing, Skipped, Refused };
    Kind kind = Kind::Same;
    std::string storedStamp; // StampDiffers: both stamps as yyyymmddhhnnss
    std::string fileStamp;
    int line = 0;       // LineDiffers: the file's line, the header being line 1
    std::string reason; // Skipped: why the entry names no file; Refused: why a run refuses it
};

struct VerifyResult {
    enum class Outcome {
        Completed,       // every entry was compared
        NotConnected,    // the database could not be opened
        ListMissing,     // no list file beside the program
        InvalidDatabase, // the repository tables could not be read
        Stopped,         // a stop was requested: between two entries, or inside a file
    };
    Outcome outcome = Outcome::Completed;
    int same = 0;
    int differing = 0; // a stamp or a content line differs
    int missing = 0;   // no header row under the file's key
    int skipped = 0;   // entries that name no file
    int refused = 0;   // files that a run refuses before it looks them up
    std::string cause; // NotConnected, InvalidDatabase: the client library's reason
    // NotConnected, InvalidDatabase: for a reason that may pass with time
    // (see TDM::mayPassWithTime), such as a connection lost.
    bool mayPassWithTime = false;
};

// Where the findings go, and whether to go on.
class VerificationReport {
public:
    virtual ~VerificationReport() = default;
    virtual void finding(const std::string& entry, const VerifyFinding& finding) = 0;
    // Asked before each entry; true ends the verification there.
    virtual bool stopRequested() = 0;
};

// Compares every file of the list file with what the repository holds for
// it: the header's stamp and then every content line, whatever the stamps
// say, each file read as a publishing run reads it and its rows a window at
// a time. Everything happens inside one read-only transaction. A failure it
// does not handle (a file that cannot be read, a lost connection) is thrown
// after that transaction has ended; entry() and line() then say where.
class Verification {
public:
    Verification(TDM& dm, platform::FileSystem& files, std::string programFolder,
                 std::string repositoryFolder);

    // As PublishingRun::setListFile.
    void setListFile(std::string path) { listFile_ = std::move(path); }

    VerifyResult execute(std::string_view server, std::string_view databasePath,
                         VerificationReport& report);

    const std::string& entry() const { return currentEntry_; }
    int line() const { return currentLine_; }

private:
    void verifyEntries(VerifyResult& result, VerificationReport& report);
    // Empty when the repository's header rows cannot be read; the result's
    // cause then holds why.
    std::optional<VerifyFinding> compareFile(const std::string& path, VerifyResult& result);

    TDM& dm_;
    platform::FileSystem& files_;
    std::string programFolder_;
    std::string repositoryFolder_;
    std::string listFile_;
    Repository repository_;
    std::optional<StoredHeaders> storedHeaders_;
    std::string currentEntry_;
    int currentLine_ = 0;
};
