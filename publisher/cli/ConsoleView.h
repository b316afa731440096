#pragma once

#include "OutputFormat.h"
#include "run/PublishingView.h"

#include <cstdio>
#include <optional>
#include <string>

// The publishing run's face on a terminal: one line per processed entry on
// standard output, every message, skipped entry and failure on standard
// error, and a progress bar there when it is a terminal. Ctrl-C and SIGTERM
// count as a confirmed cancel, taken up before the next file. In a dry run
// each entry's line on standard output says what a real run would do.
class ConsoleView : public PublishingView {
public:
    // barColumns: the width of the terminal on standard error that the bar
    // is fitted into; 0 draws no bar.
    ConsoleView(OutputFormat format, int barColumns, bool dryRun = false);
    ~ConsoleView() override;

    void runEnded() override { clearBar(); }
    void lineLogged(const std::string& line) override;
    void progressMaximum(int maximum) override;
    // The bar counts entries once they are done, skipped ones too, rather
    // than files as they begin.
    void progressAdvanced() override {}
    void linesRead(int count) override;
    void message(const std::string& entry, const std::string& text,
                 const std::string& cause) override;
    void entryFinished(const std::string& entry, const EntryOutcome& outcome) override;
    void entrySkipped(const std::string& entry, const std::string& reason) override;
    void dryRunFinding(const std::string& entry, const DryRunFinding& finding) override;
    void failed(const RunFailure& failure) override { failure_ = failure; }
    void processEvents() override;
    bool closingConfirmed() const override { return stopRequested_; }

    // Where the run stood when a failure escaped it, once it has.
    const std::optional<RunFailure>& failure() const { return failure_; }
    // Names the entry under way as failed after a failure escaped the run,
    // for the reason given.
    void reportEscapedFailure(const std::string& reason);
    // Writes one finished JSON line on standard output.
    void printJson(const std::string& line);
    // The system's description of the first failed write to standard
    // output; empty while every write succeeded.
    const std::string& outputFailure() const { return outputFailure_; }
    // Writes what is still buffered for standard output, noting a failure.
    void flushOutput();

private:
    void clearBar();
    void drawBar();
    void entryDone();
    void printOut(const std::string& line);
    void printErr(const std::string& line);

    OutputFormat format_;
    int barColumns_;
    bool dryRun_;
    int shownBarLength_ = 0; // 0: no bar is on the screen
    std::string shownBar_;
    int entryCount_ = 0;
    int entriesDone_ = 0;
    int linesRead_ = 0;               // of the file under way
    std::optional<std::string> name_; // the header name of the file under way
    std::string reason_;              // why the file under way was refused, once it was
    bool stopRequested_ = false;
    std::optional<RunFailure> failure_;
    std::string outputFailure_;
};

// The bar for `done` of `total` entries and, when `lines` is not 0, the lines
// read of the file under way, in at most `columns` - 1 characters so that the
// terminal never wraps it.
std::string progressBar(int done, int total, int lines, int columns);

// A text of the program (Windows-1252) as the console expects it.
std::string forConsole(const std::string& text);

// A list entry as it is shown: whole, its control bytes (a byte 0 of a list
// in UTF-16 among them) written as \xNN.
std::string shownEntry(const std::string& entry);
