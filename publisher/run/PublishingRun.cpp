#include "run/PublishingRun.h"

#include "platform/FileSystem.h"
#include "platform/System.h"
#include "run/Messages.h"
#include "run/Repository.h"
#include "run/UDM.h"
#include "text/LineReader.h"
#include "text/ListFile.h"
#include "text/TextRules.h"
#include "text/VersionStamp.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

namespace {

// Ignored by the data module (one transaction at a time); 50 is what callers have always passed.
constexpr std::uint32_t kTransactionId = 50;

// Replaces every occurrence of `from`, scanning once from the left, without
// rescanning what was put in.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t hit = text.find(from); hit != std::string_view::npos;
         hit = text.find(from, start)) {
        result.append(text.substr(start, hit - start));
        result.append(to);
        start = hit + from.size();
    }
    result.append(text.substr(start));
    return result;
}

} // namespace

std::string buildDatabaseName(std::string_view server, std::string_view databasePath) {
    std::string path = replaceAll(databasePath, "//", "/");
    path = replaceAll(path, "\\\\", "\\");
    std::string name = replaceAll(std::string(server) + ":" + path, "::", ":");
    name = replaceAll(name, "//", "");
    // Without a server the path is opened directly (by the embedded engine
    // when no server holds the file); a leading ':' would make it unopenable.
    if (server.empty() && !name.empty() && name.front() == ':') {
        name.erase(0, 1);
    }
    return name;
}

PublishingRun::PublishingRun(TDM& dm, PublishingView& view, platform::FileSystem& files,
                             std::string programFolder, std::string repositoryFolder,
                             std::string server, std::string databasePath)
    : dm_(dm), view_(view), files_(files), programFolder_(std::move(programFolder)),
      repositoryFolder_(std::move(repositoryFolder)), server_(std::move(server)),
      databasePath_(std::move(databasePath)), repository_(dm) {}

// The transaction of one written file: rolled back when the file is left
// without a commit, whichever way. A dry run writes nothing and reads inside
// its one read-only transaction, so there the guard does nothing at all.
class PublishingRun::FileTransaction {
public:
    explicit FileTransaction(PublishingRun& run) : run_(run) {}
    FileTransaction(const FileTransaction&) = delete;
    FileTransaction& operator=(const FileTransaction&) = delete;
    ~FileTransaction() { discard(); }

    // False when another publisher held the repository tables past the lock
    // time-out; nothing was started then.
    bool begin() {
        if (run_.dryRun_) {
            return true;
        }
        const std::int32_t started = run_.dm_.IniciaTransacao(kTransactionId);
        open_ = started == kStatusOk;
        run_.throwIfCancelled();
        if (started != kStatusOk && run_.dm_.lastFailureWasLockTimeout) {
            return false;
        }
        checkStatus(started);
        return true;
    }

    // A failed rollback or commit escapes; the run's failure handling then
    // discards the transaction after reporting the failure.
    void rollBack() {
        if (open_) {
            open_ = false;
            checkStatus(run_.dm_.DesfazTransacao(kTransactionId));
        }
    }
    // False when the connection was lost before the commit's answer came:
    // the server may have committed or not.
    bool commit() {
        if (!open_) {
            return true;
        }
        open_ = false;
        const std::int32_t status = run_.dm_.ConfirmaTransacao(kTransactionId);
        if (status != kStatusOk && run_.dm_.lastFailureLostConnection) {
            return false;
        }
        checkStatus(status);
        return true;
    }
    // Rolls back without raising: for a file that is being left on a failure.
    void discard() {
        if (open_) {
            open_ = false;
            run_.rollBackOpenTransaction();
        }
    }

private:
    PublishingRun& run_;
    bool open_ = false;
};

RunResult PublishingRun::execute() {
    view_.runStarted();
    RunResult result;
    storedHeaders_.reset();
    try {
        connectAndPublish(result);
    } catch (...) {
        endFailedRun(result);
        return result;
    }
    if (dryRun_) {
        rollBackOpenTransaction();
    }
    endRun();
    return result;
}

