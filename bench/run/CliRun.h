#pragma once

// paldrin-cli as the benchmark runs it: the copy in a program folder, started
// with the seven arguments for a database, measured from outside.

#include "BenchFixture.h"
#include "ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace benchrun {

struct CliMeasure {
    double wall = 0;
    double cpu = 0;     // user and system time of paldrin-cli
    double peakMiB = 0; // its largest resident set
    std::string err;    // what it wrote to standard error
};

// The measuring launcher, run as `bench_run --measure RESULT ERR LOCK PROGRAM
// ARGUMENTS...`: runs the program and writes its wall time, processor time,
// peak resident set and how it ended to RESULT, its standard error to ERR. A
// fresh small process of its own, because a child's peak resident set counts
// what its parent held when it forked.
int measureChild(int argc, char** argv);

// Runs the copy of paldrin-cli in `folder` through the measuring launcher;
// throws when it does not succeed. `option`, when not empty, goes before the
// seven arguments (--verify).
CliMeasure runCli(const std::filesystem::path& folder, const Database& db,
                  const std::string& lockFolder, const std::string& option = "");

// Starts the copy of paldrin-cli in `folder` directly, for a case that
// follows its output as it goes.
std::unique_ptr<clitest::ChildProcess> startCli(const std::filesystem::path& folder,
                                                const Database& db,
                                                std::chrono::milliseconds deadline);

} // namespace benchrun
