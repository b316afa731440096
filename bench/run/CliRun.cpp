/*
 * Runs paldrin-cli either directly or through a second start of this same program that measures
 * it. For a measured run, runCli re-executes its own binary with --measure, measureChild starts
 * paldrin-cli there and writes six numbers to a text file, and runCli reads them back and turns
 * them into a CliMeasure or an exception. The two sides share nothing but the argument order and
 * the order of those numbers, so both must change together.
 */
#include "CliRun.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace benchrun {

namespace {

// paldrin-cli may take this long before the launcher kills it.
constexpr std::chrono::minutes kCliDeadline{10};

// The seven arguments of a start against `db`, with this build's launch token.
std::vector<std::string> sevenArguments(const Database& db) {
    return {"Bench", db.server, db.path, "APP", PALDRIN_LAUNCH_TOKEN, db.user, db.password};
}

} // namespace

int measureChild(int argc, char** argv) {
    // Index 0 is the bench program, 1 is --measure, 2 to 5 are the result file, error file, lock
    // folder and program; from 6 on come the program's own arguments, which may be none.
    if (argc < 6) {
        return 2;
    }
    const std::string resultFile = argv[2];
    const std::string errFile = argv[3];
    const std::string lockFolder = argv[4];
    const std::vector<std::string> arguments(argv + 6, argv + argc);
    const auto started = Clock::now();
    clitest::ChildProcess child(argv[5], arguments, {{"FIREBIRD_LOCK", lockFolder}}, kCliDeadline);
    const clitest::ProcessOutcome outcome = child.wait();
    const double wall = secondsSince(started);
    std::ofstream(errFile, std::ios::binary | std::ios::trunc) << outcome.err;
    // An exit code of -1 marks a program that did not exit by itself; the signal then tells why.
    std::ofstream(resultFile) << wall << " " << outcome.cpuSeconds << " " << outcome.peakKiB << " "
                              << (outcome.exited ? outcome.exitCode : -1) << " " << outcome.signal
                              << " " << outcome.timedOut;
    // 0 even when the program failed: its fate travels in the result file, and a non-zero status
    // here means the launcher itself broke.
    return 0;
}

CliMeasure runCli(const fs::path& folder, const Database& db, const std::string& lockFolder,
                  const std::string& option) {
    const std::string resultFile = (folder / "measured.txt").string();
    const std::string errFile = (folder / "stderr.txt").string();
    std::vector<std::string> arguments = {"--measure", resultFile, errFile, lockFolder,
                                          (folder / "paldrin-cli").string()};
    if (!option.empty()) {
        arguments.push_back(option);
    }
    for (const std::string& argument : sevenArguments(db)) {
        arguments.push_back(argument);
    }
    // One minute more than the inner deadline, 11 against 10, so that the launcher outlives a hung
    // paldrin-cli and can still record the time-out.
    clitest::ChildProcess launcher("/proc/self/exe", arguments, {},
                                   kCliDeadline + std::chrono::minutes(1));
    const clitest::ProcessOutcome launched = launcher.wait();
    CliMeasure run;
    long peakKiB = 0;
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    std::ifstream result(resultFile);
    if (!launched.exited || launched.exitCode != 0 ||
        !(result >> run.wall >> run.cpu >> peakKiB >> exitCode >> signal >> timedOut)) {
        throw std::runtime_error("the measuring launcher failed: " + launched.err);
    }
    run.peakMiB = static_cast<double>(peakKiB) * 1024.0 / kMiB;
    std::ifstream err(errFile, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    // Tested before the exit code, so that a run which hit the deadline is reported as such and
    // not by its signal or status.
    if (timedOut) {
        throw std::runtime_error("paldrin-cli was killed after " +
                                 std::to_string(kCliDeadline.count()) + " minutes: " + run.err);
    }
    if (exitCode != 0) {
        throw std::runtime_error("paldrin-cli failed (" +
                                 (signal != 0 ? "signal " + std::to_string(signal)
                                              : "exit status " + std::to_string(exitCode)) +
                                 "): " + run.err);
    }
    return run;
}

std::unique_ptr<clitest::ChildProcess> startCli(const fs::path& folder, const Database& db,
                                                std::chrono::milliseconds deadline) {
    return std::make_unique<clitest::ChildProcess>(folder / "paldrin-cli", sevenArguments(db),
                                                   clitest::Environment{}, deadline);
}

} // namespace benchrun
