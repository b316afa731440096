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
    };
    Outcome outcome = Outcome::Completed;
    int published = 0; // files written and committed (in a dry run: that would be)
    int unchanged = 0; // files whose stored version was not older
    int skipped = 0;   // entries that name no file to publish
    int failed = 0;    // files refused or rolled back
};

// Where a run stood when a failure that it does not handle escaped it.
struct RunFailure {
    std::string entry; // the list entry under way, trimmed; empty outside a file
    int line = 0;      // the file's line being read or written (1 is the header); 0 for none
    std::string cause; // the client library's reason behind a failed transaction operation
    RunResult soFar;   // what the run had done, the entry under way counted as failed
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

// What the publishing run needs of its window. The main window implements it,
// the console program implements it without a window, and tests fake it.
// Every text is Windows-1252 bytes.
class PublishingView {
public:
    virtual ~PublishingView() = default;

    virtual void setUpdateEnabled(bool enabled) = 0; // the "Atualizar" button
    virtual std::string serverText() const = 0;      // EdMaquina
    virtual std::string databaseText() const = 0;    // EdBancoDados
    virtual void clearLog() = 0;
    virtual void addLogLine(const std::string& line) = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual int progressPosition() const = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual void showPage(const std::string& caption) = 0;
    // Modal, one OK button, the application title as caption.
    virtual void showMessage(const std::string& text) = 0;
    // Lets pending window events run: "Cancelar" and close requests are
    // served here, and may set PodeFechar.
    virtual void processEvents() = 0;
    virtual bool podeFechar() const = 0;
    virtual void setPodeFechar(bool value) = 0;
    virtual void closeWindow() = 0;

    // Reports beyond what a window shows; the windows keep these defaults,
    // which say nothing.
    // A list entry that names no file to publish, and why.
    virtual void entrySkipped(const std::string& /*entry*/, const std::string& /*reason*/) {}
    // The client library's reason behind the message just shown.
    virtual void messageCause(const std::string& /*cause*/) {}
    // A message about the file of a list entry, with the reason behind it
    // when there is one; a window shows the message alone.
    virtual void fileMessage(const std::string& /*entry*/, const std::string& text,
                             const std::string& cause) {
        showMessage(text);
        if (!cause.empty()) {
            messageCause(cause);
        }
    }
    // A failure is about to escape the run.
    virtual void runFailing(const RunFailure& /*failure*/) {}
    // In a dry run, what a real run would do with an entry's file.
    virtual void dryRunFinding(const std::string& /*entry*/, const DryRunFinding& /*finding*/) {}
};
