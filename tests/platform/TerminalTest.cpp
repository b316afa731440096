/*
 * Checks that watched stop signals turn into requests, that others keep their effect, and that a
 * file is not taken for a terminal. The signal cases raise real signals in a child process and are
 * judged by its exit code or the signal that killed it.
 */
#include "platform/Terminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

using platform::StopSignal;

// Each case runs in a child process: watching blocks signals for good.
TEST(Terminal, WatchedSignalsBecomeRequestsOfTheirOwnKind) {
    // Raising the signals one after the other shows that SIGTERM sets only its own request, and
    // that this request is still set after SIGINT arrives.
    EXPECT_EXIT(
        {
            platform::watchStopSignals({StopSignal::Interrupt, StopSignal::Terminate});
            const bool noneBefore = !platform::stopRequested(StopSignal::Interrupt) &&
                                    !platform::stopRequested(StopSignal::Terminate);
            std::raise(SIGTERM);
            const bool onlyTerminate = platform::stopRequested(StopSignal::Terminate) &&
                                       !platform::stopRequested(StopSignal::Interrupt);
            std::raise(SIGINT);
            const bool both = platform::stopRequested(StopSignal::Interrupt) &&
                              platform::stopRequested(StopSignal::Terminate);
            std::exit(noneBefore && onlyTerminate && both ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The child must die at the raise; reaching the exit with 0 would mean an unlisted signal was held
// back.
TEST(Terminal, AnUnwatchedSignalStillEndsTheProgram) {
    EXPECT_EXIT(
        {
            platform::watchStopSignals({StopSignal::Interrupt});
            std::raise(SIGTERM);
            std::exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

TEST(Terminal, FilesAreNoTerminals) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(platform::isTerminal(file));
    std::fclose(file);
}

} // namespace
