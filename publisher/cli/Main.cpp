// paldrin-cli: publishes the list file like the window program, from a
// terminal or a build pipeline. Exit status: 0 every entry published, left
// unchanged or skipped, 1 a file failed (or standard output could not be
// written), 2 start refused or no connection, 130 interrupted by Ctrl-C,
// 143 stopped by SIGTERM. Besides the program's one thread, a watcher
// thread cancels a database call that Ctrl-C, SIGTERM or the time-out must
// end, since the call itself never returns to look; the attachment is made
// on a thread of its own, which is given up when the watch says so.

#include "ConsoleView.h"
#include "ExitStatus.h"
#include "Verify.h"
#include "db/Connection.h"
#include "platform/FileSystem.h"
#include "platform/System.h"
#include "run/Messages.h"
#include "run/PublishingRun.h"
#include "run/Startup.h"
#include "run/UDM.h"
#include "text/CommandLine.h"
#include "text/TextRules.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

using namespace exit_status;

// Argument 7 as this marker takes the password from the variable that the
// Firebird client library itself reads, so that it never shows among the
// program's arguments.
constexpr char kPasswordFromEnvironment[] = "-";
constexpr char kPasswordVariable[] = "ISC_PASSWORD";

constexpr char kUsage[] =
    "usage: paldrin-cli [--dry-run | --verify] [--timeout SECONDS] [--lock-timeout SECONDS]\n"
    "                   CAPTION SERVER DATABASE-PATH REPOSITORY-FOLDER LAUNCH-TOKEN USER PASSWORD\n"
    "       paldrin-cli --help | --version\n"
    "\n"
    "Publishes the files named in ListaArquivos.txt beside the program into the\n"
    "repository tables, one transaction per written file.\n"
    "\n"
    "  --dry-run       connect, read and compare, and print for each entry what a\n"
    "                  real run would do, without writing anything\n"
    "  --verify        connect read-only and compare every listed file, stamp and\n"
    "                  content lines, with what the repository holds: one line per\n"
    "                  entry ('same', 'differs: ...', 'missing', 'skipped, REASON');\n"
    "                  exit status 0 when every entry is the same or skipped, else 1\n"
    "  --timeout S     end the run when the server leaves one request unanswered\n"
    "                  for S seconds (also when connecting): the file under way is\n"
    "                  rolled back and counted failed, exit status 1 (2 while\n"
    "                  connecting); default: 60 more than the lock time-out;\n"
    "                  0: no bound\n"
    "  --lock-timeout S  wait at most S seconds for another publisher that holds\n"
    "                  the repository tables; then the file is counted failed,\n"
    "                  nothing of it written, and the run ends (exit status 1);\n"
    "                  default: PALDRIN_LOCK_TIMEOUT, or 60\n"
    "  PASSWORD        '-' takes the password from the environment variable\n"
    "                  ISC_PASSWORD; the arguments of a process are visible to\n"
    "                  other users\n"
    "\n"
    "Standard output: one line per processed file. Standard error: messages,\n"
    "skipped entries and the summary 'published N, unchanged N, skipped N, failed N'.\n"
    "Exit status: 0 done (skipped entries included), 1 a file failed, 2 start\n"
    "refused, bad option or no connection, 130 interrupted (Ctrl-C), 143 stopped\n"
    "(SIGTERM). Ctrl-C and SIGTERM end a run at once, also while it reads a file,\n"
    "connects or waits for the server: the file under way is rolled back whole,\n"
    "no further file is started, and the status is 130 or 143 also in a dry run\n"
    "and with --verify.\n";

// Longest time-out an option takes: a day.
constexpr int kLongestSetting = 86400;

