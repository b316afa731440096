#pragma once

// The table and the goals of the main cases: each step's times through
// paldrin-cli and the plain client, and their ratios.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace benchrun {

// One step's figures, one value per round.
struct Figures {
    std::vector<double> cli, loop, fetch, cpu, loopCpu, peak;
};

double median(std::vector<double> values);

// Prints the steps of `figures` in the order of their names and the goals
// of the first publish, the unchanged republish and paldrin-cli's memory.
void reportWholeRuns(const std::string& mode, int rounds,
                     const std::map<std::string, Figures>& figures, std::size_t largestFile);

} // namespace benchrun
