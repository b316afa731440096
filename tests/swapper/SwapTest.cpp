#include "swapper/Swap.h"
#include "FakeFileSystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

using corvell::SwapOutcome;
using namespace std::chrono_literals;

namespace {

using Files = std::map<std::string, std::string>;

// 60 s of 100 ms pauses.
constexpr int kBoundPauses = 600;

struct SwapCase {
    const char* name;
    // Runs before the swap. It can also set onPause, which lets a row change files while the swap
    // is waiting.
    std::function<void(FakeFileSystem&)> arrange;
    std::string target;
    std::string replacement;
    SwapOutcome outcome;
    // Compared with the complete listing, so a leftover side file or copy fails the row. A link is
    // listed as "-> " and the path it leads to; a directory isn't listed itself, though files
    // inside it are.
    Files after;
    // Paths in the order they were opened. Empty means that nothing may be opened.
    std::vector<std::string> opened;
    // Fixes the elapsed time too, because the test expects 100 ms for each pause: 3 here means the
    // fake clock stands at 300 ms.
    int pauses;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// SwapCase. Failures then show the row's name instead of a dump of bytes.
void PrintTo(const SwapCase& c, std::ostream* os) {
    *os << c.name;
}

// The contents, not the paths, tell the versions apart: once app.new has been moved to app.exe,
// only "new" shows that the swap took place.
void oldAndNew(FakeFileSystem& fs) {
    fs.addFile("app.exe", "old");
    fs.addFile("app.new", "new");
}

const SwapCase kSwapCases[] = {
    {"first_installation",
     [](FakeFileSystem& fs) { fs.addFile("app.new", "new"); },
     "app.exe",
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     {"app.exe"},
     0},
    {"plain_swap",
     oldAndNew,
     "app.exe",
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     {"app.exe"},
     0},
    {"side_file_left_from_before",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         // The third content, "older", separates this leftover from the version that the swap
         // itself moves aside. Neither may remain at the end.
         fs.addFile("app.exe_old", "older");
     },
     "app.exe",
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     {"app.exe"},
     0},
    {"running_program_moves_but_cannot_be_deleted",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         // The refusal is set on app.exe but has its effect at app.exe_old: it follows the file
         // when that is moved. The swap still counts as Installed and doesn't wait for the delete.
         fs.refuseDeletes("app.exe", FakeFileSystem::kForever);
     },
     "app.exe",
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}, {"app.exe_old", "old"}},
     {"app.exe"},
     0},
    {"side_file_that_cannot_be_deleted_lets_the_replacement_take_the_target_s_place",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         fs.addFile("app.exe_old", "older");
         // With the side path blocked, the old version can't be moved aside, so the replacement
         // goes over the target directly. Zero pauses means that a stuck side file costs no
         // waiting as long as the replacement is free.
         fs.refuseDeletes("app.exe_old", FakeFileSystem::kForever);
     },
     "app.exe",
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}, {"app.exe_old", "older"}},
     {"app.exe"},
     0},
    {"target_held_for_three_attempts",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         fs.refuseMoves("app.exe", 3);
         // The expected files have no app.exe_old, so these refusals must be used up during the
         // three failed attempts. One left over would keep the side file, as in
         // ASideFileLeftBehindGoesAtTheNextSwap.
         fs.refuseDeletes("app.exe", 3);
     },
     "app.exe",
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     {"app.exe"},
     3},
    {"replacement_held_for_five_attempts",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         // Five refusals cost five pauses; the try after the fifth pause, at 500 ms, succeeds.
         fs.refuseMoves("app.new", 5);
     },
     "app.exe",
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     {"app.exe"},
     5},
    {"target_never_released_changes_nothing",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         // 24 h is far beyond the 60 s bound, so the hold outlasts the run. The old version is
         // still opened after the wait.
         fs.holdUntil("app.exe", 24h);
     },
     "app.exe",
     "app.new",
     SwapOutcome::TargetHeld,
     {{"app.exe", "old"}, {"app.new", "new"}},
     {"app.exe"},
     kBoundPauses},
    {"replacement_never_released_puts_the_old_version_back",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         // Here the target can be moved aside, which makes the outcome ReplacementHeld and not
         // TargetHeld. The old version has to be back at app.exe, with no side file left, before
         // it is opened.
         fs.holdUntil("app.new", 24h);
     },
     "app.exe",
     "app.new",
     SwapOutcome::ReplacementHeld,
     {{"app.exe", "old"}, {"app.new", "new"}},
     {"app.exe"},
     kBoundPauses},
    {"directory_at_the_target_is_left_at_once",
     [](FakeFileSystem& fs) {
         // Waiting can't turn a folder into a file, so the run ends without a pause and opens
         // nothing. The folder doesn't show in the expected files.
         fs.addDirectory("app.exe");
         fs.addFile("app.new", "new");
     },
     "app.exe",
     "app.new",
     SwapOutcome::TargetIsAFolder,
     {{"app.new", "new"}},
     {},
     0},
    {"link_to_a_directory_at_the_target_is_left_at_once",
     [](FakeFileSystem& fs) {
         fs.addDirectory("apps");
         // What the link leads to decides, not the link itself. The entry "-> apps" in the
         // expected files proves that the link was neither moved nor replaced.
         fs.addLink("app.exe", "apps");
         fs.addFile("app.new", "new");
     },
     "app.exe",
     "app.new",
     SwapOutcome::TargetIsAFolder,
     {{"app.exe", "-> apps"}, {"app.new", "new"}},
     {},
     0},
    // A run stopped after moving the target aside leaves the side file as
    // the only version: it stays until the new one is in place and goes back
    // when none comes.
    {"rerun_after_a_kill_installs_and_then_removes_the_side_file",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe_old", "old");
         fs.addFile("app.new", "new");
         // During these three refusals nothing is at app.exe, and the side file must outlast them.
         fs.refuseMoves("app.new", 3);
     },
     "app.exe",
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     {"app.exe"},
     3},
    {"rerun_after_a_kill_with_the_replacement_held_puts_the_side_file_back",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe_old", "old");
         fs.addFile("app.new", "new");
         // The hold outlasts the bound, so the side file returns to app.exe and is what gets
         // opened, even though this run never moved it aside.
         fs.holdUntil("app.new", 24h);
     },
     "app.exe",
     "app.new",
     SwapOutcome::ReplacementHeld,
     {{"app.exe", "old"}, {"app.new", "new"}},
     {"app.exe"},
     kBoundPauses},
    {"rerun_after_a_kill_without_a_replacement_puts_the_side_file_back",
     [](FakeFileSystem& fs) { fs.addFile("app.exe_old", "old"); },
     "app.exe",
     "app.new",
     SwapOutcome::Unchanged,
     {{"app.exe", "old"}},
     {"app.exe"},
     0},
    {"rerun_after_a_kill_with_a_folder_at_the_side_path",
     [](FakeFileSystem& fs) {
         fs.addDirectory("app.exe_old");
         // Makes the folder visible in the expected files. A folder at the side path is no earlier
         // version: it must not be moved to the target, and nothing is opened.
         fs.addFile("app.exe_old/inside", "x");
     },
     "app.exe",
     "app.new",
     SwapOutcome::Unchanged,
     {{"app.exe_old/inside", "x"}},
     {},
     0},
    // A link is installed as the file it leads to: a copy of that file takes
    // the target's place, the link goes as a moved replacement would, and
    // the file it led to stays.
    {"replacement_is_a_link",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         fs.addFile("data/v2", "new");
         // app.exe must end with the contents "new", not with the link's entry "-> data/v2";
         // moving the link itself would give the latter.
         fs.addLink("inbox/new", "data/v2");
     },
     "app.exe",
     "inbox/new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}, {"data/v2", "new"}},
     {"app.exe"},
     0},
    {"replacement_is_a_link_to_a_link",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         fs.addFile("data/v2", "new");
         fs.addLink("data/current", "data/v2");
         // The chain is followed to data/v2 for the contents, but only the link named as the
         // replacement goes. data/current stays as it was.
         fs.addLink("inbox/new", "data/current");
     },
     "app.exe",
     "inbox/new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}, {"data/current", "-> data/v2"}, {"data/v2", "new"}},
     {"app.exe"},
     0},
    {"replacement_is_a_dangling_link",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         // data/v2 is never added, so the link leads nowhere. That counts like a missing
         // replacement: no pauses, the old version is opened and the link stays.
         fs.addLink("inbox/new", "data/v2");
     },
     "app.exe",
     "inbox/new",
     SwapOutcome::Unchanged,
     {{"app.exe", "old"}, {"inbox/new", "-> data/v2"}},
     {"app.exe"},
     0},
    {"replacement_is_a_link_to_a_held_file",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         fs.addFile("data/v2", "new");
         fs.addLink("inbox/new", "data/v2");
         // The hold is on the file behind the link, not on the link. It delays the swap just as a
         // hold on a plain replacement does, and both link and file are kept.
         fs.holdUntil("data/v2", 24h);
     },
     "app.exe",
     "inbox/new",
     SwapOutcome::ReplacementHeld,
     {{"app.exe", "old"}, {"data/v2", "new"}, {"inbox/new", "-> data/v2"}},
     {"app.exe"},
     kBoundPauses},
    // A replacement on another volume is copied beside the target first.
    {"replacement_on_another_volume",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         fs.addFile("usb/app.new", "new");
     },
     "app.exe",
     "usb/app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     {"app.exe"},
     0},
    {"replacement_on_another_volume_held_to_the_bound",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         fs.addFile("usb/app.new", "new");
         // The held source keeps the copy from being made. At the bound no part of one may be left
         // at app.exe_copy.
         fs.holdUntil("usb/app.new", 24h);
     },
     "app.exe",
     "usb/app.new",
     SwapOutcome::ReplacementHeld,
     {{"app.exe", "old"}, {"usb/app.new", "new"}},
     {"app.exe"},
     kBoundPauses},
    {"replacement_on_another_volume_with_the_target_held_to_the_bound",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         fs.addFile("usb/app.new", "new");
         // The copy is made before the target is moved, so it can already exist when the target
         // refuses. The expected files have no app.exe_copy, so it must be removed again when the
         // swap gives up.
         fs.holdUntil("app.exe", 24h);
     },
     "app.exe",
     "usb/app.new",
     SwapOutcome::TargetHeld,
     {{"app.exe", "old"}, {"usb/app.new", "new"}},
     {"app.exe"},
     kBoundPauses},
    {"copy_left_by_a_killed_run_goes",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         // This swap needs no copy, since app.new can be moved directly, yet the leftover has to
         // go as well.
         fs.addFile("app.exe_copy", "part of an earlier replacement");
     },
     "app.exe",
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     {"app.exe"},
     0},
    {"copy_that_another_run_holds_stays",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         fs.addFile("app.exe_copy", "another run's replacement");
         // The hold is what sets this row apart from the one before: a copy still in use by
         // another run is left alone. It costs no pauses either, because this swap doesn't need
         // the path.
         fs.holdAsCopy("app.exe_copy");
     },
     "app.exe",
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}, {"app.exe_copy", "another run's replacement"}},
     {"app.exe"},
     0},
    {"copy_that_another_run_held_until_it_was_killed_goes",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         // A replacement under usb/ has to be copied, so this run needs the very path that the
         // other run holds and must wait for it.
         fs.addFile("usb/app.new", "new");
         fs.addFile("app.exe_copy", "another run's replacement");
         fs.holdAsCopy("app.exe_copy");
         fs.onPause = [](FakeFileSystem& f, int pauses) {
             // The release comes in the third pause and the next attempt succeeds, hence 3
             // expected pauses.
             if (pauses == 3) {
                 f.releaseCopy("app.exe_copy");
             }
         };
     },
     "app.exe",
     "usb/app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     {"app.exe"},
     3},
    {"replacement_named_like_the_copy_is_installed",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         // The replacement lies where leftover copies are cleared away. Clearing it here would
         // destroy the new version before it is installed.
         fs.addFile("app.exe_copy", "new");
     },
     "app.exe",
     "app.exe_copy",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     {"app.exe"},
     0},
    {"rerun_after_a_kill_during_a_copy_from_another_volume",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe_old", "old");
         // A truncated "new". Ending with the full contents shows that the copy is written afresh
         // and not taken over from the killed run.
         fs.addFile("app.exe_copy", "ne");
         fs.addFile("usb/app.new", "new");
     },
     "app.exe",
     "usb/app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     {"app.exe"},
     0},
    // A link that leads nowhere holds no version: the replacement, or the
    // last version, takes its name.
    {"link_to_nothing_at_the_target_gives_way_to_the_replacement",
     [](FakeFileSystem& fs) {
         fs.addLink("app.exe", "gone");
         fs.addFile("app.exe_old", "old");
         fs.addFile("app.new", "new");
     },
     "app.exe",
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     {"app.exe"},
     0},
    {"link_to_nothing_at_the_target_gives_way_to_a_copy_from_another_volume",
     [](FakeFileSystem& fs) {
         fs.addLink("app.exe", "gone");
         fs.addFile("usb/app.new", "new");
     },
     "app.exe",
     "usb/app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     {"app.exe"},
     0},
    {"link_to_nothing_at_the_target_with_the_replacement_held_gives_way_to_the_last_version",
     [](FakeFileSystem& fs) {
         fs.addLink("app.exe", "gone");
         fs.addFile("app.exe_old", "old");
         fs.addFile("app.new", "new");
         fs.holdUntil("app.new", 24h);
     },
     "app.exe",
     "app.new",
     SwapOutcome::ReplacementHeld,
     {{"app.exe", "old"}, {"app.new", "new"}},
     {"app.exe"},
     kBoundPauses},
    {"link_to_nothing_at_the_target_without_a_replacement_gives_way_to_the_last_version",
     [](FakeFileSystem& fs) {
         fs.addLink("app.exe", "gone");
         fs.addFile("app.exe_old", "old");
     },
     "app.exe",
     "app.new",
     SwapOutcome::Unchanged,
     {{"app.exe", "old"}},
     {"app.exe"},
     0},
    // A named pipe holds no version of a file: it is no replacement.
    {"replacement_is_a_pipe",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         fs.addPipe("app.new");
     },
     "app.exe",
     "app.new",
     SwapOutcome::Unchanged,
     {{"app.exe", "old"}, {"app.new", "(pipe)"}},
     {"app.exe"},
     0},
    {"replacement_links_to_a_pipe_after_a_kill",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe_old", "old");
         fs.addPipe("inbox/pipe");
         fs.addLink("app.new", "inbox/pipe");
     },
     "app.exe",
     "app.new",
     SwapOutcome::Unchanged,
     {{"app.exe", "old"}, {"app.new", "-> inbox/pipe"}, {"inbox/pipe", "(pipe)"}},
     {"app.exe"},
     0},
    {"replacement_on_another_volume_is_a_pipe",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         fs.addPipe("usb/app.new");
     },
     "app.exe",
     "usb/app.new",
     SwapOutcome::Unchanged,
     {{"app.exe", "old"}, {"usb/app.new", "(pipe)"}},
     {"app.exe"},
     0},
    // The new version is the old file under a second name: once it is in
    // place, the side file is only a third name of it.
    {"replacement_is_a_hard_link_of_the_target",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "same");
         fs.addHardLink("app.new", "app.exe");
     },
     "app.exe",
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "same"}},
     {"app.exe"},
     0},
    {"copy_left_by_a_killed_run_goes_without_a_replacement",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         fs.addFile("app.exe_copy", "part of an earlier replacement");
     },
     "app.exe",
     "app.new",
     SwapOutcome::Unchanged,
     {{"app.exe", "old"}},
     {"app.exe"},
     0},
    {"copy_that_another_run_holds_stays_without_a_replacement",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         fs.addFile("app.exe_copy", "another run's replacement");
         fs.holdAsCopy("app.exe_copy");
     },
     "app.exe",
     "",
     SwapOutcome::Unchanged,
     {{"app.exe", "old"}, {"app.exe_copy", "another run's replacement"}},
     {"app.exe"},
     0},
    {"missing_replacement_opens_the_target",
     [](FakeFileSystem& fs) { fs.addFile("app.exe", "old"); },
     "app.exe",
     "app.new",
     SwapOutcome::Unchanged,
     {{"app.exe", "old"}},
     {"app.exe"},
     0},
    {"missing_replacement_and_target",
     [](FakeFileSystem&) {},
     "app.exe",
     "app.new",
     SwapOutcome::Unchanged,
     {},
     {},
     0},
    {"empty_target",
     oldAndNew,
     "",
     "app.new",
     SwapOutcome::Unchanged,
     {{"app.exe", "old"}, {"app.new", "new"}},
     {},
     0},
    {"empty_replacement",
     oldAndNew,
     "app.exe",
     "",
     SwapOutcome::Unchanged,
     {{"app.exe", "old"}, {"app.new", "new"}},
     {"app.exe"},
     0},
    {"replacement_is_the_target",
     [](FakeFileSystem& fs) { fs.addFile("app.exe", "old"); },
     "app.exe",
     "app.exe",
     SwapOutcome::ReplacementVanished,
     {{"app.exe", "old"}},
     {"app.exe"},
     0},
    {"replacement_vanishes_while_the_target_is_held",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         fs.refuseMoves("app.exe", 2);
         fs.refuseDeletes("app.exe", 2);
         // app.new is gone from the first pause on, but the target stays held until the second is
         // over. The expected 2 pauses show that the loss ends the run only once the target is
         // free.
         fs.onPause = [](FakeFileSystem& f, int) { f.remove("app.new"); };
     },
     "app.exe",
     "app.new",
     SwapOutcome::ReplacementVanished,
     {{"app.exe", "old"}},
     {"app.exe"},
     2},
    {"replacement_vanishes_while_it_is_held",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         fs.refuseMoves("app.new", 4);
         fs.onPause = [](FakeFileSystem& f, int pauses) {
             // Four refusals are set but only 2 pauses expected: the swap must notice the loss at
             // its next attempt instead of waiting the refusals out. The old version is back at
             // app.exe by then.
             if (pauses == 2) {
                 f.remove("app.new");
             }
         };
     },
     "app.exe",
     "app.new",
     SwapOutcome::ReplacementVanished,
     {{"app.exe", "old"}},
     {"app.exe"},
     2},
    {"something_else_takes_the_target_path_while_the_replacement_is_held",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         fs.holdUntil("app.new", 24h);
         fs.onPause = [](FakeFileSystem& f, int pauses) {
             // By the first pause the old version has been moved aside and app.exe is free, so
             // another program can take the path. Its file must not be overwritten when the swap
             // gives up; the old version then stays in the side file, and "other" is what lies at
             // the opened path.
             if (pauses == 1) {
                 f.addFile("app.exe", "other");
             }
         };
     },
     "app.exe",
     "app.new",
     SwapOutcome::ReplacementHeld,
     {{"app.exe", "other"}, {"app.exe_old", "old"}, {"app.new", "new"}},
     {"app.exe"},
     kBoundPauses},
};

