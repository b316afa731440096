#include "Swap.h"

#include <string_view>

namespace corvell {

namespace {

// Runs attempt until done() holds, pausing between attempts until the pauses
// add up to the bound. Returns whether done() was reached.
template <typename Done, typename Attempt>
bool retryUntil(FileSystem& fs, const SwapTiming& timing, Done done, Attempt attempt) {
    if (done()) {
        return true;
    }
    for (std::chrono::milliseconds waited{0};; waited += timing.pause) {
        attempt();
        if (done()) {
            return true;
        }
        if (waited >= timing.bound) {
            return false;
        }
        fs.pause(timing.pause);
    }
}

void openIfPresent(FileSystem& fs, const PathText& target) {
    if (!target.empty() && fs.exists(target)) {
        fs.open(target);
    }
}

} // namespace

PathText sideFileOf(const PathText& target) {
    PathText side = target;
    for (const char c : std::string_view("_old")) {
        side.push_back(static_cast<PathText::value_type>(c));
    }
    return side;
}

SwapOutcome swapAndOpen(FileSystem& fs, const PathText& target, const PathText& replacement,
                        const SwapTiming& timing) {
    if (target.empty() || replacement.empty() || !fs.exists(replacement)) {
        openIfPresent(fs, target);
        return SwapOutcome::Unchanged;
    }
    const PathText side = sideFileOf(target);

    // A side file left by an earlier swap would block the move aside.
    if (fs.exists(side)) {
        fs.remove(side);
    }

    const bool targetCleared = retryUntil(
        fs, timing, [&] { return !fs.exists(target); },
        [&] {
            fs.move(target, side);
            if (fs.exists(target)) {
                fs.remove(target);
            }
        });
    if (!targetCleared) {
        openIfPresent(fs, target);
        return SwapOutcome::TargetHeld;
    }

    const bool replacementGone = retryUntil(
        fs, timing, [&] { return !fs.exists(replacement); }, [&] { fs.move(replacement, target); });

    SwapOutcome outcome = SwapOutcome::Installed;
    if (!fs.exists(target)) {
        // Nothing was installed: put the old version back so that the
        // user's program still starts.
        outcome = replacementGone ? SwapOutcome::ReplacementVanished : SwapOutcome::ReplacementHeld;
        if (fs.exists(side)) {
            fs.move(side, target);
        }
    } else if (replacementGone) {
        // The old version may still be running; then it stays until the next swap.
        fs.remove(side);
    } else {
        outcome = SwapOutcome::ReplacementHeld;
    }
    openIfPresent(fs, target);
    return outcome;
}

} // namespace corvell
