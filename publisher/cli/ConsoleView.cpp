/*
 * Shows a run on the console: results on standard output as text or JSON, messages and a progress
 * bar on standard error. An entry starts with its logged name, may gather line counts and a
 * reason, and ends in one result method, which prints and then counts it through entryDone. The
 * print methods clear the bar before writing, and a later progress call draws it again. A failed
 * write to standard output does not stop the run; the first failure is kept.
 */
#include "ConsoleView.h"

#include "JsonLine.h"
#include "platform/System.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

std::string forConsole(const std::string& text) {
    // Line ends inside messages become plain newlines.
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines += '\n';
            // A carriage return and line feed count as one line end, so "a\r\nb\rc" becomes three
            // lines without an empty one.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            lines += text[i];
        }
    }
    return platform::screenText(lines);
}

// Writes control bytes as hex, a tab as \x09, so that an entry cannot break its output line or
// send control codes to the terminal. Bytes from 0x80 up pass unchanged, which keeps accented
// letters.
std::string shownEntry(const std::string& entry) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(entry.size());
    for (const char c : entry) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test below as
        // control bytes.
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

// Gives a bar with the counts after it, or the counts alone, cut to the room, when fewer than 10
// cells are left. For 5 of 10 in 40 columns the room is 39, the counts take 4, the bar is 32 wide
// and 16 cells are filled.
std::string progressBar(int done, int total, int lines, int columns) {
    std::string counts = std::to_string(done) + "/" + std::to_string(total);
    if (lines > 0) {
        counts += ", " + std::to_string(lines) + (lines == 1 ? " line" : " lines");
    }
    // The last column is left free: writing into it wraps on some terminals.
    const int room = std::max(columns - 1, 0);
    constexpr int kLeastBar = 10;
    // The 3 stands for the two brackets and the space before the counts.
    const int barWidth = room - static_cast<int>(counts.size()) - 3;
    if (barWidth < kLeastBar) {
        return counts.substr(0, static_cast<std::size_t>(room));
    }
    // A total of 0 fills nothing and avoids the division; more entries done than expected still
    // stop at a full bar.
    const int filled = total > 0 ? std::min(done, total) * barWidth / total : 0;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(static_cast<std::size_t>(barWidth), '.');
    return "[" + bar + "] " + counts;
}

ConsoleView::ConsoleView(OutputFormat format, int barColumns, bool dryRun)
    : format_(format), barColumns_(barColumns), dryRun_(dryRun) {}

// Leaves a clean line for whatever the terminal shows next.
ConsoleView::~ConsoleView() {
    clearBar();
}

