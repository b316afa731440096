// paldrin-cli: publishes the list file like the window program, from a
// terminal or a build pipeline, with the exit statuses of ExitStatus.h.
// Besides the program's one thread, a watcher thread cancels a database call
// that Ctrl-C, SIGTERM or the time-out must end, since the call itself never
// returns to look; the attachment is made on a thread of its own, which is
// given up when the watch says so.

#include "ConsoleView.h"
#include "ErrorOutput.h"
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

// What --help and --version print, and the status they end with; nothing
// for a run.
std::optional<int> actedOn(Options::Action action) {
    switch (action) {
    case Options::Action::Help:
        std::fputs(helpText().c_str(), stdout);
        return kSuccess;
    case Options::Action::Version:
        std::printf("paldrin-cli %s\n", PALDRIN_VERSION);
        return kSuccess;
    case Options::Action::Publish:
        break;
    }
    return std::nullopt;
}

// The launch arguments with the password in place; nothing, once said why,
// when the run may not start.
std::optional<LaunchArguments> launchOf(const std::vector<std::string>& arguments) {
    LaunchArguments launch = parseLaunchArguments(arguments);
    if (!launch.authorized) {
        printError(messages::kNotAuthorized);
        platform::writeText(stderr, helpHint());
        return std::nullopt;
    }
    if (text::trim(text::argumentAt(arguments, 7)) == kPasswordFromEnvironment) {
        const auto password = platform::environmentVariable(kPasswordVariable);
        if (!password) {
            printError(std::string("argument 7 is '-' but ") + kPasswordVariable + " is not set");
            return std::nullopt;
        }
        launch.password = *password;
    }
    return launch;
}

// The credentials, then the environment's settings, which the options
// override.
void configure(TDM& dm, const LaunchArguments& launch, const Options& options) {
    dm.Usuario = launch.user;
    dm.Senha = launch.password;
    applySettings(dm, readEnvironmentSettings());
    if (options.lockTimeout) {
        dm.setLockTimeout(*options.lockTimeout);
    }
    if (options.timeout) {
        dm.setServerTimeout(*options.timeout);
    }
}

// Where a run reads: the program folder and the list file.
struct RunPlace {
    std::string folder;
    std::string listFile;
};

RunPlace placeOf(const Options& options) {
    RunPlace place;
    place.folder = options.folder ? platform::asProgramFolder(*options.folder)
                                  : platform::programFolder(options.arguments);
    place.listFile = options.listFile ? *options.listFile : place.folder + messages::kListFileName;
    return place;
}

// The summary and the status of a run that came to its end.
int reportResult(ConsoleView& view, const RunResult& result, const Options& options,
                 const std::string& listFile) {
    const bool quiet = options.verbosity == Options::Verbosity::Quiet;
    if (result.outcome == RunResult::Outcome::ListMissing) {
        printError(listMissingText(platform::realFileSystem(), listFile));
    }
    if (!quiet) {
        printIndexAdvice(result);
        printSummary(result, options.dryRun);
        if (!options.dryRun && result.outcome == RunResult::Outcome::Completed &&
            result.published == 0 && result.failed == 0) {
            std::fprintf(stderr, "nothing new to publish\n");
        }
    }
    const int status = exitStatus(result);
    if (options.format == OutputFormat::Json && !quiet) {
        printJsonSummary(view, result, options.dryRun, status);
    }
    return status;
}

// The failure, the summary so far and the status of a run that a failure
// ended.
int reportEscape(ConsoleView& view, TDM& dm, const std::exception& failure,
                 const Options& options) {
    const bool quiet = options.verbosity == Options::Verbosity::Quiet;
    if (!quiet) {
        view.reportEscapedFailure(errorReportText(failure.what()));
    }
    printFailure(failure.what(), view.failure());
    const RunResult soFar = view.failure() ? view.failure()->soFar : RunResult{};
    if (!quiet) {
        printIndexAdvice(soFar);
        printSummary(soFar, options.dryRun);
    }
    const bool mayPass =
        view.failure() ? view.failure()->mayPassWithTime : dm.mayPassWithTime(failure);
    const int status = mayPass ? kTryAgainLater : kFileFailed;
    if (options.format == OutputFormat::Json && !quiet) {
        printJsonSummary(view, soFar, options.dryRun, status);
    }
    return status;
}

// Publishes the list, or tells what publishing it would do; the exit status.
int publishList(TDM& dm, const LaunchArguments& launch, const Options& options,
                const RunPlace& place) {
    const bool quiet = options.verbosity == Options::Verbosity::Quiet;
    ConsoleView view(options.format,
                     platform::isTerminal(stderr) && !quiet ? platform::terminalColumns(stderr) : 0,
                     options.dryRun);
    QuietView quietView(view);
    PublishingRun run(dm, quiet ? static_cast<PublishingView&>(quietView) : view,
                      platform::realFileSystem(), place.folder, launch.repositoryFolder,
                      launch.server, launch.databasePath);
    run.setDryRun(options.dryRun);
    run.setListFile(place.listFile);
    int status = kSuccess;
    try {
        status = reportResult(view, run.execute(), options, place.listFile);
    } catch (const std::exception& failure) {
        status = reportEscape(view, dm, failure, options);
    }
    view.flushOutput();
    return withOutputFailure(status, view.outputFailure());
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
    if (const auto status = actedOn(options.action)) {
        return *status;
    }
    const auto launch = launchOf(options.arguments);
    if (!launch) {
        return kNotStarted;
    }
    TDM dm;
    configure(dm, *launch, options);
    // Destroyed before the data module, whose connection it watches.
    const platform::StopWatcher watcher(
        [&dm](platform::StopSignal) { dm.conexao.callWatch().requestStop(); },
        [&dm] { dm.conexao.callWatch().tick(); });
    const RunPlace place = placeOf(options);
    platform::FileSystem& files = platform::realFileSystem();
    if (!files.fileExists(place.listFile)) {
        printError(listMissingText(files, place.listFile));
        return kNotStarted;
    }
    const bool verbose = options.verbosity == Options::Verbosity::Verbose;
    const auto started = std::chrono::steady_clock::now();
    if (verbose) {
        printError("program folder '" + place.folder + "', list file '" + place.listFile + "'");
        printError("connecting to " + buildDatabaseName(launch->server, launch->databasePath) +
                   " as " + launch->user);
    }
    const int status = options.verify
                           ? verifyList(dm, launch->server, launch->databasePath, place.folder,
                                        place.listFile, launch->repositoryFolder, options.format,
                                        options.verbosity == Options::Verbosity::Quiet)
                           : publishList(dm, *launch, options, place);
    // The message names the bound that ran out; the console adds what sets it.
    if (dm.conexao.callWatch().cause() == db::CancelCause::Timeout) {
        printError("--timeout SECONDS sets how long the server may leave a request unanswered");
    }
    if (verbose) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::fprintf(stderr, "took %.2f s\n", took.count());
    }
    return programEnd(status);
}
