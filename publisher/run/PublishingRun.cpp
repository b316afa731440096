#include "run/PublishingRun.h"

#include "platform/FileSystem.h"
#include "platform/System.h"
#include "run/Messages.h"
#include "run/PublishedFile.h"
#include "run/Repository.h"
#include "run/UDM.h"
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

} // namespace

PublishingRun::PublishingRun(TDM& dm, PublishingView& view, platform::FileSystem& files,
                             std::string programFolder, std::string repositoryFolder,
                             std::string server, std::string databasePath)
    : dm_(dm), view_(view), files_(files), programFolder_(std::move(programFolder)),
      repositoryFolder_(std::move(repositoryFolder)), server_(std::move(server)),
      databasePath_(std::move(databasePath)), repository_(dm) {}

// What one file does with the database, by the kind of run: a real run
// writes the file in a transaction of its own; a dry run writes nothing,
// reads inside the run's one read-only transaction and says what a real run
// would do. Either way nothing of the file stays pending once it is left.
class PublishingRun::FileTransaction {
public:
    explicit FileTransaction(PublishingRun& run) : run_(run) {}
    FileTransaction(const FileTransaction&) = delete;
    FileTransaction& operator=(const FileTransaction&) = delete;
    virtual ~FileTransaction() = default;

    // False when another publisher held the repository tables past the lock
    // time-out; nothing was started then.
    virtual bool begin() = 0;
    // Sends the changes pending in `rows`; false when the server refused one.
    virtual bool apply(db::RowSet& rows) = 0;
    // A failed rollback escapes; the run's failure handling then discards
    // the transaction after reporting the failure.
    virtual void rollBack() = 0;
    // Rolls back without raising: for a file that is being left on a failure.
    virtual void discard() = 0;
    // Every row of the file was made and sent: commits them, or says what a
    // real run would write.
    virtual Written finish(const PublishedFile& file, bool isNew,
                           const db::RowSet::ChangeCounts& changes, RunResult& result) = 0;
    // Says why the file is refused: a message, or a dry run's finding.
    virtual void refused(const std::string& message, const std::string& reason) = 0;
    virtual void unchanged() {}
    // The file's content rows are about to be written.
    virtual void writingContent(RunResult& /*result*/) {}
    // The next apply's insertions go with the apply after it, in one request
    // where they fit (see db::Provider::holdNextApply).
    virtual void holdNextApply() {}
    // Sends what is still held; false, with the server's reason, when it was
    // refused.
    virtual bool sendHeld(std::string& /*why*/) { return true; }
    virtual void finished(const EntryOutcome& /*outcome*/) {}

protected:
    PublishingRun& run_;
};

// Rolled back when the file is left without a commit, whichever way.
class PublishingRun::WritingTransaction final : public FileTransaction {
public:
    using FileTransaction::FileTransaction;
    ~WritingTransaction() override { discard(); }

    bool begin() override {
        TDM& dm = run_.dm_;
        // Nothing held for an earlier file is ever sent with this one.
        dm.dspDados.dropHeld();
        const std::int32_t started = dm.IniciaTransacao(kTransactionId);
        open_ = started == kStatusOk;
        // The wait for another publisher's transaction is where a stop is met.
        dm.conexao.callWatch().check();
        if (started != kStatusOk && dm.lastFailureWasLockTimeout) {
            return false;
        }
        checkStatus(started);
        return true;
    }
    bool apply(db::RowSet& rows) override { return rows.applyUpdates(0) == 0; }
    void holdNextApply() override { run_.dm_.dspDados.holdNextApply(); }
    bool sendHeld(std::string& why) override {
        const db::ApplyResult sent = run_.dm_.dspDados.sendHeld(0);
        why = sent.reason;
        return sent.failed == 0;
    }
    void rollBack() override {
        run_.dm_.dspDados.dropHeld();
        if (open_) {
            open_ = false;
            checkStatus(run_.dm_.DesfazTransacao(kTransactionId));
        }
    }
    void discard() override {
        run_.dm_.dspDados.dropHeld();
        if (open_) {
            open_ = false;
            run_.rollBackOpenTransaction();
        }
    }
    Written finish(const PublishedFile& file, bool, const db::RowSet::ChangeCounts& changes,
                   RunResult& result) override;
    void refused(const std::string& message, const std::string& reason) override {
        run_.view_.message(run_.currentEntry_, message, reason);
    }
    void writingContent(RunResult& result) override {
        if (run_.repository_.contentIndexed() == false) {
            result.contentUnindexed = true;
        }
    }
    void finished(const EntryOutcome& outcome) override {
        run_.view_.entryFinished(run_.currentEntry_, outcome);
    }

private:
    // False when the connection was lost before the commit's answer came:
    // the server may have committed or not.
    bool commit() {
        if (!open_) {
            return true;
        }
        open_ = false;
        TDM& dm = run_.dm_;
        const std::int32_t status = dm.ConfirmaTransacao(kTransactionId);
        if (status != kStatusOk && dm.lastFailureLostConnection) {
            return false;
        }
        checkStatus(status);
        return true;
    }

