#pragma once

#include "run/PublishingView.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Records what the run reports as a window would show it; processEvents runs
// a hook in which a test plays the user.
class FakeView : public PublishingView {
public:
    bool updateEnabled = true;
    bool closed = false;
    bool mayClose = true;
    int maximum = 2;
    int position = 0;
    std::string page;
    std::vector<std::string> log;
    std::vector<std::string> messages;
    int eventRounds = 0;
    std::vector<DryRunFinding> findings;
    // The entry and the cause of every message about a file.
    std::vector<std::pair<std::string, std::string>> fileMessages;
    // The causes of the messages about the run itself.
    std::vector<std::string> runCauses;
    std::vector<RunFailure> failures;
    std::function<void(FakeView&)> onProcessEvents;

    void runStarted() override {
        updateEnabled = false;
        mayClose = false;
    }
    void runEnded() override {
        updateEnabled = true;
        mayClose = true;
    }
    void listFinished() override {
        mayClose = true;
        closed = true;
    }
    void logCleared() override { log.clear(); }
    void pageShown(const std::string& caption) override { page = caption; }
    void lineLogged(const std::string& line) override { log.push_back(line); }
    void progressMaximum(int value) override { maximum = value; }
    // Unbounded, so that a test sees every advance.
    void progressAdvanced() override { ++position; }
    void message(const std::string& entry, const std::string& text,
                 const std::string& cause) override {
        messages.push_back(text);
        if (entry.empty()) {
            runCauses.push_back(cause);
        } else {
            fileMessages.emplace_back(entry, cause);
        }
    }
    void dryRunFinding(const std::string&, const DryRunFinding& finding) override {
        findings.push_back(finding);
    }
    void failed(const RunFailure& failure) override { failures.push_back(failure); }
    void processEvents() override {
        ++eventRounds;
        if (onProcessEvents) {
            onProcessEvents(*this);
        }
    }
    bool closingConfirmed() const override { return mayClose; }
};