std::optional<int> secondsOption(const std::string& text, int least) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int seconds = std::stoi(text);
    if (seconds < least || seconds > kLongestSetting) {
        return std::nullopt;
    }
    return seconds;
}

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
        return kNotStarted;
    case RunResult::Outcome::Cancelled:
        return kInterrupted;
    case RunResult::Outcome::InvalidDatabase:
    case RunResult::Outcome::RepositoryBusy:
        return kFileFailed;
    case RunResult::Outcome::ListMissing:
    case RunResult::Outcome::Completed:
        break;
    }
    return result.failed > 0 ? kFileFailed : kSuccess;
}

void printSummary(const RunResult& result, bool dryRun) {
    std::fflush(stdout);
    std::fprintf(stderr, "%spublished %d, unchanged %d, skipped %d, failed %d%s\n",
                 dryRun ? "dry run: " : "", result.published, result.unchanged, result.skipped,
                 result.failed, dryRun ? " (nothing was written)" : "");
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

// The status, for main to return; a program that gave up an attachment the
// client library was still making ends here, without the library's clean-up,
// which would wait for it.
int finished(int status) {
    if (db::attachmentLeftBehind()) {
        platform::endAtOnce(status);
    }
    return status;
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
    auto arguments = platform::programArguments(argc, argv);
    const std::string first = text::argumentAt(arguments, 1);
    if (first == "--help") {
        std::fputs(kUsage, stdout);
        return kSuccess;
    }
    if (first == "--version") {
        std::printf("paldrin-cli %s\n", PALDRIN_VERSION);
        return kSuccess;
    }
    bool dryRun = false;
    bool verify = false;
    std::optional<int> timeout;
    std::optional<int> lockTimeout;
    // Options come first; anything else is the caption, which may be any text.
    for (;;) {
        const std::string option = text::argumentAt(arguments, 1);
        if (option != "--dry-run" && option != "--verify" && option != "--timeout" &&
            option != "--lock-timeout") {
            break;
        }
        arguments.erase(arguments.begin() + 1);
        if (option == "--dry-run" || option == "--verify") {
            (option == "--dry-run" ? dryRun : verify) = true;
            if (dryRun && verify) {
                printError("--dry-run and --verify cannot be given together");
                return kNotStarted;
            }
            continue;
        }
        const std::string value = text::argumentAt(arguments, 1);
        // --timeout 0 sets no bound; a lock time-out always has one.
        const int least = option == "--timeout" ? 0 : 1;
        const std::optional<int> seconds = secondsOption(value, least);
        if (!seconds) {
            printError(option + " takes a whole number of seconds from " + std::to_string(least) +
                       " to " + std::to_string(kLongestSetting) + ", not '" + value + "'");
            return kNotStarted;
        }
        arguments.erase(arguments.begin() + 1);
        (option == "--timeout" ? timeout : lockTimeout) = seconds;
    }

    LaunchArguments launch = parseLaunchArguments(arguments);
    if (!launch.authorized) {
        printError(messages::kNotAuthorized);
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
    const std::string folder = platform::programFolder(arguments);
    if (verify) {
        return finished(
            verifyList(dm, launch.server, launch.databasePath, folder, launch.repositoryFolder));
    }
    ConsoleView view(platform::isTerminal(stdout), dryRun);
    PublishingRun run(dm, view, platform::realFileSystem(), folder, launch.repositoryFolder,
                      launch.server, launch.databasePath);
    run.setDryRun(dryRun);

    try {
        const RunResult result = run.execute();
        if (result.outcome == RunResult::Outcome::ListMissing) {
            printError(std::string(messages::kListFileName) + " not found in " + folder +
                       "; nothing to publish");
        }
        printSummary(result, dryRun);
        if (!dryRun && result.outcome == RunResult::Outcome::Completed && result.published == 0 &&
            result.failed == 0) {
            std::fprintf(stderr, "nothing new to publish\n");
        }
        return finished(withOutputCheck(view, exitStatus(result)));
    } catch (const std::exception& failure) {
        printFailure(failure.what(), view.failure());
        printSummary(view.failure() ? view.failure()->soFar : RunResult{}, dryRun);
        return finished(withOutputCheck(view, kFileFailed));
    }
}
