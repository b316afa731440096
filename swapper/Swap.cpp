#include "Swap.h"

#include <optional>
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

// Removes the side file unless it is, or leads to, the replacement or the
// file `kept`. Without the replacement's identity nothing is removed: the
// side file might be the replacement.
void removeSideFile(FileSystem& fs, const PathText& side,
                    const std::optional<FileIdentity>& replacementId,
                    const std::optional<FileIdentity>& kept) {
    if (!replacementId) {
        return;
    }
    const auto sideId = fs.identity(side);
    if (sideId && (sideId == replacementId || sideId == kept)) {
        return;
    }
    fs.remove(side);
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
    // Taken before anything moves: the side file is known by these, not by
    // its name, which may be the replacement's own or lead to it.
    const auto replacementId = fs.identity(replacement);
    const auto oldVersionId = fs.identity(target);

    // A side file left by an earlier swap would block the move aside.
    removeSideFile(fs, side, replacementId, oldVersionId);

    // The old version goes aside. Where it cannot (the side file stays, or a
    // folder stands there), it is not deleted: the replacement may take its
    // place only in one step, so that one of them always stands there.
    bool installed = false;
    const bool targetCleared = retryUntil(
        fs, timing, [&] { return installed || !fs.exists(target); },
        [&] {
            fs.move(target, side);
            if (!fs.exists(target)) {
                return;
            }
            fs.replace(replacement, target);
            installed = !fs.exists(replacement) && fs.identity(target) != oldVersionId;
            if (!installed) {
                removeSideFile(fs, side, replacementId, oldVersionId);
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
        // user's program still starts. Only the file this swap moved aside
        // goes back; an older side file would start an older program.
        outcome = replacementGone ? SwapOutcome::ReplacementVanished : SwapOutcome::ReplacementHeld;
        if (oldVersionId && fs.identity(side) == oldVersionId) {
            fs.move(side, target);
        }
    } else if (replacementGone) {
        // The old version may still be running; then it stays until the next
        // swap. A side file that the installed target leads to stays.
        removeSideFile(fs, side, replacementId, fs.identity(target));
    } else {
        outcome = SwapOutcome::ReplacementHeld;
    }
    openIfPresent(fs, target);
    return outcome;
}

} // namespace corvell