class SwapCases : public testing::TestWithParam<SwapCase> {};

// Each row gets its own FakeFileSystem, so refusals, holds and recorded changes can't carry over
// to the next.
TEST_P(SwapCases, EndsWithTheseFilesAndOpensTheTarget) {
    const SwapCase& c = GetParam();
    FakeFileSystem fs;
    c.arrange(fs);

    EXPECT_EQ(corvell::swapAndOpen(fs, c.target, c.replacement), c.outcome);
    EXPECT_EQ(fs.files(), c.after);
    EXPECT_EQ(fs.opened(), c.opened);
    EXPECT_EQ(fs.pauses(), c.pauses);
    // Ties the fake clock to the pauses: a pause of another length would fail here even if the
    // count were right.
    EXPECT_EQ(fs.now(), fs.pauses() * 100ms);
}

INSTANTIATE_TEST_SUITE_P(Swap, SwapCases, testing::ValuesIn(kSwapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Cases where the side file or the replacement is not what it seems. In
// each, a version stays at the target or can be put back there, and the one
// opened is never older than the one that was there.
struct KeepCase {
    const char* name;
    std::function<void(FakeFileSystem&)> arrange;
    std::string replacement;
    SwapOutcome outcome;
    Files after;
    // Contents, not a path: app.exe is opened whichever version lies there, so the path alone
    // couldn't show an older one being opened.
    std::string openedVersion;
};

void PrintTo(const KeepCase& c, std::ostream* os) {
    *os << c.name;
}

const KeepCase kKeepCases[] = {
    {"replacement_is_the_side_file",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         // The replacement sits at the side path, so deleting it as a stale side file, or moving
         // the target over it, would lose the new version.
         fs.addFile("app.exe_old", "new");
     },
     "app.exe_old",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     "new"},
    {"replacement_is_the_side_file_and_held",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         fs.addFile("app.exe_old", "new");
         // The replacement occupies the side path, so the target can't be moved aside. That gives
         // TargetHeld although the hold is on the replacement.
         fs.holdUntil("app.exe_old", 24h);
     },
     "app.exe_old",
     SwapOutcome::TargetHeld,
     {{"app.exe", "old"}, {"app.exe_old", "new"}},
     "old"},
    {"replacement_links_to_the_side_file",
     [](FakeFileSystem& fs) {
         fs.addFile("app.exe", "old");
         fs.addFile("app.exe_old", "new");
         // The new contents lie in the side file, which must not be cleared before they have been
         // read. As the file a link leads to, it also stays afterwards, while the link goes.
         fs.addLink("app.lnk", "app.exe_old");
     },
     "app.lnk",
     SwapOutcome::Installed,
     {{"app.exe", "new"}, {"app.exe_old", "new"}},
     "new"},
    {"target_links_to_the_side_file",
     [](FakeFileSystem& fs) {
         // The target's only contents are in the side file. Deleting that as stale before the new
         // version is in place would leave app.exe leading nowhere.
         fs.addLink("app.exe", "app.exe_old");
         fs.addFile("app.exe_old", "old");
         fs.addFile("app.new", "new");
     },
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     "new"},
    {"stale_side_file_stays_and_replacement_held_to_the_bound",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         fs.addFile("app.exe_old", "older");
         fs.refuseDeletes("app.exe_old", FakeFileSystem::kForever);
         // Neither way is open: the old version can't go aside and the replacement can't move.
         // Nothing changes, and the version opened is "old", never the "older" one from the side
         // path.
         fs.holdUntil("app.new", 24h);
     },
     "app.new",
     SwapOutcome::TargetHeld,
     {{"app.exe", "old"}, {"app.exe_old", "older"}, {"app.new", "new"}},
     "old"},
    {"stale_side_file_stays_and_replacement_held_for_a_while",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         fs.addFile("app.exe_old", "older");
         fs.refuseDeletes("app.exe_old", FakeFileSystem::kForever);
         fs.refuseMoves("app.new", 5);
     },
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}, {"app.exe_old", "older"}},
     "new"},
    {"stale_side_file_goes_once_released",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         fs.addFile("app.exe_old", "older");
         // After the third refusal the side file can be deleted, so the target can move aside
         // after all. The outcome is therefore ReplacementHeld, where the row with a permanent
         // refusal gives TargetHeld.
         fs.refuseDeletes("app.exe_old", 3);
         fs.holdUntil("app.new", 24h);
     },
     "app.new",
     SwapOutcome::ReplacementHeld,
     {{"app.exe", "old"}, {"app.new", "new"}},
     "old"},
    {"side_path_is_a_folder",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         // The folder blocks the side path like a side file that can't be deleted, and the install
         // still succeeds. The file listing doesn't show whether the folder remains.
         fs.addDirectory("app.exe_old");
     },
     "app.new",
     SwapOutcome::Installed,
     {{"app.exe", "new"}},
     "new"},
    {"side_path_is_a_folder_and_replacement_held_to_the_bound",
     [](FakeFileSystem& fs) {
         oldAndNew(fs);
         fs.addDirectory("app.exe_old");
         fs.holdUntil("app.new", 24h);
     },
     "app.new",
     SwapOutcome::TargetHeld,
     {{"app.exe", "old"}, {"app.new", "new"}},
     "old"},
};

