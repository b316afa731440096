#pragma once

#include "run/PublishingView.h"

#include <cstdio>
#include <optional>
#include <string>

// The publishing run's face on a terminal: one line per processed file on
// standard output, a progress bar below them when that is a terminal, every
// message, skipped entry and failure on standard error. Ctrl-C and SIGTERM
// count as a confirmed cancel, taken up before the next file. In a dry run
// each entry's line on standard output says what a real run would do.
class ConsoleView : public PublishingView {
public:
    explicit ConsoleView(bool drawProgressBar, bool dryRun = false);
    ~ConsoleView() override;

    void lineLogged(const std::string& line) override;
    void progressMaximum(int maximum) override;
    void progressAdvanced() override;
    void message(const std::string& entry, const std::string& text,
                 const std::string& cause) override;
    void entrySkipped(const std::string& entry, const std::string& reason) override;
    void dryRunFinding(const std::string& entry, const DryRunFinding& finding) override;
    void failed(const RunFailure& failure) override { failure_ = failure; }
    void processEvents() override;
    bool closingConfirmed() const override { return stopRequested_; }

    // Where the run stood when a failure escaped it, once it has.
    const std::optional<RunFailure>& failure() const { return failure_; }
    // The system's description of the first failed write to standard
    // output; empty while every write succeeded.
    const std::string& outputFailure() const { return outputFailure_; }
    // Writes what is still buffered for standard output, noting a failure.
    void flushOutput();

private:
    void clearBar();
    void drawBar();
    void printOut(const std::string& line);
    void printErr(const std::string& line);

    bool drawProgressBar_;
    bool dryRun_;
    bool barShown_ = false;
    int maximum_ = 2;
    int position_ = 0;
    bool stopRequested_ = false;
    std::optional<RunFailure> failure_;
    std::string outputFailure_;
};

// A text of the program (Windows-1252) as the console expects it.
std::string forConsole(const std::string& text);

// A list entry as it is shown: whole, its control bytes (a byte 0 of a list
// in UTF-16 among them) written as \xNN.
std::string shownEntry(const std::string& entry);
