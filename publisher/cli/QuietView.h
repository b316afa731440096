#pragma once

#include "run/PublishingView.h"

#include <string>

// paldrin-cli --quiet: passes on to the console only what goes with a
// failure (messages, refusals, the failure that ends a run); the lines per
// file, the progress and the skipped entries are left out.
class QuietView : public PublishingView {
public:
    explicit QuietView(PublishingView& view) : view_(view) {}

    void runStarted() override { view_.runStarted(); }
    void runEnded() override { view_.runEnded(); }
    void listFinished() override { view_.listFinished(); }
    void connected() override { view_.connected(); }
    void tablesUnusable() override { view_.tablesUnusable(); }
    void lineLogged(const std::string&) override {}
    void progressMaximum(int) override {}
    void progressAdvanced() override {}
    void message(const std::string& entry, const std::string& text,
                 const std::string& cause) override {
        view_.message(entry, text, cause);
    }
    void dryRunFinding(const std::string& entry, const DryRunFinding& finding) override {
        if (finding.kind == DryRunFinding::Kind::Refused) {
            view_.dryRunFinding(entry, finding);
        }
    }
    void failed(const RunFailure& failure) override { view_.failed(failure); }
    void processEvents() override { view_.processEvents(); }
    bool closingConfirmed() const override { return view_.closingConfirmed(); }

private:
    PublishingView& view_;
};