void ConsoleView::flushOutput() {
    const bool flushed = std::fflush(stdout) == 0;
    if (outputFailure_.empty() && (!flushed || std::ferror(stdout))) {
        // errno is used only when the flush itself failed. A stream error left by an earlier write
        // may no longer match it, so that case gets a fixed text.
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

// Unlike printOut, this sends the text as it is, without the console conversion and without adding
// a line end.
void ConsoleView::printJson(const std::string& line) {
    clearBar();
    if (!platform::writeText(stdout, line) && outputFailure_.empty()) {
        outputFailure_ = std::strerror(errno);
    }
    flushOutput();
}

void ConsoleView::printErr(const std::string& line) {
    clearBar();
    // Standard output goes first, so that results and messages keep their order when both reach
    // the same terminal.
    flushOutput();
    writeLine(stderr, line);
    std::fflush(stderr);
}

// Starts a new entry: the reason and line count of the one before must not appear under this name.
void ConsoleView::lineLogged(const std::string& line) {
    name_ = line;
    reason_.clear();
    linesRead_ = 0;
}

void ConsoleView::linesRead(int count) {
    linesRead_ = count;
    drawBar();
}

void ConsoleView::entryDone() {
    ++entriesDone_;
    // Without this, an entry that ends before its name is logged would be reported under the
    // previous name.
    name_.reset();
    linesRead_ = 0;
    drawBar();
}

namespace {

const char* outcomeWord(EntryOutcome::Kind kind) {
    switch (kind) {
    case EntryOutcome::Kind::Published:
        return "published";
    case EntryOutcome::Kind::Unchanged:
        return "unchanged";
    case EntryOutcome::Kind::Failed:
        return "failed";
    case EntryOutcome::Kind::Unknown:
        break;
    }
    return "unknown";
}

JsonLine entryObject(const std::string& entry) {
    JsonLine object;
    object.add("type", "entry").add("entry", entry);
    return object;
}

void addLines(JsonLine& object, int added, int changed, int removed) {
    object.add("added", added).add("changed", changed).add("removed", removed);
}

} // namespace

// Text falls back to the list entry when no name was logged, while JSON gives an empty name. Line
// counts are added only when known, so that zeros are not read as measured.
void ConsoleView::entryFinished(const std::string& entry, const EntryOutcome& outcome) {
    const char* word = outcomeWord(outcome.kind);
    if (format_ == OutputFormat::Text) {
        printOut(name_.value_or(entry) + ": " + word);
    } else {
        JsonLine object = entryObject(entry);
        object.add("name", name_.value_or("")).add("outcome", word);
        if (outcome.linesKnown) {
            addLines(object, outcome.added, outcome.changed, outcome.removed);
        }
        if (!reason_.empty()) {
            object.add("reason", reason_);
        }
        printJson(object.line());
    }
    entryDone();
}

// Reports the entry that a failure escaped from, and does nothing when no entry is recorded. A dry
// run in text format prints nothing here. The entry is not counted as done.
void ConsoleView::reportEscapedFailure(const std::string& reason) {
    if (!failure_ || failure_->entry.empty()) {
        return;
    }
    if (format_ == OutputFormat::Json) {
        JsonLine object = entryObject(failure_->entry);
        if (name_) {
            object.add("name", *name_);
        }
        object.add("outcome", dryRun_ ? "refused" : "failed");
        if (dryRun_) {
            object.add("dryRun", true);
        }
        if (failure_->line > 0) {
            object.add("line", failure_->line);
        }
        printJson(object.add("reason", reason).line());
    } else if (!dryRun_) {
        printOut(name_.value_or(shownEntry(failure_->entry)) + ": failed");
    }
}

// JSON puts an object on standard output in either mode. A real run also writes a line to standard
// error in both formats, while a text dry run prints its only line on standard output.
void ConsoleView::entrySkipped(const std::string& entry, const std::string& reason) {
    if (format_ == OutputFormat::Json) {
        JsonLine object = entryObject(entry);
        object.add("outcome", "skipped");
        if (dryRun_) {
            object.add("dryRun", true);
        }
        printJson(object.add("reason", reason).line());
    }
    if (dryRun_ && format_ == OutputFormat::Text) {
        printOut(shownEntry(entry) + ": skipped, " + reason);
    } else if (!dryRun_) {
        printErr("skipped " + shownEntry(entry) + ": " + reason);
    }
    entryDone();
}

void ConsoleView::message(const std::string& entry, const std::string& text,
                          const std::string& cause) {
    // Only the first message of an entry becomes the reason that entryFinished adds to the JSON;
    // later ones are just printed.
    if (!entry.empty() && reason_.empty()) {
        reason_ = cause.empty() ? text : text + "\n" + cause;
    }
    printErr(entry.empty() ? text : shownEntry(entry) + ": " + text);
    if (!cause.empty()) {
        printErr(cause);
    }
}

namespace {

std::string counted(int count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

const char* findingWord(DryRunFinding::Kind kind) {
    switch (kind) {
    case DryRunFinding::Kind::New:
        return "new";
    case DryRunFinding::Kind::Changed:
        return "changed";
    case DryRunFinding::Kind::Unchanged:
        return "unchanged";
    case DryRunFinding::Kind::Refused:
        break;
    }
    return "refused";
}

} // namespace

// Prints what a dry run found for one entry. Both formats must reach entryDone exactly once, or
// the bar's count would drift.
void ConsoleView::dryRunFinding(const std::string& listEntry, const DryRunFinding& finding) {
    if (format_ == OutputFormat::Json) {
        JsonLine object = entryObject(listEntry);
        object.add("name", name_.value_or("")).add("outcome", findingWord(finding.kind));
        object.add("dryRun", true);
        // Line counts are given only for new and changed files.
        if (finding.kind == DryRunFinding::Kind::New ||
            finding.kind == DryRunFinding::Kind::Changed) {
            addLines(object, finding.added, finding.changed, finding.removed);
        }
        if (!finding.reason.empty()) {
            object.add("reason", finding.reason);
        }
        printJson(object.line());
        entryDone();
        return;
    }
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
    entryDone();
}

void ConsoleView::progressMaximum(int maximum) {
    // A negative maximum becomes 0, which progressBar shows as an empty bar.
    entryCount_ = std::max(maximum, 0);
    drawBar();
}

// Only records the request and interrupts nothing; once set, the flag is not cleared here.
void ConsoleView::processEvents() {
    if (platform::stopRequested(platform::StopSignal::Interrupt) ||
        platform::stopRequested(platform::StopSignal::Terminate)) {
        stopRequested_ = true;
    }
}

// Blanks the whole width, so that whatever the terminal echoed after the bar
// (a ^C) goes with it.
void ConsoleView::clearBar() {
    if (shownBarLength_ > 0) {
        std::fprintf(stderr, "\r%*s\r", barColumns_ - 1, "");
        std::fflush(stderr);
        shownBarLength_ = 0;
        shownBar_.clear();
    }
}

void ConsoleView::drawBar() {
    if (barColumns_ <= 0) {
        return;
    }
    const std::string bar = progressBar(entriesDone_, entryCount_, linesRead_, barColumns_);
    // Repeated calls that would show the same text write nothing to the terminal.
    if (bar == shownBar_ && shownBarLength_ > 0) {
        return;
    }
    // The new bar covers the old one; a shorter one blanks what is left of it.
    const int left = std::max(shownBarLength_ - static_cast<int>(bar.size()), 0);
    std::fprintf(stderr, "\r%s%*s", bar.c_str(), left, "");
    std::fflush(stderr);
    shownBar_ = bar;
    // At least 1, so that even an empty bar on a one-column terminal counts as shown.
    shownBarLength_ = std::max(static_cast<int>(bar.size()), 1);
}
