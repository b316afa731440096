#pragma once

#include "run/PublishingView.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Records what the run reports; processEvents runs a hook in which a test
// plays the user. How a window answers the run's events is the main form's
// own, tested with it.
class FakeView : public PublishingView {
public:
    // The run's events by name, in order: "runStarted", "connected",
    // "tablesUnusable", "listFinished", "runEnded".
    std::vector<std::string> events;
    // Set by a test that plays the user confirming the close.
    bool closeConfirmed = false;
    int maximum = 2;
    int position = 0;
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

    bool saw(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    void runStarted() override { events.push_back("runStarted"); }
    void runEnded() override { events.push_back("runEnded"); }
    void listFinished() override { events.push_back("listFinished"); }
    void connected() override {
        events.push_back("connected");
        log.clear();
    }
    void tablesUnusable() override { events.push_back("tablesUnusable"); }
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
    bool closingConfirmed() const override { return closeConfirmed; }
};
