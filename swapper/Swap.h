#pragma once

#include "swapper/FileSystem.h"

#include <chrono>

namespace corvell {

// How long the swap keeps trying a file that another process holds.
struct SwapTiming {
    std::chrono::milliseconds pause{100};
    // Total pause after which each step (copying the replacement beside the
    // target, moving the target aside, moving the replacement in) is given up.
    std::chrono::milliseconds bound{60'000};
};

enum class SwapOutcome {
    Installed,
    // An argument was empty, or the replacement did not exist or was no
    // regular file: no new version was installed.
    Unchanged,
    // The target could not be moved aside, nor could the replacement take
    // its place; the target stays as it was.
    TargetHeld,
    // The replacement could not be moved in; the old version went back if
    // its place was still free.
    ReplacementHeld,
    // The replacement disappeared before it was moved in; the old version went back.
    ReplacementVanished,
    // A directory stands at the target path: no file can take its place.
    // Nothing changed and nothing was opened.
    TargetIsAFolder,
};

// The target path with "_old" appended, extension and all.
PathText sideFileOf(const PathText& target);

// The target path with "_copy" appended: where a replacement that a rename
// cannot install is copied first. Where that name would be too long for the
// file system, the target's name is shortened, the same way for every run.
PathText copyFileOf(const PathText& target);

// Installs the replacement over the target, keeping the old version as the
// side file until the new one is in place, then opens whatever program or
// file stands at the target path. The old version is never deleted before
// the new one stands in its place; when the target path is empty, or holds
// only a link that leads nowhere, and the side file holds a version, that
// side file is the old version. A replacement that is a link, or lies on
// another volume, is first copied beside the target and the copy installed;
// the replacement path is removed once it is in place. A replacement that is
// no regular file is none.
SwapOutcome swapAndOpen(FileSystem& fs, const PathText& target, const PathText& replacement,
                        const SwapTiming& timing = {});

} // namespace corvell
