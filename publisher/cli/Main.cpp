// paldrin-cli: publishes the list file like the window program, from a
// terminal or a build pipeline, with the exit statuses of ExitStatus.h.
// Besides the program's one thread, a watcher thread cancels a database call
// that Ctrl-C, SIGTERM or the time-out must end, since the call itself never
// returns to look; the attachment is made on a thread of its own, which is
// given up when the watch says so.

#include "ConsoleView.h"
#include "ExitStatus.h"
#include "JsonLine.h"
#include "ListFile.h"
#include "Options.h"
#include "QuietView.h"
#include "Verify.h"
#include "platform/FileSystem.h"
#include "platform/System.h"
#include "run/EnvironmentSettings.h"
#include "run/Messages.h"
#include "run/PublishingRun.h"
#include "run/Startup.h"
#include "run/UDM.h"
#include "text/CommandLine.h"
#include "text/TextRules.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace exit_status;

// Argument 7 as this marker takes the password from the variable that the
// Firebird client library itself reads, so that it never shows among the
// program's arguments.
constexpr char kPasswordFromEnvironment[] = "-";
constexpr char kPasswordVariable[] = "ISC_PASSWORD";

void printError(const std::string& text) {
    std::fflush(stdout);
    platform::writeText(stderr, forConsole(text) + "\n");
}

int exitStatus(const RunResult& result) {
    if (const auto stopped = stopStatus()) {
        return *stopped;
    }
    switch (result.outcome) {
    case RunResult::Outcome::NotConnected:
        return result.mayPassWithTime ? kTryAgainLater : kNotStarted;
    case RunResult::Outcome::ListMissing:
        return kNotStarted;
    case RunResult::Outcome::Cancelled:
        return kInterrupted;
    case RunResult::Outcome::InvalidDatabase:
        return result.mayPassWithTime ? kTryAgainLater : kFileFailed;
    case RunResult::Outcome::RepositoryBusy:
    case RunResult::Outcome::CommitUnknown:
        return kTryAgainLater;
    case RunResult::Outcome::Completed:
        break;
    }
    return result.failed > 0 ? kFileFailed : kSuccess;
}

// Said once, before the summary, for the administrator: the program never
// changes the schema itself.
void printIndexAdvice(const RunResult& result) {
    if (result.contentUnindexed) {
        printError("REPOSITORIO_DADOS has no index that leads with ID, so every written file "
                   "searches the whole table; this index makes it fast:\n"
                   "  CREATE INDEX REPOSITORIO_DADOS_ID ON REPOSITORIO_DADOS (ID, SEQUENCIA);");
    }
}

void printSummary(const RunResult& result, bool dryRun) {
    std::fflush(stdout);
    std::fprintf(stderr, "%spublished %d, unchanged %d, skipped %d, failed %d",
                 dryRun ? "dry run: " : "", result.published, result.unchanged, result.skipped,
                 result.failed);
    // Only when there are any, so that the usual summary stays as it was.
    if (result.unknown > 0) {
        std::fprintf(stderr, ", unknown %d", result.unknown);
    }
    std::fprintf(stderr, "%s\n", dryRun ? " (nothing was written)" : "");
}

// The summary as the last line of --format json, for the exit status given.
void printJsonSummary(ConsoleView& view, const RunResult& result, bool dryRun, int status) {
    JsonLine summary;
    summary.add("type", "summary");
    if (dryRun) {
        summary.add("dryRun", true);
    }
    summary.add("published", result.published)
        .add("unchanged", result.unchanged)
        .add("skipped", result.skipped)
        .add("failed", result.failed)
        .add("unknown", result.unknown)
        .add("exitStatus", status);
    view.printJson(summary.line());
}

// The failure's text as the window reports it, after the entry and line
// where it happened, and the reason behind it on the next line.
void printFailure(const std::string& text, const std::optional<RunFailure>& failure) {
    std::string where;
    if (failure && !failure->entry.empty()) {
        where = shownEntry(failure->entry);
        if (failure->line > 0) {
            where += ", line " + std::to_string(failure->line);
        }
        where += ": ";
    }
    printError(where + errorReportText(text));
    if (failure && !failure->cause.empty()) {
        printError(failure->cause);
    }
}

// The outcome with a failed write to standard output added: the list is
// finished, but a pipeline must not take the run for a clean one.
int withOutputCheck(ConsoleView& view, int status) {
    view.flushOutput();
    if (view.outputFailure().empty()) {
        return status;
    }
    std::fprintf(stderr, "cannot write to standard output: %s\n", view.outputFailure().c_str());
    return status == kSuccess ? kFileFailed : status;
}

} // namespace

