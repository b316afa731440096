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
    ConsoleView(std::string server, std::string databasePath, bool drawProgressBar,
                bool dryRun = false);
    ~ConsoleView() override;

    void setUpdateEnabled(bool) override {}
    std::string serverText() const override { return server_; }
    std::string databaseText() const override { return databasePath_; }
    void clearLog() override {}
    void addLogLine(const std::string& line) override;
    void setProgressMaximum(int maximum) override;
    int progressPosition() const override { return position_; }
    void setProgressPosition(int position) override;
    void showPage(const std::string&) override {}
    void showMessage(const std::string& text) override;
    void processEvents() override;
    bool podeFechar() const override { return podeFechar_; }
    void setPodeFechar(bool value) override { podeFechar_ = value; }
    void closeWindow() override {}

    void entrySkipped(const std::string& entry, const std::string& reason) override;
    void messageCause(const std::string& cause) override;
    void fileMessage(const std::string& entry, const std::string& text,
                     const std::string& cause) override;
    void runFailing(const RunFailure& failure) override { failure_ = failure; }
    void dryRunFinding(const std::string& entry, const DryRunFinding& finding) override;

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

    std::string server_;
    std::string databasePath_;
    bool drawProgressBar_;
    bool dryRun_;
    bool barShown_ = false;
    int maximum_ = 2;
    int position_ = 0;
    bool podeFechar_ = true;
    std::optional<RunFailure> failure_;
    std::string outputFailure_;
};

// A text of the program (Windows-1252) as the console expects it.
std::string forConsole(const std::string& text);

// A list entry as it is shown: whole, its control bytes (a byte 0 of a list
// in UTF-16 among them) written as \xNN.
std::string shownEntry(const std::string& entry);