void PublishingRun::connectAndPublish(RunResult& result) {
    std::string connectFailure;
    if (!connect(connectFailure)) {
        if (dm_.conexao.callWatch().cause() == db::CancelCause::Stop) {
            result.outcome = RunResult::Outcome::Cancelled;
            return;
        }
        view_.message("",
                      messages::kConnectFailedHead + databasePath_ + messages::kConnectFailedTail,
                      connectFailure);
        result.outcome = RunResult::Outcome::NotConnected;
        result.mayPassWithTime = connectMayPass_;
        return;
    }
    if (dryRun_) {
        dm_.conexao.startTransaction(db::Connection::Access::ReadOnly);
    }
    view_.logCleared();
    view_.pageShown(messages::kPageProgresso);
    const std::string listPath =
        listFile_.empty() ? programFolder_ + messages::kListFileName : listFile_;
    if (!files_.fileExists(listPath)) {
        result.outcome = RunResult::Outcome::ListMissing;
        return;
    }
    publishEntries(text::splitListEntries(files_.readWholeFile(listPath)), result);
    if (result.outcome == RunResult::Outcome::Completed) {
        view_.listFinished();
    }
}

void PublishingRun::publishEntries(const std::vector<std::string>& entries, RunResult& result) {
    view_.progressMaximum(static_cast<int>(entries.size()));
    result.outcome = RunResult::Outcome::Completed;
    for (const auto& entry : entries) {
        view_.processEvents();
        if (view_.closingConfirmed()) {
            result.outcome = RunResult::Outcome::Cancelled;
            return;
        }
        switch (publishEntry(entry, result)) {
        case FileStep::Next:
            break;
        case FileStep::StopRun:
            result.outcome = RunResult::Outcome::InvalidDatabase;
            return;
        case FileStep::RepositoryBusy:
            result.outcome = RunResult::Outcome::RepositoryBusy;
            result.mayPassWithTime = true;
            return;
        case FileStep::CommitUnknown:
            // A stop that cut the commit short still ends the run as a stop.
            result.outcome = dm_.conexao.callWatch().cause() == db::CancelCause::Stop
                                 ? RunResult::Outcome::Cancelled
                                 : RunResult::Outcome::CommitUnknown;
            result.mayPassWithTime = true;
            return;
        }
    }
}

PublishingRun::FileStep PublishingRun::publishEntry(const std::string& entry, RunResult& result) {
    const std::string trimmed = text::trim(entry);
    const std::string path = programFolder_ + trimmed;
    if (!files_.fileExists(path)) {
        // A blank line names nothing; it is not reported.
        if (!trimmed.empty()) {
            ++result.skipped;
            view_.entrySkipped(trimmed, files_.whyNotAFile(path));
        }
        return FileStep::Next;
    }
    currentEntry_ = trimmed;
    currentLine_ = 0;
    writtenLines_.reset();
    const RunResult before = result;
    const FileStep step = publishFile(path, result);
    if (!dryRun_) {
        view_.entryFinished(trimmed, outcomeOf(before, result));
    }
    currentEntry_.clear();
    return step;
}

// The counter that the file moved tells what became of it; a file that
// moved none is not claimed published.
EntryOutcome PublishingRun::outcomeOf(const RunResult& before, const RunResult& after) const {
    EntryOutcome outcome;
    if (after.unknown > before.unknown) {
        outcome.kind = EntryOutcome::Kind::Unknown;
    } else if (after.published > before.published) {
        outcome.kind = EntryOutcome::Kind::Published;
    } else if (after.unchanged > before.unchanged) {
        outcome.kind = EntryOutcome::Kind::Unchanged;
    } else {
        outcome.kind = EntryOutcome::Kind::Failed;
    }
    if (outcome.kind != EntryOutcome::Kind::Failed && writtenLines_) {
        outcome.linesKnown = true;
        outcome.added = writtenLines_->insertions;
        outcome.changed = writtenLines_->modifications;
        outcome.removed = writtenLines_->deletions;
    }
    return outcome;
}

void PublishingRun::endRun() {
    view_.runEnded();
}