int main(int argc, char** argv) {
    platform::watchStopSignals({platform::StopSignal::Interrupt, platform::StopSignal::Terminate});
    platform::keepRunningOnClosedOutput();
    Options options;
    try {
        options = parseOptions(platform::programArguments(argc, argv));
    } catch (const OptionError& refused) {
        printError(refused.what());
        platform::writeText(stderr, usageText());
        return kNotStarted;
    }
    if (options.action == Options::Action::Help) {
        std::fputs(helpText().c_str(), stdout);
        return kSuccess;
    }
    if (options.action == Options::Action::Version) {
        std::printf("paldrin-cli %s\n", PALDRIN_VERSION);
        return kSuccess;
    }
    const std::vector<std::string>& arguments = options.arguments;
    const bool dryRun = options.dryRun;
    const bool verify = options.verify;
    const std::optional<int> timeout = options.timeout;
    const std::optional<int> lockTimeout = options.lockTimeout;

    LaunchArguments launch = parseLaunchArguments(arguments);
    if (!launch.authorized) {
        printError(messages::kNotAuthorized);
        platform::writeText(stderr, helpHint());
        return kNotStarted;
    }
    if (text::trim(text::argumentAt(arguments, 7)) == kPasswordFromEnvironment) {
        const auto password = platform::environmentVariable(kPasswordVariable);
        if (!password) {
            printError(std::string("argument 7 is '-' but ") + kPasswordVariable + " is not set");
            return kNotStarted;
        }
        launch.password = *password;
    }

    TDM dm;
    dm.Usuario = launch.user;
    dm.Senha = launch.password;
    // The environment's settings first, which the options override.
    applySettings(dm, readEnvironmentSettings());
    if (lockTimeout) {
        dm.setLockTimeout(*lockTimeout);
    }
    if (timeout) {
        dm.setServerTimeout(*timeout);
    }
    // Destroyed before the data module, whose connection it watches.
    const platform::StopWatcher watcher(
        [&dm](platform::StopSignal) { dm.conexao.callWatch().requestStop(); },
        [&dm] { dm.conexao.callWatch().tick(); });
    const std::string folder = options.folder ? platform::asProgramFolder(*options.folder)
                                              : platform::programFolder(arguments);
    const std::string listFile =
        options.listFile ? *options.listFile : folder + messages::kListFileName;
    platform::FileSystem& files = platform::realFileSystem();
    if (!files.fileExists(listFile)) {
        printError(listMissingText(files, listFile));
        return kNotStarted;
    }
    const bool quiet = options.verbosity == Options::Verbosity::Quiet;
    const bool verbose = options.verbosity == Options::Verbosity::Verbose;
    const auto started = std::chrono::steady_clock::now();
    if (verbose) {
        printError("program folder '" + folder + "', list file '" + listFile + "'");
        printError("connecting to " + buildDatabaseName(launch.server, launch.databasePath) +
                   " as " + launch.user);
    }
    // How long the run took, for --verbose, whichever way it ended.
    const auto ended = [&](int status) {
        // The message names the bound that ran out; the console adds what sets it.
        if (dm.conexao.callWatch().cause() == db::CancelCause::Timeout) {
            printError("--timeout SECONDS sets how long the server may leave a request unanswered");
        }
        if (verbose) {
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
            std::fprintf(stderr, "took %.2f s\n", took.count());
        }
        return programEnd(status);
    };
    if (verify) {
        return ended(verifyList(dm, launch.server, launch.databasePath, folder, listFile,
                                launch.repositoryFolder, options.format, quiet));
    }
    ConsoleView view(options.format,
                     platform::isTerminal(stderr) && !quiet ? platform::terminalColumns(stderr) : 0,
                     dryRun);
    QuietView quietView(view);
    PublishingRun run(dm, quiet ? static_cast<PublishingView&>(quietView) : view, files, folder,
                      launch.repositoryFolder, launch.server, launch.databasePath);
    run.setDryRun(dryRun);
    run.setListFile(listFile);

    try {
        const RunResult result = run.execute();
        if (result.outcome == RunResult::Outcome::ListMissing) {
            printError(listMissingText(files, listFile));
        }
        if (!quiet) {
            printIndexAdvice(result);
            printSummary(result, dryRun);
            if (!dryRun && result.outcome == RunResult::Outcome::Completed &&
                result.published == 0 && result.failed == 0) {
                std::fprintf(stderr, "nothing new to publish\n");
            }
        }
        const int status = exitStatus(result);
        if (options.format == OutputFormat::Json && !quiet) {
            printJsonSummary(view, result, dryRun, status);
        }
        return ended(withOutputCheck(view, status));
    } catch (const std::exception& failure) {
        if (!quiet) {
            view.reportEscapedFailure(errorReportText(failure.what()));
        }
        printFailure(failure.what(), view.failure());
        const RunResult soFar = view.failure() ? view.failure()->soFar : RunResult{};
        if (!quiet) {
            printIndexAdvice(soFar);
            printSummary(soFar, dryRun);
        }
        const bool mayPass =
            view.failure() ? view.failure()->mayPassWithTime : dm.mayPassWithTime(failure);
        const int status = mayPass ? kTryAgainLater : kFileFailed;
        if (options.format == OutputFormat::Json && !quiet) {
            printJsonSummary(view, soFar, dryRun, status);
        }
        return ended(withOutputCheck(view, status));
    }
}