class KeepCases : public testing::TestWithParam<KeepCase> {};

// The comparison with a one-element vector also demands exactly one open per run.
TEST_P(KeepCases, KeepsAVersionAndOpensNoOlderOne) {
    const KeepCase& c = GetParam();
    FakeFileSystem fs;
    c.arrange(fs);

    EXPECT_EQ(corvell::swapAndOpen(fs, "app.exe", c.replacement), c.outcome);
    EXPECT_EQ(fs.files(), c.after);
    EXPECT_EQ(fs.openedContents(), std::vector<std::string>{c.openedVersion});
}

INSTANTIATE_TEST_SUITE_P(Swap, KeepCases, testing::ValuesIn(kKeepCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The single expected entry rules out any step that would leave app.exe empty in between. The two
// refused tries don't appear, so changes() records successful steps only.
TEST(Swap, KeepsTheTargetUntilTheReplacementTakesItsPlaceInOneStep) {
    FakeFileSystem fs;
    oldAndNew(fs);
    fs.addFile("app.exe_old", "older");
    fs.refuseDeletes("app.exe_old", FakeFileSystem::kForever);
    fs.refuseMoves("app.new", 2);
    corvell::swapAndOpen(fs, "app.exe", "app.new");
    EXPECT_EQ(fs.changes(), std::vector<std::string>{"replace app.new app.exe"});
}

// Between the two moves app.exe is missing and the side file is the one installed version.
// Deleting it last means that a run stopped at that point leaves something for the next one to put
// back.
TEST(Swap, RemovesTheOldVersionOnlyAfterTheNewOneIsInPlace) {
    FakeFileSystem fs;
    oldAndNew(fs);
    corvell::swapAndOpen(fs, "app.exe", "app.new");
    EXPECT_EQ(fs.changes(),
              (std::vector<std::string>{"move app.exe app.exe_old", "move app.new app.exe",
                                        "delete app.exe_old"}));
}

// The target stays in place while the copy is written; only renames follow.
TEST(Swap, CopiesAReplacementFromAnotherVolumeBesideTheTargetBeforeMovingAnything) {
    FakeFileSystem fs;
    fs.addFile("app.exe", "old");
    fs.addFile("usb/app.new", "new");
    corvell::swapAndOpen(fs, "app.exe", "usb/app.new");
    // The source on the other volume is deleted last. Until then the new version exists there as
    // well, so a stop at any earlier step doesn't lose it.
    EXPECT_EQ(fs.changes(),
              (std::vector<std::string>{"copy usb/app.new app.exe_copy", "move app.exe app.exe_old",
                                        "move app.exe_copy app.exe", "delete app.exe_old",
                                        "delete usb/app.new"}));
}

// With nothing at app.exe there is nothing to move aside, so the first change must be the install
// itself. A delete ahead of it would remove the last installed version while app.new is still
// refused.
TEST(Swap, AfterAKillKeepsTheSideFileUntilTheReplacementIsInPlace) {
    FakeFileSystem fs;
    fs.addFile("app.exe_old", "old");
    fs.addFile("app.new", "new");
    fs.refuseMoves("app.new", 2);
    corvell::swapAndOpen(fs, "app.exe", "app.new");
    EXPECT_EQ(fs.changes(),
              (std::vector<std::string>{"move app.new app.exe", "delete app.exe_old"}));
}

TEST(Swap, StopsTryingAtTheBoundWithoutFurtherChanges) {
    FakeFileSystem fs;
    oldAndNew(fs);
    fs.holdUntil("app.exe", 24h);
    corvell::swapAndOpen(fs, "app.exe", "app.new");
    // One attempt before the first pause and one after each.
    EXPECT_EQ(fs.moveAttempts(), kBoundPauses + 1);
    // 600 pauses of 100 ms each; the last attempt falls exactly on the bound.
    EXPECT_EQ(fs.now(), 60s);
    EXPECT_TRUE(fs.changes().empty());
}

TEST(Swap, ASideFileLeftBehindGoesAtTheNextSwap) {
    FakeFileSystem fs;
    oldAndNew(fs);
    // The one refusal travels with the file to the side path and is spent on the delete that ends
    // the first swap. The second swap can then remove the file.
    fs.refuseDeletes("app.exe", 1);
    corvell::swapAndOpen(fs, "app.exe", "app.new");
    // Stops the test here on failure: without a leftover, the second swap would prove nothing.
    ASSERT_EQ(fs.files().count("app.exe_old"), 1u);

    // The first swap moved app.new away, so the second needs a replacement of its own.
    fs.addFile("app.new", "newer");
    EXPECT_EQ(corvell::swapAndOpen(fs, "app.exe", "app.new"), SwapOutcome::Installed);
    EXPECT_EQ(fs.files(), (Files{{"app.exe", "newer"}}));
}

// Appending to the whole name keeps neighbours apart: app.exe and app.dll give app.exe_old and
// app.dll_old, while replacing the extension would give both the same side file.
TEST(Swap, SideFileKeepsTheWholeNameWithItsExtension) {
    EXPECT_EQ(corvell::sideFileOf("/opt/Programs/app.exe"), "/opt/Programs/app.exe_old");
    EXPECT_EQ(corvell::sideFileOf("dir with blanks/app"), "dir with blanks/app_old");
}

// A name one longer than the file systems take: 255 bytes, or 255 UTF-16
// units on Windows.
constexpr std::size_t kNameLimit = 255;

TEST(Swap, CopyFileTakesTheWholeNameWithTheSuffixWhereThatFits) {
    EXPECT_EQ(corvell::copyFileOf("/opt/Programs/app.exe"), "/opt/Programs/app.exe_copy");
    const std::string longest(kNameLimit - 5, 'a');
    EXPECT_EQ(corvell::copyFileOf("bin/" + longest), "bin/" + longest + "_copy");
}

// A name too long for the suffix is shortened in the same folder, the same
// way on every run, and two long names that differ only at their ends get
// two copies.
TEST(Swap, CopyFileOfALongNameFitsInAName) {
    for (const std::size_t length : {kNameLimit - 4, kNameLimit - 2, kNameLimit, kNameLimit + 40}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'a');
        const std::string copy = corvell::copyFileOf("bin/" + name);
        ASSERT_TRUE(copy.starts_with("bin/"));
        EXPECT_EQ(copy.find('/', 4), std::string::npos);
        EXPECT_LE(copy.size() - 4, kNameLimit);
        EXPECT_TRUE(copy.ends_with("_copy"));
        EXPECT_NE(copy, corvell::sideFileOf("bin/" + name));
        EXPECT_NE(copy, corvell::copyFileOf("bin/" + name.substr(1) + "b"));
        EXPECT_NE(copy, corvell::copyFileOf("bin/" + name + "a"));
    }
}

// Whether every character of the text is whole UTF-8 of two bytes or one.
bool wholeCharacters(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) {
            return false;
        }
        if ((byte & 0xE0) == 0xC0 &&
            (++i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)) {
            return false;
        }
    }
    return true;
}

