// When the call watch cancels a call, and for which cause, on a clock of the
// test's own: nothing between calls, nothing for a call within the time-out,
// a stop for the call under way; and that no call for work starts once it
// has a cause.

#include "db/CallWatch.h"
#include "db/Error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using db::CallWatch;
using db::CancelCause;
using namespace std::chrono_literals;

TEST(CallWatchTest, CancelsOnlyACallThatWaitsTooLongOrMustStop) {
    const struct {
        const char* name;
        std::chrono::milliseconds timeout;
        bool inCall;
        bool stop;
        std::chrono::seconds later;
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
        watch.setTimeout(c.timeout);
        std::optional<CallWatch::Scope> call;
        if (c.inCall) {
            call.emplace(watch);
        }
        if (c.stop) {
            watch.requestStop();
        }
        watch.tick(CallWatch::Clock::now() + c.later);
        EXPECT_EQ(watch.cause(), c.cause) << c.name;
    }
}

// Nothing under way is cancelled by a stop that comes between calls, but no
// call for work starts after it, and the work checks for it in between; a
// clean-up (the rollback after the stop) is still made.
TEST(CallWatchTest, AfterAStopNoCallStartsButTheCleanUp) {
    CallWatch watch;
    EXPECT_NO_THROW(watch.check());
    watch.requestStop();
    watch.tick();
    EXPECT_EQ(watch.cause(), std::nullopt);
    EXPECT_THROW(watch.check(), db::Error);
    EXPECT_EQ(watch.cause(), CancelCause::Stop);
    try {
        const CallWatch::Scope call(watch);
        ADD_FAILURE() << "a call started after the stop";
    } catch (const db::Error& error) {
        EXPECT_STREQ(error.what(), "stopped while waiting for the server");
    }
    EXPECT_NO_THROW(CallWatch::Scope(watch, CallWatch::Scope::Purpose::CleanUp));
}

// After a time-out no further call for work starts on the connection; the
// next connection starts afresh, but a stop is never forgotten.
TEST(CallWatchTest, ATimedOutWatchRefusesWorkUntilRearmed) {
    CallWatch watch;
    watch.setTimeout(5s);
    {
        const CallWatch::Scope call(watch);
        watch.tick(CallWatch::Clock::now() + 6s);
    }
    ASSERT_EQ(watch.cause(), CancelCause::Timeout);
    try {
        const CallWatch::Scope call(watch);
        ADD_FAILURE() << "a call started after the time-out";
    } catch (const db::Error& error) {
        EXPECT_EQ(error.what(), watch.describe(CancelCause::Timeout));
    }
    // The next connection starts afresh; a stop would not be forgotten.
    watch.rearm();
    EXPECT_EQ(watch.cause(), std::nullopt);
    EXPECT_NO_THROW(CallWatch::Scope{watch});
    watch.requestStop();
    watch.rearm();
    EXPECT_THROW(watch.check(), db::Error);
}

TEST(CallWatchTest, NamesTheTimeOut) {
    CallWatch watch;
    watch.setTimeout(30s);
    EXPECT_EQ(watch.describe(CancelCause::Timeout),
              "the server did not answer within 30 s; the connection was closed");
}

} // namespace
