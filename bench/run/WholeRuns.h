#pragma once

// The main cases, in one mode (embedded or server): a start-up on an empty
// list, then 100 files of 2,000 lines through paldrin-cli and the plain
// client: first publish, newer stamps with unchanged lines (also against a
// bare fetch of the same rows), newer stamps with 1 % changed, equal stamps.
// Also one large file, for paldrin-cli's memory.

#include "BenchFixture.h"
#include "RunReport.h"

#include <cstddef>
#include <map>
#include <string>

namespace benchrun {

class WholeRuns {
public:
    WholeRuns(const Workspace& workspace, std::string mode)
        : workspace_(workspace), mode_(std::move(mode)) {}

    // Every step once on fresh databases; the two sides must leave the same
    // digest after each.
    void round();
    // The median figures of the rounds so far, with their goals.
    void report(int rounds) const;
    // One large file published, then republished with every hundredth line
    // changed: the memory that paldrin-cli needs for one file.
    void largeFile();

private:
    const Workspace& workspace_;
    std::string mode_;
    std::map<std::string, Figures> figures_;
    std::size_t largestFile_ = 0;
};

} // namespace benchrun
