/*
 * Turns the events of a publishing run into console output, with results on standard output and
 * problems on standard error. Each printed line first wipes the progress bar, so text never lands
 * on top of it, and the bar returns with the next progress event. Text passes through forConsole
 * on its way out, and entries pass through shownEntry before that. The first failed write to
 * standard output is remembered while the run goes on.
 */
#include "ConsoleView.h"

#include "platform/System.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr int kBarWidth = 40;
}

std::string forConsole(const std::string& text) {
    // Line ends inside messages become plain newlines.
    std::string lines;
    // A CR LF pair counts as one line end and a lone CR as another, so "a\r\nb" gives two lines
    // and "\r\r\n" gives two newlines.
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
    return platform::screenText(lines);
}

std::string shownEntry(const std::string& entry) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(entry.size());
    for (const char c : entry) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // escaped as control bytes. Byte 0x0A becomes \x0A.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

namespace {

// Writes the whole text, a byte 0 included, and a line end; false when the
// stream refused it.
bool writeLine(std::FILE* stream, const std::string& text) {
    return platform::writeText(stream, forConsole(text) + "\n");
}

} // namespace

ConsoleView::ConsoleView(bool drawProgressBar, bool dryRun)
    : drawProgressBar_(drawProgressBar), dryRun_(dryRun) {}

ConsoleView::~ConsoleView() {
    // A bar still on screen has no line end, so one is added for whatever prints next.
    if (barShown_) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

void ConsoleView::flushOutput() {
    const bool flushed = std::fflush(stdout) == 0;
    // The stream's error flag also reveals earlier writes that failed, such as those of the bar.
    // errno describes the failure only when the flush itself failed.
    if (outputFailure_.empty() && (!flushed || std::ferror(stdout))) {
        outputFailure_ = flushed ? "write error" : std::strerror(errno);
    }
}

// A closed standard output (a reader that went away) must not stop the run:
// the failure is noted and the list is finished.
void ConsoleView::printOut(const std::string& line) {
    clearBar();
    if (!writeLine(stdout, line) && outputFailure_.empty()) {
        outputFailure_ = std::strerror(errno);
    }
    flushOutput();
}

void ConsoleView::printErr(const std::string& line) {
    clearBar();
    // Pushes out the blanks that wiped the bar before standard error, a separate stream, writes to
    // the same terminal.
    flushOutput();
    writeLine(stderr, line);
    std::fflush(stderr);
}

void ConsoleView::lineLogged(const std::string& line) {
    // A dry run names each entry with what a real run would do instead.
    if (!dryRun_) {
        printOut(line);
    }
}

void ConsoleView::entrySkipped(const std::string& entry, const std::string& reason) {
    if (dryRun_) {
        printOut(shownEntry(entry) + ": skipped, " + reason);
    } else {
        printErr("skipped " + shownEntry(entry) + ": " + reason);
    }
}

void ConsoleView::message(const std::string& entry, const std::string& text,
                          const std::string& cause) {
    printErr(entry.empty() ? text : shownEntry(entry) + ": " + text);
    if (!cause.empty()) {
        printErr(cause);
    }
}

namespace {

std::string counted(int count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

} // namespace

void ConsoleView::dryRunFinding(const std::string& listEntry, const DryRunFinding& finding) {
    const std::string entry = shownEntry(listEntry);
    switch (finding.kind) {
    case DryRunFinding::Kind::New:
        printOut(entry + ": new, " + counted(finding.added, "line"));
        break;
    case DryRunFinding::Kind::Changed:
        printOut(entry + ": changed, " + std::to_string(finding.added) + " added, " +
                 std::to_string(finding.changed) + " changed, " + std::to_string(finding.removed) +
                 " removed");
        break;
    case DryRunFinding::Kind::Unchanged:
        printOut(entry + ": unchanged");
        break;
    case DryRunFinding::Kind::Refused:
        printOut(entry + ": refused, " + finding.reason);
        break;
    }
}

void ConsoleView::progressMaximum(int maximum) {
    maximum_ = std::max(maximum, 0);
    // The position is kept, not reset, and only cut down to a smaller maximum.
    position_ = std::min(position_, maximum_);
    drawBar();
}

void ConsoleView::progressAdvanced() {
    position_ = std::min(position_ + 1, maximum_);
    drawBar();
}

void ConsoleView::processEvents() {
    if (platform::stopRequested(platform::StopSignal::Interrupt) ||
        platform::stopRequested(platform::StopSignal::Terminate)) {
        // Stays set once a stop was seen; closingConfirmed reports it.
        stopRequested_ = true;
    }
}

void ConsoleView::clearBar() {
    if (barShown_) {
        // 64 columns cover the longest bar: 43 for the brackets, cells and space, and 21 for two
        // ten-digit numbers with their slash.
        std::fprintf(stdout, "\r%*s\r", kBarWidth + 24, "");
        barShown_ = false;
    }
}

void ConsoleView::drawBar() {
    if (!drawProgressBar_) {
        return;
    }
    // Multiplying first keeps the integer division useful: 3 of 8 fills 3 * 40 / 8 = 15 cells. A
    // maximum of zero draws an empty bar.
    const int filled = maximum_ > 0 ? position_ * kBarWidth / maximum_ : 0;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stdout, "\r[%s] %d/%d", bar.c_str(), position_, maximum_);
    flushOutput();
    barShown_ = true;
}
