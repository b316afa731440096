#pragma once

#include "run/PublishingView.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Records what the run does to its window; processEvents runs a hook in
// which a test plays the user.
class FakeView : public PublishingView {
public:
    std::string server;
    std::string database;
    bool updateEnabled = true;
    bool closed = false;
    bool pode = true;
    int maximum = 2;
    int position = 0;
    std::string page;
    std::vector<std::string> log;
    std::vector<std::string> messages;
    int eventRounds = 0;
    std::vector<DryRunFinding> findings;
    // The entry and the reason of every message about a file.
    std::vector<std::pair<std::string, std::string>> fileMessages;
    std::function<void(FakeView&)> onProcessEvents;

    void setUpdateEnabled(bool enabled) override { updateEnabled = enabled; }
    std::string serverText() const override { return server; }
    std::string databaseText() const override { return database; }
    void clearLog() override { log.clear(); }
    void addLogLine(const std::string& line) override { log.push_back(line); }
    void setProgressMaximum(int value) override { maximum = value; }
    int progressPosition() const override { return position; }
    void setProgressPosition(int value) override { position = value; }
    void showPage(const std::string& caption) override { page = caption; }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void processEvents() override {
        ++eventRounds;
        if (onProcessEvents) {
            onProcessEvents(*this);
        }
    }
    bool podeFechar() const override { return pode; }
    void setPodeFechar(bool value) override { pode = value; }
    void closeWindow() override { closed = true; }
    void fileMessage(const std::string& entry, const std::string& text,
                     const std::string& cause) override {
        messages.push_back(text);
        fileMessages.emplace_back(entry, cause);
    }
    void dryRunFinding(const std::string&, const DryRunFinding& finding) override {
        findings.push_back(finding);
    }
};