void PublishingRun::endFailedRun(RunResult& result) {
    // A call cancelled because the program is to stop ends the run as a
    // confirmed cancel does; the file under way is rolled back whole.
    const auto cancelled = dm_.conexao.callWatch().cause();
    if (cancelled == db::CancelCause::Stop) {
        rollBackOpenTransaction();
        currentEntry_.clear();
        result.outcome = RunResult::Outcome::Cancelled;
        endRun();
        return;
    }
    reportFailure(result);
    rollBackOpenTransaction();
    endRun();
    if (cancelled) {
        throw db::Error(dm_.conexao.callWatch().describe(*cancelled));
    }
    throw;
}

bool PublishingRun::connect(std::string& failure) {
    const std::string name = buildDatabaseName(server_, databasePath_);
    dm_.conexao.close();
    connectMayPass_ = false;
    dm_.conexao.params()["DataBase"] = name;
    dm_.conexao.params()["User_Name"] = dm_.Usuario;
    dm_.conexao.params()["Password"] = dm_.Senha;
    try {
        dm_.conexao.open();
    } catch (const std::exception& error) {
        // The window shows only the connection message; a console adds this.
        failure = error.what();
        connectMayPass_ = dm_.mayPassWithTime(error);
    }
    return dm_.conexao.connected();
}

// Called while the failure is being handled.
void PublishingRun::reportFailure(RunResult soFar) {
    RunFailure failure;
    failure.entry = currentEntry_;
    failure.line = currentLine_;
    try {
        throw;
    } catch (const db::StatusError& error) {
        failure.cause = dm_.lastFailure;
        failure.mayPassWithTime = dm_.mayPassWithTime(error);
    } catch (const std::exception& error) {
        failure.mayPassWithTime = dm_.mayPassWithTime(error);
    } catch (...) {
        // The failure's own text says what happened.
    }
    if (!currentEntry_.empty()) {
        ++soFar.failed;
    }
    failure.soFar = soFar;
    view_.failed(failure);
}

PublishingRun::FileStep PublishingRun::publishFile(const std::string& path, RunResult& result) {
    const auto source = files_.openForReading(path);
    text::LineReader reader(*source);
    currentLine_ = 1;
    const std::string header = reader.atEnd() ? std::string() : reader.readLine();
    const std::string stamp = text::trim(text::ExtraiCampo(header, ";", 1));
    const std::string name = text::ExtraiCampo(header, ";", 0);

    view_.lineLogged(text::trim(name));
    view_.progressAdvanced();
    view_.processEvents();

    FileTransaction transaction(*this);
    const std::string key = text::upperAscii(repositoryFolder_ + name);
    if (const std::string why = repository_sql::whyKeyCannotBeLookedUp(key); !why.empty()) {
        return refuse(transaction, result, messages::kHeaderRefused + name, why);
    }
    // The stored headers, read once at the run's first file, tell an
    // unchanged file without a query of its own. A file stored or replaced
    // since then can only look older here than it is stored, never newer, and
    // a file that looks older is decided again inside its transaction.
    if (!storedHeaders_ && !readStoredHeaders(result)) {
        return FileStep::StopRun;
    }
    const auto stored = storedHeaders_->find(key);
    if (stored && !text::isNewerVersion(stamp, stored->stamp)) {
        countUnchanged(result);
        return FileStep::Next;
    }

    // Another publisher may have stored this file or taken the next
    // identifier since the headers were read: the decision is taken inside
    // the file's transaction, which waits for any other publisher's to end.
    if (!transaction.begin()) {
        // Nothing of the file was written; the next files would wait as long.
        ++result.failed;
        view_.message(currentEntry_, messages::kRepositoryBusy + name, dm_.lastFailure);
        return FileStep::RepositoryBusy;
    }
    try {
        repository_.lookUpHeader(key);
    } catch (const std::exception& error) {
        throwIfCancelled();
        transaction.discard();
        ++result.failed;
        result.mayPassWithTime = dm_.mayPassWithTime(error);
        return stopOnInvalidDatabase(error);
    }
    const auto target = fileToWrite(name, stamp, transaction, result);
    if (!target) {
        return FileStep::Next;
    }
    // Converted only once the stored version is known to be older, so that a
    // malformed stamp of a file that is not written stops nothing.
    const text::DateTime version = text::parseVersionStamp(stamp, platform::localeSeparators());
    if (!writeHeader(*target, key, name, version, transaction, result)) {
        return FileStep::Next;
    }
    if (!dryRun_ && repository_.contentIndexed() == false) {
        result.contentUnindexed = true;
    }
    switch (rewriteContent(reader, name, target->id, target->isNew, transaction, result)) {
    case Written::Committed:
        // Further copies of this entry in the list are then told unchanged
        // without a transaction of their own.
        storedHeaders_->wrote(key, {target->id, text::formatVersionStamp(version)});
        break;
    case Written::NotCommitted:
        break;
    case Written::CommitUnknown:
        return FileStep::CommitUnknown;
    }
    return FileStep::Next;
}