TEST(Swap, CopyFileOfALongNameNeverCutsACharacter) {
    // Wherever a two-byte character stands near the end, the shortened name
    // keeps it whole or leaves it out.
    for (std::size_t at = 200; at < kNameLimit - 4; ++at) {
        SCOPED_TRACE(at);
        std::string name(kNameLimit - 3, 'a');
        name.replace(at, 2, "\xC3\xA9");
        ASSERT_TRUE(wholeCharacters(name));
        EXPECT_TRUE(wholeCharacters(corvell::copyFileOf(name)));
    }
}

// A file held by another process is released at a moment that does not
// line up with the pauses; the swap must follow within one pause.
class SwapLatency : public testing::TestWithParam<FakeFileSystem::Time> {};

// Attempts fall on multiples of 100 ms. A release at 2,550 ms is missed at 2,500 and met at 2,600,
// which is 50 ms late; one at 101 ms is met at 200, which is 99 ms late.
TEST_P(SwapLatency, TargetInstalledWithinOnePauseOfTheRelease) {
    const FakeFileSystem::Time release = GetParam();
    for (const char* held : {"app.exe", "app.new"}) {
        SCOPED_TRACE(held);
        FakeFileSystem fs;
        oldAndNew(fs);
        fs.holdUntil(held, release);
        EXPECT_EQ(corvell::swapAndOpen(fs, "app.exe", "app.new"), SwapOutcome::Installed);
        const auto installed = fs.arrivedAt("app.exe");
        // The optional is dereferenced below, so the test has to end here if nothing arrived.
        ASSERT_TRUE(installed);
        // Guards the test itself: an arrival before the release would mean that the hold had no
        // effect and the upper limit proved nothing.
        EXPECT_GE(*installed, release);
        EXPECT_LE(*installed - release, 100ms);
    }
}

// The values lie on and around the edges of a pause. 59,999 ms is released just in time for the
// final attempt at 60 s.
INSTANTIATE_TEST_SUITE_P(Swap, SwapLatency,
                         testing::Values(0ms, 1ms, 99ms, 100ms, 101ms, 2'550ms, 59'999ms));

} // namespace
