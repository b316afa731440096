#include "swapper/Swap.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvell {

namespace {

using Identity = std::optional<FileIdentity>;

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

PathText withSuffix(const PathText& path, std::string_view suffix) {
    PathText result = path;
    for (const char c : suffix) {
        result.push_back(static_cast<PathText::value_type>(c));
    }
    return result;
}

// The longest name of one file that the file systems take: 255 bytes on
// Linux, 255 UTF-16 units on Windows.
constexpr std::size_t kNameLimit = 255;

// Where the file's own name begins, after the last folder separator.
std::size_t nameStart(const PathText& path) {
    constexpr bool windowsPaths = std::filesystem::path::preferred_separator == '\\';
    const PathText separators = windowsPaths ? PathText{'\\', '/', ':'} : PathText{'/'};
    const auto separator = path.find_last_of(separators);
    return separator == PathText::npos ? 0 : separator + 1;
}

// Whether the unit continues a character begun before it: a UTF-8 byte
// after the first, or the second half of a UTF-16 surrogate pair.
bool continuesACharacter(PathText::value_type unit) {
    const auto code = static_cast<std::make_unsigned_t<PathText::value_type>>(unit);
    if constexpr (sizeof(unit) == 1) {
        return (code & 0xC0) == 0x80;
    } else {
        return (code & 0xFC00) == 0xDC00;
    }
}

// 64-bit FNV-1a of the units from `from` on, in 16 hexadecimal digits: the
// same on every run and in every build.
std::string digestOf(const PathText& text, std::size_t from) {
    std::uint64_t hash = 14'695'981'039'346'656'037ULL;
    for (std::size_t i = from; i < text.size(); ++i) {
        hash ^= static_cast<std::make_unsigned_t<PathText::value_type>>(text[i]);
        hash *= 1'099'511'628'211ULL;
    }
    std::string digits(16, '0');
    for (std::size_t i = digits.size(); i-- > 0; hash >>= 4) {
        digits[i] = "0123456789abcdef"[hash & 0xF];
    }
    return digits;
}

// Puts the file at `from` at the target path. A link there that leads to
// nothing readable holds no version: the file takes its name in one step.
void putAtTarget(FileSystem& fs, const PathText& from, const PathText& target) {
    if (fs.occupied(target) && !fs.exists(target) && !fs.isFolder(target)) {
        fs.replace(from, target);
    } else {
        fs.move(from, target);
    }
}

void openIfPresent(FileSystem& fs, const PathText& target) {
    if (!target.empty() && fs.exists(target)) {
        fs.open(target);
    }
}

// Removes the side file unless it is, or leads to, one of the files `kept`.
// Without the replacement's identity nothing is removed: the side file might
// be the replacement.
void removeSideFile(FileSystem& fs, const PathText& side, const Identity& replacementId,
                    std::initializer_list<Identity> kept) {
    if (!replacementId) {
        return;
    }
    const auto sideId = fs.identity(side);
    if (sideId == replacementId) {
        return;
    }
    for (const Identity& file : kept) {
        if (sideId && sideId == file) {
            return;
        }
    }
    fs.remove(side);
}

// With nothing at the target path, a side file is the last version of the
// target that is left (a swap was stopped after moving it aside): it goes
// back to its place.
void putBackLastVersion(FileSystem& fs, const PathText& target) {
    const PathText side = sideFileOf(target);
    if (!target.empty() && !fs.exists(target) && !fs.isFolder(target) && fs.exists(side)) {
        putAtTarget(fs, side, target);
    }
}

} // namespace

PathText sideFileOf(const PathText& target) {
    return withSuffix(target, "_old");
}

PathText copyFileOf(const PathText& target) {
    const PathText whole = withSuffix(target, "_copy");
    const std::size_t start = nameStart(target);
    if (whole.size() - start <= kNameLimit) {
        return whole;
    }
    // The name's beginning, whole characters only, and a digest of all of
    // it, so that two long names that differ only at their ends do not
    // share a copy.
    const std::string tail = "~" + digestOf(target, start) + "_copy";
    std::size_t end = start + kNameLimit - tail.size();
    while (end > start && continuesACharacter(target[end])) {
        --end;
    }
    return withSuffix(target.substr(0, end), tail);
}