std::optional<PublishingRun::FileToWrite> PublishingRun::fileToWrite(const std::string& name,
                                                                     const std::string& stamp,
                                                                     FileTransaction& transaction,
                                                                     RunResult& result) {
    auto& rows = dm_.cdsDados;
    if (rows.eof()) {
        const std::int32_t largest = repository_.largestIdentifier();
        if (largest == std::numeric_limits<std::int32_t>::max()) {
            refuse(transaction, result,
                   messages::kNoIdentifierHead + name + messages::kNoIdentifierTail, "");
            return std::nullopt;
        }
        return FileToWrite{largest + 1, true};
    }
    if (!storedIsOlder(stamp)) {
        transaction.rollBack();
        countUnchanged(result);
        return std::nullopt;
    }
    return FileToWrite{rows.fieldByName("ID").asInteger(), false};
}

bool PublishingRun::writeHeader(const FileToWrite& target, const std::string& key,
                                const std::string& name, const text::DateTime& version,
                                FileTransaction& transaction, RunResult& result) {
    auto& rows = dm_.cdsDados;
    if (target.isNew) {
        rows.append();
        rows.fieldByName("ID").setInteger(target.id);
        rows.fieldByName("ARQUIVO").setString(key);
    } else {
        rows.edit();
    }
    rows.fieldByName("DATA_HORA").setDateTime(version);
    try {
        rows.post();
    } catch (const std::exception& error) {
        refuse(transaction, result, messages::kHeaderRefused + name, error.what());
        return false;
    }
    currentLine_ = 0;
    if (!dryRun_ && rows.applyUpdates(0) != 0) {
        // The header row is the header line's.
        currentLine_ = 1;
        throwIfCancelled();
        refuse(transaction, result, messages::kHeaderApplyFailed + name, rows.applyFailure());
        return false;
    }
    return true;
}

bool PublishingRun::readStoredHeaders(RunResult& result) {
    try {
        storedHeaders_ = repository_.readStoredHeaders(text::upperAscii(repositoryFolder_));
        return true;
    } catch (const std::exception& error) {
        throwIfCancelled();
        ++result.failed;
        result.mayPassWithTime = dm_.mayPassWithTime(error);
        stopOnInvalidDatabase(error);
        return false;
    }
}

PublishingRun::FileStep PublishingRun::refuse(FileTransaction& transaction, RunResult& result,
                                              const std::string& message, const std::string& why) {
    transaction.rollBack();
    ++result.failed;
    refuseFile(message, why);
    return FileStep::Next;
}

PublishingRun::FileStep PublishingRun::stopOnInvalidDatabase(const std::exception& error) {
    view_.pageShown(messages::kPagePrincipal);
    view_.message(currentEntry_, messages::kInvalidDatabase, error.what());
    return FileStep::StopRun;
}

void PublishingRun::refuseFile(const std::string& message, const std::string& reason) {
    // A finding always says why; a refusal without a reason of its own is
    // said by its message.
    const std::string& why = dryRun_ && reason.empty() ? message : reason;
    if (dryRun_) {
        view_.dryRunFinding(currentEntry_, {DryRunFinding::Kind::Refused, 0, 0, 0, why});
    } else {
        view_.message(currentEntry_, message, why);
    }
}

