#pragma once

#include "db/RowSet.h"
#include "run/PublishingView.h"
#include "run/Repository.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class PublishedFile;
class TDM;
namespace platform {
class FileSystem;
}
namespace text {
struct DateTime;
}

// Publishes every file of the list file into the repository tables, one
// transaction per written file, in the database that the server and path
// given at creation name. A failure it does not handle itself is
// thrown after the run has cleaned up (no transaction is left open, the
// view has been told that the run ended).
class PublishingRun {
public:
    PublishingRun(TDM& dm, PublishingView& view, platform::FileSystem& files,
                  std::string programFolder, std::string repositoryFolder, std::string server,
                  std::string databasePath);

    // A dry run reads and compares as a real run does, inside one read-only
    // transaction, and reports what a real run would do instead of writing.
    void setDryRun(bool dryRun) { dryRun_ = dryRun; }
    // Reads the list from `path` instead of the program folder's list file;
    // the entries stay relative to the program folder.
    void setListFile(std::string path) { listFile_ = std::move(path); }

    RunResult execute();

private:
    enum class FileStep { Next, StopRun, RepositoryBusy, CommitUnknown };
    enum class Written { Committed, NotCommitted, CommitUnknown };
    class FileTransaction;
    class WritingTransaction;
    class DryRunTransaction;

    void connectAndPublish(RunResult& result);
    void publishEntries(const std::vector<std::string>& entries, RunResult& result);
    FileStep publishEntry(const std::string& entry, RunResult& result);
    // The transaction of the next file: written, or in a dry run only compared.
    std::unique_ptr<FileTransaction> fileTransaction();
    // Enables "Atualizar" again and sets PodeFechar, whichever way the run ends.
    void endRun();
    // Called while a failure that escaped the run is being handled: returns
    // when the program is stopping, rethrows otherwise.
    void endFailedRun(RunResult& result);
    // Opens the connection; on failure `failure` holds the client library's reason.
    bool connect(std::string& failure);
    void reportFailure(RunResult soFar);
    FileStep publishFile(const std::string& path, FileTransaction& transaction, RunResult& result);
    // The file that the stored headers do not tell unchanged, decided and
    // written inside its transaction.
    // `stored`: the file's header as the stored headers hold it, if they do.
    FileStep writeFile(PublishedFile& file, const std::optional<StoredHeaders::Header>& stored,
                       FileTransaction& transaction, RunResult& result);
    struct FileToWrite {
        std::int32_t id = 0;
        bool isNew = false;
        // No content row is stored under the identifier, so none is read.
        bool noContentStored = false;
    };
    // The stored header updated without a look-up, when it is still as the
    // stored headers hold it: its target, with `version` set. None, with
    // nothing written, when it is not or cannot be told so in one request;
    // the file is then decided on a look-up.
    std::optional<FileToWrite> updateUnchangedHeader(const PublishedFile& file,
                                                     const StoredHeaders::Header& stored,
                                                     std::optional<text::DateTime>& version);
    // Looks the header up, decides, and writes it; none when the file is not
    // written, which has been handled.
    std::optional<FileToWrite> decideAndWriteHeader(PublishedFile& file, bool wasStored,
                                                    std::optional<text::DateTime>& version,
                                                    FileTransaction& transaction, RunResult& result,
                                                    FileStep& step);
    // Decides on the header row found for the file inside its transaction:
    // none when the file is not written (unchanged, or refused and said so).
    // `largest`: the largest identifier, when the look-up brought it.
    std::optional<FileToWrite> fileToWrite(const PublishedFile& file,
                                           const std::optional<Repository::Largest>& largest,
                                           FileTransaction& transaction, RunResult& result);
    // Stores the header row with the file's version; false when it was
    // refused, which has been said.
    bool writeHeader(const FileToWrite& target, const PublishedFile& file,
                     const text::DateTime& version, FileTransaction& transaction,
                     RunResult& result);
    // False when the repository tables cannot be used; that has been shown.
    bool readStoredHeaders(FileTransaction& transaction, RunResult& result);
    // The repository tables cannot be used: unless the failure was a
    // cancelled call, the file fails, that is shown, and the run stops.
    FileStep stopOnUnusableTables(const std::exception& error, FileTransaction& transaction,
                                  RunResult& result);
    // Refuses the current file: rolls back what was sent of it, counts it
    // failed and says why; the run goes on with the next file.
    FileStep refuse(FileTransaction& transaction, RunResult& result, const std::string& message,
                    const std::string& why);
    // The same for rows that the server did not take; a call cancelled from
    // outside, or a stop requested, leaves the file instead.
    FileStep refuseUnapplied(FileTransaction& transaction, RunResult& result,
                             const std::string& message);
    void countUnchanged(FileTransaction& transaction, RunResult& result);
    EntryOutcome outcomeOf(const RunResult& before, const RunResult& after) const;
    // Whether the stored version in the current header row is older than the
    // file's time stamp.
    bool storedIsOlder(const std::string& stamp);
    Written rewriteContent(PublishedFile& file, const FileToWrite& target,
                           FileTransaction& transaction, RunResult& result);
    // The file's line whose row the last failed apply of cdsDados was sending
    // or refused; `lastLine` is the file's last line read.
    int lineOfUnappliedRow(int lastLine) const;
    void rollBackOpenTransaction();

    TDM& dm_;
    PublishingView& view_;
    platform::FileSystem& files_;
    std::string programFolder_;
    std::string repositoryFolder_;
    std::string server_;
    std::string databasePath_;
    bool dryRun_ = false;
    std::string listFile_;
    Repository repository_;
    // Read at the run's first file.
    std::optional<StoredHeaders> storedHeaders_;
    // Where the run stands, for the report of a failure that escapes it.
    std::string currentEntry_;
    int currentLine_ = 0;
    // The content changes of the file under way once they were all sent.
    std::optional<db::RowSet::ChangeCounts> writtenLines_;
    // Whether the last connection failed for a reason that may pass with time.
    bool connectMayPass_ = false;
};