    bool open_ = false;
};

PublishingRun::Written PublishingRun::WritingTransaction::finish(
    const PublishedFile& file, bool, const db::RowSet::ChangeCounts& changes, RunResult& result) {
    run_.writtenLines_ = changes;
    if (!commit()) {
        ++result.unknown;
        TDM& dm = run_.dm_;
        // A connection closed for a call that was cancelled is said as such.
        const auto cancelled = dm.conexao.callWatch().cause();
        run_.view_.message(
            run_.currentEntry_,
            messages::kCommitUnknownHead + file.name() + messages::kCommitUnknownTail,
            cancelled ? dm.conexao.callWatch().describe(*cancelled) : dm.lastFailure);
        // Nothing more can be sent on a lost attachment; closing it never commits.
        dm.conexao.close();
        return Written::CommitUnknown;
    }
    ++result.published;
    return Written::Committed;
}

// The run's read-only transaction holds every read; the changes are only counted.
class PublishingRun::DryRunTransaction final : public FileTransaction {
public:
    using FileTransaction::FileTransaction;

    bool begin() override { return true; }
    bool apply(db::RowSet&) override { return true; }
    void rollBack() override {}
    void discard() override {}
    Written finish(const PublishedFile&, bool isNew, const db::RowSet::ChangeCounts& changes,
                   RunResult& result) override {
        finding({isNew ? DryRunFinding::Kind::New : DryRunFinding::Kind::Changed,
                 changes.insertions, changes.modifications, changes.deletions, ""});
        run_.dm_.cdsDados.close();
        ++result.published;
        return Written::NotCommitted;
    }
    // A finding always says why; a refusal without a reason of its own is
    // said by its message.
    void refused(const std::string& message, const std::string& reason) override {
        finding({DryRunFinding::Kind::Refused, 0, 0, 0, reason.empty() ? message : reason});
    }
    void unchanged() override { finding({DryRunFinding::Kind::Unchanged, 0, 0, 0, ""}); }

private:
    void finding(const DryRunFinding& found) {
        run_.view_.dryRunFinding(run_.currentEntry_, found);
    }
};

