#include "ConsoleView.h"

#include "platform/Terminal.h"

#include <algorithm>
#include <utility>

namespace {
constexpr int kBarWidth = 40;
}

std::string forConsole(const std::string& text) {
    // Line ends inside messages become plain newlines.
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            lines += text[i];
        }
    }
    return platform::terminalText(lines);
}

ConsoleView::ConsoleView(std::string server, std::string databasePath, bool drawProgressBar)
    : server_(std::move(server)), databasePath_(std::move(databasePath)),
      drawProgressBar_(drawProgressBar) {}

ConsoleView::~ConsoleView() {
    if (barShown_) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

void ConsoleView::addLogLine(const std::string& line) {
    clearBar();
    std::fprintf(stdout, "%s\n", forConsole(line).c_str());
    std::fflush(stdout);
}

void ConsoleView::setProgressMaximum(int maximum) {
    maximum_ = std::max(maximum, 0);
    setProgressPosition(position_);
}

void ConsoleView::setProgressPosition(int position) {
    position_ = std::clamp(position, 0, maximum_);
    drawBar();
}

void ConsoleView::showMessage(const std::string& text) {
    clearBar();
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", forConsole(text).c_str());
    std::fflush(stderr);
}

void ConsoleView::processEvents() {
    if (platform::stopRequested(platform::StopSignal::Interrupt)) {
        podeFechar_ = true;
    }
}

void ConsoleView::clearBar() {
    if (barShown_) {
        std::fprintf(stdout, "\r%*s\r", kBarWidth + 24, "");
        barShown_ = false;
    }
}

void ConsoleView::drawBar() {
    if (!drawProgressBar_) {
        return;
    }
    const int filled = maximum_ > 0 ? position_ * kBarWidth / maximum_ : 0;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stdout, "\r[%s] %d/%d", bar.c_str(), position_, maximum_);
    std::fflush(stdout);
    barShown_ = true;
}