void PublishingRun::throwIfCancelled() {
    dm_.conexao.callWatch().check();
}

void PublishingRun::countUnchanged(RunResult& result) {
    ++result.unchanged;
    if (dryRun_) {
        view_.dryRunFinding(currentEntry_, {DryRunFinding::Kind::Unchanged, 0, 0, 0, ""});
    }
}

bool PublishingRun::storedIsOlder(const std::string& stamp) {
    const std::string stored =
        text::formatVersionStamp(dm_.cdsDados.fieldByName("DATA_HORA").asDateTime());
    return text::isNewerVersion(stamp, stored);
}

int PublishingRun::lineOfUnappliedRow(int lastLine) const {
    const auto& rows = dm_.cdsDados;
    // A row past the file's end is deleted; its line is the one after the last.
    if (rows.unappliedWasDeletion()) {
        return lastLine + 1;
    }
    const db::Value sequence = rows.unappliedValue("SEQUENCIA");
    // Content line k is the file's line k + 1.
    return sequence.kind() == db::Value::Kind::Integer ? static_cast<int>(sequence.integer()) + 1
                                                       : 0;
}

PublishingRun::Written PublishingRun::rewriteContent(text::LineReader& reader,
                                                     const std::string& name, int fileId,
                                                     bool isNew, FileTransaction& transaction,
                                                     RunResult& result) {
    auto& rows = dm_.cdsDados;
    // A dry run counts each window's changes where a real run applies them.
    db::RowSet::ChangeCounts changes;
    int lineNumber = 1;
    const auto finishWindow = [&] {
        changes += rows.pendingChanges();
        view_.linesRead(lineNumber - 1);
        if (dryRun_) {
            return true;
        }
        if (rows.applyUpdates(0) == 0) {
            return true;
        }
        // A failure that ends the run names the line whose row was under way.
        currentLine_ = lineOfUnappliedRow(lineNumber);
        return false;
    };
    // The stored rows are first read for the first content line.
    currentLine_ = 2;
    const bool windowsApplied = repository_.contentWindows().rewriteContent(
        fileId,
        [&](std::string& line) {
            // A stop ends the file also while it is read and its rows are
            // built, not only while the server is asked.
            throwIfCancelled();
            if (reader.atEnd()) {
                return false;
            }
            currentLine_ = ++lineNumber;
            reader.readLine(line);
            return true;
        },
        [&](const std::string& why) { refuseFile(messages::kContentRefused, why); }, finishWindow);
    currentLine_ = 0;

    if (dryRun_) {
        finishWindow();
        view_.dryRunFinding(currentEntry_,
                            {isNew ? DryRunFinding::Kind::New : DryRunFinding::Kind::Changed,
                             changes.insertions, changes.modifications, changes.deletions, ""});
        rows.close();
        ++result.published;
        return Written::NotCommitted;
    }

    if (!windowsApplied || !finishWindow()) {
        throwIfCancelled();
        refuse(transaction, result, messages::kContentApplyFailed, rows.applyFailure());
        return Written::NotCommitted;
    }
    writtenLines_ = changes;
    if (!transaction.commit()) {
        ++result.unknown;
        // A connection closed for a call that was cancelled is said as such.
        const auto cancelled = dm_.conexao.callWatch().cause();
        view_.message(currentEntry_,
                      messages::kCommitUnknownHead + name + messages::kCommitUnknownTail,
                      cancelled ? dm_.conexao.callWatch().describe(*cancelled) : dm_.lastFailure);
        // Nothing more can be sent on a lost attachment; closing it never commits.
        dm_.conexao.close();
        return Written::CommitUnknown;
    }
    ++result.published;
    return Written::Committed;
}

void PublishingRun::rollBackOpenTransaction() {
    if (dm_.conexao.activeTransactions() == 0) {
        return;
    }
    // Nothing of the failed file may stay locked or pending; if even the
    // rollback fails, detaching discards the transaction.
    if (dm_.DesfazTransacao(kTransactionId) != kStatusOk) {
        dm_.conexao.close();
    }
}
