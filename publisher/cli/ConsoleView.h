#pragma once

#include "run/PublishingView.h"

#include <cstdio>
#include <string>

// The publishing run's face on a terminal: one line per processed file on
// standard output, a progress bar below them when that is a terminal, every
// message on standard error. Ctrl-C counts as a confirmed cancel, taken up
// before the next file.
class ConsoleView : public PublishingView {
public:
    ConsoleView(std::string server, std::string databasePath, bool drawProgressBar);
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

private:
    void clearBar();
    void drawBar();

    std::string server_;
    std::string databasePath_;
    bool drawProgressBar_;
    bool barShown_ = false;
    int maximum_ = 2;
    int position_ = 0;
    bool podeFechar_ = true;
};

// A text of the program (Windows-1252) as the console expects it.
std::string forConsole(const std::string& text);
