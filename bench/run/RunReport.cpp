/*
 * Turns the figures gathered per round into a printed table, then judges medians and peak memory
 * against fixed goals. The table comes first because printing it also yields the peak that the
 * final memory line needs. A missed goal is only printed as MISSED; nothing is thrown for it.
 * Steps are looked up by their exact names, so the map must hold the first publish and the
 * unchanged republish.
 */
#include "RunReport.h"

#include "BenchFixture.h"

#include <algorithm>
#include <cstdio>

namespace benchrun {

// Sorts its own copy, so the caller's rounds keep their order. An even count gives the upper of
// the two middle values: {1, 2, 3, 4} gives 3. No values give 0.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

namespace {

// The cast comes before the product, so the rates computed from it are floating-point divisions.
constexpr double kRows = static_cast<double>(kFiles) * kLines;

// One line per step; returns paldrin-cli's largest peak over the steps that
// the plain client also did.
double printStepTable(const std::string& mode, int rounds,
                      const std::map<std::string, Figures>& figures) {
    const double rows = kRows;
    std::printf("\n%s, %d files x %d lines (%.0f rows), median of %d round(s)\n", mode.c_str(),
                kFiles, kLines, rows, rounds);
    std::printf("  %-34s %8s %11s %8s %8s %11s %8s %7s\n", "", "cli s", "cli rows/s", "cli cpu",
                "loop s", "loop rows/s", "loop cpu", "speed");
    double peak = 0;
    for (const auto& [name, f] : figures) {
        const double cli = median(f.cli);
        // A step without plain client times, such as the start-up, gets a shorter line, and its
        // peak stays out of the returned maximum.
        if (f.loop.empty()) {
            std::printf("  %-34s %8.3f %11s %8.3f   (peak %.1f MiB)\n", name.c_str(), cli, "",
                        median(f.cpu), median(f.peak));
            continue;
        }
        const double loop = median(f.loop);
        std::printf("  %-34s %8.3f %11.0f %8.3f %8.3f %11.0f %8.3f %7.2f\n", name.c_str(), cli,
                    rows / cli, median(f.cpu), loop, rows / loop, median(f.loopCpu), loop / cli);
        // The table shows the median peak, but the goal is held against the worst round. A step
        // with loop times must also have peaks, since the maximum of an empty range cannot be
        // read.
        peak = std::max(peak, *std::max_element(f.peak.begin(), f.peak.end()));
    }
    return peak;
}

// Paldrin-cli's speed against the plain client's and against a bare fetch.
void printSpeedGoals(const std::string& mode, const std::map<std::string, Figures>& figures) {
    const double rows = kRows;
    const bool embedded = mode == "embedded";
    // at() throws when the name is absent, so this text and the one for the unchanged republish
    // must match the step names in WholeRuns.cpp.
    const Figures& first = figures.at("1 first publish");
    // Plain time over paldrin-cli time, so higher is better: 2.0 s against 1.6 s gives 1.25.
    const double firstSpeed = median(first.loop) / median(first.cli);
    // As fast as the plain client within noise, embedded and over the server.
    const double firstGoal = 0.95;
    std::printf("  first publish: paldrin-cli %.0f rows/s, plain client %.0f rows/s, %.2f "
                "(goal >= %.2f): %s\n",
                rows / median(first.cli), rows / median(first.loop), firstSpeed, firstGoal,
                firstSpeed >= firstGoal ? "met" : "MISSED");
    const Figures& unchanged = figures.at("2 newer stamps, lines unchanged");
    // The ratio is turned round here, so lower is better: 2.1 s against 2.0 s gives 1.05, within
    // the goal.
    const double unchangedVsPlain = median(unchanged.cli) / median(unchanged.loop);
    const double unchangedGoal = 1.10;
    std::printf("  unchanged republish: paldrin-cli %.3f s, plain client %.3f s, %.2f x "
                "(goal <= %.2f): %s\n",
                median(unchanged.cli), median(unchanged.loop), unchangedVsPlain, unchangedGoal,
                unchangedVsPlain <= unchangedGoal ? "met" : "MISSED");
    if (embedded) {
        // The engine works inside both processes: their processor times
        // compare the work without the waits of a shared disk.
        std::printf("  processor time: first publish paldrin-cli %.3f s, plain client %.3f s, "
                    "%.2f; unchanged republish %.3f s, %.3f s, %.2f x\n",
                    median(first.cpu), median(first.loopCpu),
                    median(first.loopCpu) / median(first.cpu), median(unchanged.cpu),
                    median(unchanged.loopCpu), median(unchanged.cpu) / median(unchanged.loopCpu));
    }
    const double fetch = median(unchanged.fetch);
    const double unchangedRatio = median(unchanged.cli) / fetch;
    std::printf("  unchanged republish %.3f s vs bare fetch of its rows %.3f s (%.0f rows/s): "
                "%.2f x (goal <= 1.30): %s\n",
                median(unchanged.cli), fetch, rows / fetch, unchangedRatio,
                unchangedRatio <= 1.3 ? "met" : "MISSED");
}

} // namespace

void reportWholeRuns(const std::string& mode, int rounds,
                     const std::map<std::string, Figures>& figures, std::size_t largestFile) {
    const double peak = printStepTable(mode, rounds, figures);
    printSpeedGoals(mode, figures);
    // The allowance grows with the largest file: one of 2 MiB allows 3 x 2 + 50 = 56 MiB.
    const double goal = 3.0 * static_cast<double>(largestFile) / kMiB + 50.0;
    std::printf("  peak memory of paldrin-cli %.1f MiB, largest file %.2f MiB, goal <= %.1f "
                "MiB: %s\n",
                peak, static_cast<double>(largestFile) / kMiB, goal,
                peak <= goal ? "met" : "MISSED");
}

} // namespace benchrun
