// paldrin-cli: publishes the list file like the window program, from a
// terminal or a build pipeline. Exit status: 0 every entry published or left
// unchanged, 1 a file failed, 2 start refused or no connection, 130 interrupted.

#include "ConsoleView.h"
#include "platform/FileSystem.h"
#include "platform/ProgramArguments.h"
#include "platform/Terminal.h"
#include "run/Messages.h"
#include "run/PublishingRun.h"
#include "run/Startup.h"
#include "run/UDM.h"

#include <cstdio>
#include <exception>

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFileFailed = 1;
constexpr int kExitNotStarted = 2;
constexpr int kExitInterrupted = 130;

void printError(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", forConsole(text).c_str());
}

int exitStatus(const RunResult& result) {
    switch (result.outcome) {
    case RunResult::Outcome::NotConnected:
        return kExitNotStarted;
    case RunResult::Outcome::Cancelled:
        return kExitInterrupted;
    case RunResult::Outcome::InvalidDatabase:
        return kExitFileFailed;
    case RunResult::Outcome::ListMissing:
    case RunResult::Outcome::Completed:
        break;
    }
    return result.failed > 0 ? kExitFileFailed : kExitSuccess;
}

} // namespace

int main(int argc, char** argv) {
    platform::watchStopSignals({platform::StopSignal::Interrupt});
    const auto arguments = platform::programArguments(argc, argv);
    const LaunchArguments launch = parseLaunchArguments(arguments);
    if (!launch.authorized) {
        printError(messages::kNotAuthorized);
        return kExitNotStarted;
    }

    TDM dm;
    dm.Usuario = launch.usuario;
    dm.Senha = launch.senha;
    const std::string folder = platform::programFolder(arguments);
    ConsoleView view(launch.server, launch.databasePath, platform::isTerminal(stdout));
    PublishingRun run(dm, view, platform::realFileSystem(), folder, launch.pastaDestino);

    try {
        const RunResult result = run.execute();
        if (result.outcome == RunResult::Outcome::ListMissing) {
            printError(std::string(messages::kListFileName) + " not found in " + folder +
                       "; nothing to publish");
        }
        std::fflush(stdout);
        std::fprintf(stderr, "published %d, unchanged %d, failed %d\n", result.published,
                     result.unchanged, result.failed);
        if (result.outcome == RunResult::Outcome::Completed && result.published == 0 &&
            result.failed == 0) {
            std::fprintf(stderr, "nothing new to publish\n");
        }
        return exitStatus(result);
    } catch (const std::exception& failure) {
        printError(errorReportText(failure.what()));
        return kExitFileFailed;
    }
}
