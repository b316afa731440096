// When the call watch cancels a call, and for which cause, on a clock of the
// test's own: nothing between calls, nothing for a call within the time-out,
// a stop for the call under way or the next one.

#include "db/CallWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using db::CallWatch;
using db::CancelCause;
using namespace std::chrono_literals;

// Each case builds its own watch, sets it up, ticks it once at a chosen time and reads the cause;
// no case sleeps.
TEST(CallWatchTest, CancelsOnlyACallThatWaitsTooLongOrMustStop) {
    const struct {
        const char* name;
        std::chrono::milliseconds timeout;
        bool inCall;
        bool stop;
        std::chrono::seconds later;
        // Empty when the call must go on. In the last case the call is 6 s old against 5000 ms and
        // a stop is asked for as well: the stop is the cause named.
        std::optional<CancelCause> cause;
    } cases[] = {
        {"no call, no limit", 0ms, false, false, 3600s, std::nullopt},
        {"no call past the limit", 5000ms, false, false, 3600s, std::nullopt},
        {"a call without a limit", 0ms, true, false, 3600s, std::nullopt},
        {"a call within the limit", 5000ms, true, false, 4s, std::nullopt},
        {"a call past the limit", 5000ms, true, false, 6s, CancelCause::Timeout},
        {"a stop between calls", 5000ms, false, true, 0s, std::nullopt},
        {"a stop in a call", 0ms, true, true, 0s, CancelCause::Stop},
        {"a stop in a late call", 5000ms, true, true, 6s, CancelCause::Stop},
    };
    for (const auto& c : cases) {
        CallWatch watch;
        // Zero means no limit, so a call 3600 s old is left alone.
        watch.setTimeout(c.timeout);
        if (c.stop) {
            watch.requestStop();
        }
        // The optional keeps the scope open until the iteration ends; a scope local to the if
        // block would end the call before the tick.
        std::optional<CallWatch::Scope> call;
        if (c.inCall) {
            call.emplace(watch);
        }
        // The time is taken after the call began, so 6 s is surely past the limit, and 4 s leaves
        // a second to spare on a slow machine.
        watch.tick(CallWatch::Clock::now() + c.later);
        EXPECT_EQ(watch.cause(), c.cause) << c.name;
    }
}

TEST(CallWatchTest, AStopBetweenCallsCancelsTheNextCall) {
    CallWatch watch;
    watch.requestStop();
    // With no call under way this tick cancels nothing, but the request must stay pending for the
    // call below.
    watch.tick();
    EXPECT_EQ(watch.cause(), std::nullopt);
    {
        const CallWatch::Scope outer(watch);
        const CallWatch::Scope nested(watch);
        watch.tick();
    }
    // Both scopes have ended by now: the cause outlasts the call it was set in.
    EXPECT_EQ(watch.cause(), CancelCause::Stop);
}

TEST(CallWatchTest, NamesTheTimeOut) {
    CallWatch watch;
    watch.setTimeout(30s);
    EXPECT_EQ(watch.describe(CancelCause::Timeout),
              "the server did not answer within 30 s (--timeout); the connection was closed");
}

} // namespace
