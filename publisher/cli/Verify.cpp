/*
 * Compares the listed files with the repository and turns what is found into console output and an
 * exit status. verifyList hands a ConsoleReport to Verification::execute; findings come back
 * through that report and go to standard output, while error messages and the plain summary go to
 * standard error, so the entry lines can be piped on their own. A failed write is only remembered
 * in the report, and verifyList takes it into account last, after the JSON summary has gone out
 * through the same report.
 */
#include "Verify.h"

#include "ConsoleView.h"
#include "ErrorOutput.h"
#include "ExitStatus.h"
#include "JsonLine.h"
#include "ListFile.h"
#include "platform/FileSystem.h"
#include "platform/System.h"
#include "run/Messages.h"
#include "run/Startup.h"
#include "run/UDM.h"
#include "run/Verification.h"
#include "text/TextRules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

using namespace exit_status;

class ConsoleReport : public VerificationReport {
public:
    ConsoleReport(OutputFormat format, bool quiet) : format_(format), quiet_(quiet) {}

    void finding(const std::string& entry, const VerifyFinding& finding) override {
        // Quiet drops these two kinds before anything is formatted; the other kinds are printed in
        // either format.
        if (quiet_ && (finding.kind == VerifyFinding::Kind::Same ||
                       finding.kind == VerifyFinding::Kind::Skipped)) {
            return;
        }
        // The text form passes through forConsole before the newline is added, so the line end is
        // not part of what it converts. The JSON form is written just as jsonLine returns it.
        print(format_ == OutputFormat::Json ? jsonLine(entry, finding)
                                            : forConsole(entry + ": " + said(finding)) + "\n");
    }

    // A reader that went away does not stop the comparison, but the status
    // says that not everything was told.
    void print(const std::string& text) {
        // The write comes first in the condition, so it is tried for every text even after a
        // failure. Only the first failure is kept, and errno is read straight after it, before
        // another call can change it.
        if (!platform::writeText(stdout, text) && outputFailure.empty()) {
            outputFailure = std::strerror(errno);
        }
    }

    bool stopRequested() override {
        return platform::stopRequested(platform::StopSignal::Interrupt) ||
               platform::stopRequested(platform::StopSignal::Terminate);
    }

    // Empty as long as no write has failed; verifyList reads it once the run is over.
    std::string outputFailure;

private:
    static std::string said(const VerifyFinding& finding) {
        switch (finding.kind) {
        case VerifyFinding::Kind::Same:
            return "same";
        case VerifyFinding::Kind::StampDiffers:
            return "differs: stored stamp " + finding.storedStamp + ", file stamp " +
                   finding.fileStamp;
        case VerifyFinding::Kind::LineDiffers:
            return "differs: line " + std::to_string(finding.line);
        case VerifyFinding::Kind::Missing:
            return "missing";
        case VerifyFinding::Kind::Skipped:
            return "skipped, " + finding.reason;
        // Leaves the switch for the return below it, so that every path returns a text.
        case VerifyFinding::Kind::Refused:
            break;
        }
        return "refused, " + finding.reason;
    }

    static std::string jsonLine(const std::string& entry, const VerifyFinding& finding) {
        JsonLine object;
        object.add("type", "entry").add("entry", entry);
        switch (finding.kind) {
        case VerifyFinding::Kind::Same:
            object.add("outcome", "same");
            break;
        // Both kinds of difference share the outcome "differs"; a reader tells them apart by the
        // fields, two stamps here and a line number in the next case.
        case VerifyFinding::Kind::StampDiffers:
            object.add("outcome", "differs")
                .add("storedStamp", finding.storedStamp)
                .add("fileStamp", finding.fileStamp);
            break;
        case VerifyFinding::Kind::LineDiffers:
            object.add("outcome", "differs").add("line", finding.line);
            break;
        case VerifyFinding::Kind::Missing:
            object.add("outcome", "missing");
            break;
        case VerifyFinding::Kind::Skipped:
            object.add("outcome", "skipped").add("reason", finding.reason);
            break;
        case VerifyFinding::Kind::Refused:
            object.add("outcome", "refused").add("reason", finding.reason);
            break;
        }
        return object.add("verify", true).line();
    }

    OutputFormat format_;
    bool quiet_;
};

// Goes through report.print, so a failed write of the summary is remembered too. The status it
// carries is therefore settled before its own write can fail.
void printJsonSummary(ConsoleReport& report, const VerifyResult& result, int status) {
    report.print(JsonLine()
                     .add("type", "summary")
                     .add("verify", true)
                     .add("same", result.same)
                     .add("differ", result.differing)
                     .add("missing", result.missing)
                     .add("skipped", result.skipped)
                     .add("refused", result.refused)
                     .add("exitStatus", status)
                     .line());
}

void printSummary(const VerifyResult& result) {
    // Standard output may be buffered; flushing it first keeps the entry lines ahead of the
    // summary when both streams go to the same place.
    std::fflush(stdout);
    // The refused part only when there are any, so that the usual summary stays as it was.
    std::fprintf(stderr, "verify: same %d, differ %d, missing %d, skipped %d", result.same,
                 result.differing, result.missing, result.skipped);
    if (result.refused > 0) {
        std::fprintf(stderr, ", refused %d", result.refused);
    }
    std::fputc('\n', stderr);
}

} // namespace

int verifyList(TDM& dm, const std::string& server, const std::string& databasePath,
               const std::string& programFolder, const std::string& listFile,
               const std::string& repositoryFolder, OutputFormat format, bool quiet) {
    platform::FileSystem& files = platform::realFileSystem();
    // Declared outside the try block, because the handler asks it for the entry and line that were
    // under way.
    Verification verification(dm, files, programFolder, repositoryFolder);
    verification.setListFile(listFile);
    ConsoleReport report(format, quiet);
    // If execute throws, nothing is assigned here, and the JSON summary shows the initial values
    // instead of the counts reached by then.
    VerifyResult result;
    int status = kSuccess;
    try {
        result = verification.execute(server, databasePath, report);
        switch (result.outcome) {
        case VerifyResult::Outcome::NotConnected:
            printError(messages::kConnectFailedHead + databasePath + messages::kConnectFailedTail);
            printError(result.cause);
            break;
        case VerifyResult::Outcome::InvalidDatabase:
            // As a run says it: the entry under way first.
            printError(
                (verification.entry().empty() ? "" : shownEntry(verification.entry()) + ": ") +
                messages::kInvalidDatabase);
            printError(result.cause);
            break;
        case VerifyResult::Outcome::ListMissing:
            printError(listMissingText(files, listFile));
            break;
        case VerifyResult::Outcome::Stopped:
        case VerifyResult::Outcome::Completed:
            break;
        }
        // Without a connection there is nothing to count. The format is not asked, so a JSON run
        // gets this summary on standard error as well.
        if (result.outcome != VerifyResult::Outcome::NotConnected && !quiet) {
            printSummary(result);
        }
        status = exitStatus(result);
    } catch (const std::exception& failure) {
        std::string where = shownEntry(verification.entry());
        if (!where.empty()) {
            if (verification.line() > 0) {
                where += ", line " + std::to_string(verification.line());
            }
            where += ": ";
        }
        printError(where + errorReportText(failure.what()));
        status = dm.mayPassWithTime(failure) ? kTryAgainLater : kFileFailed;
    }
    // Stands after the handler, so a run that failed or never connected still ends its output with
    // a summary object.
    if (format == OutputFormat::Json && !quiet) {
        printJsonSummary(report, result, status);
    }
    return withOutputFailure(status, report.outputFailure);
}