SwapOutcome swapAndOpen(FileSystem& fs, const PathText& target, const PathText& replacement,
                        const SwapTiming& timing) {
    if (target.empty() || replacement.empty() || !fs.exists(replacement) ||
        !fs.isRegularFile(replacement)) {
        putBackLastVersion(fs, target);
        if (!target.empty()) {
            // A copy that a killed run left; one that another run is still
            // working with stays.
            fs.removeAbandoned(copyFileOf(target));
        }
        openIfPresent(fs, target);
        return SwapOutcome::Unchanged;
    }
    // Waiting cannot turn a directory into something a file may replace.
    if (fs.isFolder(target)) {
        return SwapOutcome::TargetIsAFolder;
    }
    const PathText side = sideFileOf(target);
    const PathText copy = copyFileOf(target);
    // Taken before anything moves: the side file is known by these, not by
    // its name, which may be the replacement's own or lead to it.
    const Identity replacementId = fs.identity(replacement);

    // A copy at that name is one a killed run left, or one another run is
    // still working with (removeAbandoned leaves that alone).
    auto removeEarlierCopy = [&] {
        if (fs.identity(copy) != replacementId) {
            fs.removeAbandoned(copy);
        }
    };
    removeEarlierCopy();

    // The file to be renamed onto the target: the replacement itself, or a
    // copy of it made beside the target while the old version still stands.
    PathText staged = replacement;
    if (!fs.renameInstalls(replacement, target)) {
        bool copied = false;
        retryUntil(
            fs, timing, [&] { return copied || !fs.exists(replacement); },
            [&] {
                removeEarlierCopy();
                copied = fs.copy(replacement, copy);
            });
        if (!copied) {
            putBackLastVersion(fs, target);
            openIfPresent(fs, target);
            return fs.exists(replacement) ? SwapOutcome::ReplacementHeld
                                          : SwapOutcome::ReplacementVanished;
        }
        staged = copy;
    }
    const Identity stagedId = fs.identity(staged);

    Identity oldVersionId = fs.identity(target);
    if (!fs.exists(target) && fs.exists(side) && fs.identity(side) != replacementId &&
        fs.identity(side) != stagedId) {
        // The last version: it stays until the new one is in place and goes
        // back if that does not happen.
        oldVersionId = fs.identity(side);
    } else {
        // A side file left by an earlier swap would block the move aside.
        removeSideFile(fs, side, replacementId, {stagedId, oldVersionId});
    }

    // The old version goes aside. Where it cannot (the side file stays, or a
    // folder stands there), it is not deleted: the new one may take its
    // place only in one step, so that one of them always stands there.
    bool installed = false;
    const bool targetCleared = retryUntil(
        fs, timing, [&] { return installed || !fs.exists(target); },
        [&] {
            fs.move(target, side);
            if (!fs.exists(target)) {
                return;
            }
            fs.replace(staged, target);
            installed = !fs.exists(staged) && fs.identity(target) != oldVersionId;
            if (!installed) {
                removeSideFile(fs, side, replacementId, {stagedId, oldVersionId});
            }
        });

    SwapOutcome outcome = SwapOutcome::TargetHeld;
    if (targetCleared) {
        const bool stagedGone = retryUntil(
            fs, timing, [&] { return !fs.exists(staged); },
            [&] { putAtTarget(fs, staged, target); });
        if (!fs.exists(target)) {
            // Nothing was installed: put the old version back so that the
            // user's program still starts. Only the old version goes back;
            // an older side file would start an older program.
            outcome = stagedGone ? SwapOutcome::ReplacementVanished : SwapOutcome::ReplacementHeld;
            if (oldVersionId && fs.identity(side) == oldVersionId) {
                putAtTarget(fs, side, target);
            }
        } else if (stagedGone) {
            outcome = SwapOutcome::Installed;
            // The old version may still be running; then it stays until the
            // next swap. A side file that is the installed file under
            // another name (the replacement was a hard link of the target)
            // goes: nothing of it is lost.
            const Identity installedId = fs.identity(target);
            if (installedId && fs.identity(side) == installedId) {
                fs.remove(side);
            } else {
                removeSideFile(fs, side, replacementId, {});
            }
            // The copy stands in for the replacement, which is used up as a
            // moved one would be, unless a newer file has taken its path.
            if (staged != replacement && fs.identity(replacement) == replacementId) {
                fs.remove(replacement);
            }
        } else {
            outcome = SwapOutcome::ReplacementHeld;
        }
    }
    if (staged != replacement && fs.identity(staged) == stagedId) {
        fs.remove(staged);
    }
    openIfPresent(fs, target);
    return outcome;
}

} // namespace corvell
