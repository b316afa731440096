#pragma once

#include <string>

// How a run ended, and what it did with the files it processed.
struct RunResult {
    enum class Outcome {
        Completed,       // the whole list was processed; the window was closed
        NotConnected,    // the database could not be opened
        ListMissing,     // no list file beside the program
        InvalidDatabase, // the header look-up failed; the rest of the list was left
        Cancelled,       // the user confirmed closing, or the program was asked to stop
        RepositoryBusy,  // another publisher held the tables past the lock time-out
        CommitUnknown,   // the connection was lost before the answer to a file's commit
    };
    Outcome outcome = Outcome::Completed;
    int published = 0; // files written and committed (in a dry run: that would be)
    int unchanged = 0; // files whose stored version was not older
    int skipped = 0;   // entries that name no file to publish
    int failed = 0;    // files refused or rolled back
    int unknown = 0;   // files whose commit was sent but never answered: maybe committed
    // The run ended for a reason that may pass with time: no connection for
    // want of a server that answers, the connection lost (also where it made
    // the tables unreadable), the repository busy, a commit unanswered.
    bool mayPassWithTime = false;
    // A file was written into a content table that no index leading with
    // the file's identifier serves: every write searches the whole table.
    bool contentUnindexed = false;
};

// Where a run stood when a failure that it does not handle escaped it.
struct RunFailure {
    std::string entry; // the list entry under way, trimmed; empty outside a file
    int line = 0;      // the file's line being read or written (1 is the header); 0 for none
    std::string cause; // the client library's reason behind a failed transaction operation
    bool mayPassWithTime = false; // see TDM::mayPassWithTime
    RunResult soFar;              // what the run had done, the entry under way counted as failed
};

// What a dry run finds for one file.
struct DryRunFinding {
    enum class Kind { New, Changed, Unchanged, Refused };
    Kind kind = Kind::New;
    int added = 0; // content lines that would be appended
    int changed = 0;
    int removed = 0;
    std::string reason; // why the database would refuse it
};

// What a real run did with one file of the list.
struct EntryOutcome {
    enum class Kind {
        Published, // written and committed
        Unchanged, // the stored version was not older
        Failed,    // refused or rolled back: nothing of it was written
        Unknown,   // the commit was sent but its answer was lost
    };
    Kind kind = Kind::Published;
    bool linesKnown = false; // the counts below were taken (a written file)
    int added = 0;           // content lines appended
    int changed = 0;
    int removed = 0;
};

// What a publishing run reports to its face, and the two things it asks of
// it. The main form shows it in a window, the console program on a terminal,
// and tests record it. Every text is Windows-1252 bytes. A face leaves out
// the reports it has no place for.
class PublishingView {
public:
    virtual ~PublishingView() = default;

    // The run has begun: "Atualizar" is off and closing must be confirmed.
    virtual void runStarted() {}
    // The run is over, whichever way; it may be started again.
    virtual void runEnded() {}
    // The whole list was processed: a window closes, which ends the program.
    virtual void listFinished() {}

    // The connection is open and the files come next: a window clears the
    // log of an earlier run and shows the progress.
    virtual void connected() {}
    // The repository tables cannot be used and the run stops: a window
    // shows the database fields again.
    virtual void tablesUnusable() {}
    // A processed file's name.
    virtual void lineLogged(const std::string& line) = 0;
    // The list's entry count; the progress is kept within it, not reset.
    virtual void progressMaximum(int maximum) = 0;
    // One more file processed.
    virtual void progressAdvanced() = 0;
    // A message to the user: about the file of a list entry, or about the
    // run when the entry is empty. The cause is the client library's reason
    // behind it, empty when there is none; a window shows the message alone.
    virtual void message(const std::string& entry, const std::string& text,
                         const std::string& cause) = 0;
    // The content lines of the file under way read so far, reported now and
    // then while a file is written or compared.
    virtual void linesRead(int /*count*/) {}
    // In a real run, what became of an entry's file; a failure that escapes
    // the run is reported by failed() instead.
    virtual void entryFinished(const std::string& /*entry*/, const EntryOutcome& /*outcome*/) {}
    // A list entry that names no file to publish, and why.
    virtual void entrySkipped(const std::string& /*entry*/, const std::string& /*reason*/) {}
    // In a dry run, what a real run would do with an entry's file.
    virtual void dryRunFinding(const std::string& /*entry*/, const DryRunFinding& /*finding*/) {}
    // A failure is about to escape the run.
    virtual void failed(const RunFailure& failure) = 0;

    // Lets pending events run: "Cancelar", close requests and stop signals
    // are served here.
    virtual void processEvents() = 0;
    // True once the user has confirmed closing (PodeFechar).
    virtual bool closingConfirmed() const = 0;
};