std::unique_ptr<PublishingRun::FileTransaction> PublishingRun::fileTransaction() {
    if (dryRun_) {
        return std::make_unique<DryRunTransaction>(*this);
    }
    return std::make_unique<WritingTransaction>(*this);
}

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
    // Ends a dry run's read-only transaction; a real run has none open here.
    rollBackOpenTransaction();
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
    view_.connected();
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
    const auto path = namedFile(files_, programFolder_, trimmed, [&](const std::string& why) {
        ++result.skipped;
        view_.entrySkipped(trimmed, why);
    });
    if (!path) {
        return FileStep::Next;
    }
    currentEntry_ = trimmed;
    currentLine_ = 0;
    writtenLines_.reset();
    const RunResult before = result;
    const auto transaction = fileTransaction();
    const FileStep step = publishFile(*path, *transaction, result);
    transaction->finished(outcomeOf(before, result));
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
    connectMayPass_ = false;
    try {
        dm_.connect(buildDatabaseName(server_, databasePath_));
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

PublishingRun::FileStep PublishingRun::publishFile(const std::string& path,
                                                   FileTransaction& transaction,
                                                   RunResult& result) {
    PublishedFile file(files_, path, repositoryFolder_, currentLine_);
    const std::string& name = file.name();

    view_.lineLogged(text::trim(name));
    view_.progressAdvanced();
    view_.processEvents();

    if (const std::string why = file.whyKeyRefused(); !why.empty()) {
        return refuse(transaction, result, messages::kHeaderRefused + name, why);
    }
    // The stored headers, read once at the run's first file, tell an
    // unchanged file without a query of its own. A file stored or replaced
    // since then can only look older here than it is stored, never newer, and
    // a file that looks older is decided again inside its transaction.
    if (!storedHeaders_ && !readStoredHeaders(transaction, result)) {
        return FileStep::StopRun;
    }
    const auto stored = storedHeaders_->find(file.key());
    if (stored && !text::isNewerVersion(file.stamp(), stored->stamp)) {
        countUnchanged(transaction, result);
        return FileStep::Next;
    }
    return writeFile(file, stored, transaction, result);
}

PublishingRun::FileStep PublishingRun::writeFile(PublishedFile& file,
                                                 const std::optional<StoredHeaders::Header>& stored,
                                                 FileTransaction& transaction, RunResult& result) {
    // Another publisher may have stored this file or taken the next
    // identifier since the headers were read: the decision is taken inside
    // the file's transaction, which waits for any other publisher's to end.
    if (!transaction.begin()) {
        // Nothing of the file was written; the next files would wait as long.
        ++result.failed;
        view_.message(currentEntry_, messages::kRepositoryBusy + file.name(), dm_.lastFailure);
        return FileStep::RepositoryBusy;
    }
    std::optional<text::DateTime> version;
    auto target = stored ? updateUnchangedHeader(file, *stored, version) : std::nullopt;
    if (!target) {
        FileStep step = FileStep::Next;
        target = decideAndWriteHeader(file, stored.has_value(), version, transaction, result, step);
        if (!target) {
            return step;
        }
    }
    transaction.writingContent(result);
    switch (rewriteContent(file, *target, transaction, result)) {
    case Written::Committed:
        // Further copies of this entry in the list are then told unchanged
        // without a transaction of their own.
        storedHeaders_->wrote(file.key(),
                              {target->id, text::formatVersionStamp(*version), version});
        repository_.stored(target->id);
        break;
    case Written::NotCommitted:
        break;
    case Written::CommitUnknown:
        return FileStep::CommitUnknown;
    }
    return FileStep::Next;
}

std::optional<PublishingRun::FileToWrite>
PublishingRun::updateUnchangedHeader(const PublishedFile& file, const StoredHeaders::Header& stored,
                                     std::optional<text::DateTime>& version) {
    // A dry run writes nothing; its look-up decides.
    if (dryRun_ || !stored.storedAt) {
        return std::nullopt;
    }
    try {
        version = text::parseVersionStamp(file.stamp(), platform::localeSeparators());
    } catch (const text::ConversionError&) {
        // Said, or not, once the look-up has decided whether the file is written.
        return std::nullopt;
    }
    try {
        if (repository_.updateHeaderIfUnchanged(file.key(), stored.id, *stored.storedAt,
                                                *version)) {
            return FileToWrite{stored.id, false};
        }
    } catch (const db::Error&) {
        // Nothing was written: a refusal is met again, and said, on the
        // look-up's path, and so is a connection that is gone.
        dm_.conexao.callWatch().check();
    }
    return std::nullopt;
}

std::optional<PublishingRun::FileToWrite> PublishingRun::decideAndWriteHeader(
    PublishedFile& file, bool wasStored, std::optional<text::DateTime>& version,
    FileTransaction& transaction, RunResult& result, FileStep& step) {
    // A file not stored when the run began is most likely new: its look-up
    // brings the largest identifier along.
    std::optional<Repository::Largest> largest;
    try {
        if (wasStored) {
            repository_.lookUpHeader(file.key());
        } else {
            largest = repository_.lookUpNewHeader(file.key());
        }
    } catch (const std::exception& error) {
        step = stopOnUnusableTables(error, transaction, result);
        return std::nullopt;
    }
    const auto target = fileToWrite(file, largest, transaction, result);
    if (!target) {
        return std::nullopt;
    }
    // Converted only once the stored version is known to be older, so that a
    // malformed stamp of a file that is not written stops nothing.
    version = text::parseVersionStamp(file.stamp(), platform::localeSeparators());
    if (!writeHeader(*target, file, *version, transaction, result)) {
        return std::nullopt;
    }
    return target;
}

std::optional<PublishingRun::FileToWrite>
PublishingRun::fileToWrite(const PublishedFile& file,
                           const std::optional<Repository::Largest>& known,
                           FileTransaction& transaction, RunResult& result) {
    auto& rows = dm_.cdsDados;
    if (rows.eof()) {
        const Repository::Largest largest = known ? *known : repository_.largest();
        if (largest.id == std::numeric_limits<std::int32_t>::max()) {
            refuse(transaction, result,
                   messages::kNoIdentifierHead + file.name() + messages::kNoIdentifierTail, "");
            return std::nullopt;
        }
        return FileToWrite{largest.id + 1, true, !largest.nextHasContent};
    }
    if (!storedIsOlder(file.stamp())) {
        transaction.rollBack();
        countUnchanged(transaction, result);
        return std::nullopt;
    }
    return FileToWrite{rows.fieldByName("ID").asInteger(), false};
}

bool PublishingRun::writeHeader(const FileToWrite& target, const PublishedFile& file,
                                const text::DateTime& version, FileTransaction& transaction,
                                RunResult& result) {
    auto& rows = dm_.cdsDados;
    if (target.isNew) {
        rows.append();
        rows.fieldByName("ID").setInteger(target.id);
        rows.fieldByName("ARQUIVO").setString(file.key());
    } else {
        rows.edit();
    }
    rows.fieldByName("DATA_HORA").setDateTime(version);
    try {
        rows.post();
    } catch (const std::exception& error) {
        refuse(transaction, result, messages::kHeaderRefused + file.name(), error.what());
        return false;
    }
    currentLine_ = 0;
    // A new file's header goes to the server with its first content rows.
    if (target.isNew) {
        transaction.holdNextApply();
    }
    if (!transaction.apply(rows)) {
        // The header row is the header line's.
        currentLine_ = 1;
        refuseUnapplied(transaction, result, messages::kHeaderApplyFailed + file.name());
        return false;
    }
    return true;
}

bool PublishingRun::readStoredHeaders(FileTransaction& transaction, RunResult& result) {
    try {
        storedHeaders_ = repository_.readStoredHeaders(text::upperAscii(repositoryFolder_));
        return true;
    } catch (const std::exception& error) {
        stopOnUnusableTables(error, transaction, result);
        return false;
    }
}

PublishingRun::FileStep PublishingRun::stopOnUnusableTables(const std::exception& error,
                                                            FileTransaction& transaction,
                                                            RunResult& result) {
    // A cancelled call says nothing of the tables.
    dm_.conexao.callWatch().check();
    transaction.discard();
    ++result.failed;
    result.mayPassWithTime = dm_.mayPassWithTime(error);
    view_.tablesUnusable();
    view_.message(currentEntry_, messages::kInvalidDatabase, error.what());
    return FileStep::StopRun;
}

PublishingRun::FileStep PublishingRun::refuse(FileTransaction& transaction, RunResult& result,
                                              const std::string& message, const std::string& why) {
    transaction.rollBack();
    ++result.failed;
    transaction.refused(message, why);
    return FileStep::Next;
}

PublishingRun::FileStep PublishingRun::refuseUnapplied(FileTransaction& transaction,
                                                       RunResult& result,
                                                       const std::string& message) {
    // A call cancelled from outside fails as a refusal would; it is no refusal.
    dm_.conexao.callWatch().check();
    return refuse(transaction, result, message, dm_.cdsDados.applyFailure());
}

void PublishingRun::countUnchanged(FileTransaction& transaction, RunResult& result) {
    ++result.unchanged;
    transaction.unchanged();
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

PublishingRun::Written PublishingRun::rewriteContent(PublishedFile& file, const FileToWrite& target,
                                                     FileTransaction& transaction,
                                                     RunResult& result) {
    auto& rows = dm_.cdsDados;
    // A dry run counts each window's changes where a real run applies them.
    db::RowSet::ChangeCounts changes;
    const auto finishWindow = [&] {
        changes += rows.pendingChanges();
        view_.linesRead(file.lastLine() - 1);
        if (transaction.apply(rows)) {
            return true;
        }
        // A failure that ends the run names the line whose row was under way:
        // the header row is the header line's.
        currentLine_ = dm_.dspDados.heldFailed() ? 1 : lineOfUnappliedRow(file.lastLine());
        return false;
    };
    // The stored rows are first read for the first content line.
    currentLine_ = 2;
    const bool windowsApplied = repository_.contentWindows().rewriteContent(
        target.id, file.contentLines(dm_.conexao.callWatch()),
        [&](const std::string& why) { transaction.refused(messages::kContentRefused, why); },
        finishWindow, target.noContentStored);
    currentLine_ = 0;
    if (!windowsApplied || !finishWindow()) {
        refuseUnapplied(transaction, result,
                        dm_.dspDados.heldFailed() ? messages::kHeaderApplyFailed + file.name()
                                                  : messages::kContentApplyFailed);
        return Written::NotCommitted;
    }
    // A file without content rows to write sends its header on its own.
    std::string why;
    if (!transaction.sendHeld(why)) {
        currentLine_ = 1;
        dm_.conexao.callWatch().check();
        refuse(transaction, result, messages::kHeaderApplyFailed + file.name(), why);
        return Written::NotCommitted;
    }
    return transaction.finish(file, target.isNew, changes, result);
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
