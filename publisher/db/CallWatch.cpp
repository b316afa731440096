/*
 * Bounds how long calls to the server may last. A Scope around a call notes its start, and tick
 * compares that start with the time it is given: on a stop request or timeout it first raises a
 * cancel, then aborts the connection if a call still outlasts the grace. The cause stays recorded,
 * so later Work scopes throw until rearm clears it.
 */
#include "db/CallWatch.h"

#include "db/Error.h"
#include "db/Firebird.h"

#include <algorithm>

namespace db {

namespace {

std::int64_t ticksOf(CallWatch::Clock::time_point time) {
    // Never 0, which means "no call".
    return std::max<std::int64_t>(time.time_since_epoch().count(), 1);
}

} // namespace

CallWatch::Lock::Lock(const CallWatch& watch) : watch_(watch) {
    while (watch_.busy_.test_and_set(std::memory_order_acquire)) {
    }
}

CallWatch::Lock::~Lock() {
    watch_.busy_.clear(std::memory_order_release);
}

// The check comes before the count: when it throws, the destructor does not run, and depth_ stays
// balanced. Nested scopes keep the outermost start, so the timeout spans them all.
CallWatch::Scope::Scope(CallWatch& watch, Purpose purpose) : watch_(watch) {
    if (purpose == Purpose::Work) {
        watch_.check();
    }
    if (watch_.depth_++ == 0) {
        watch_.callStart_ = ticksOf(Clock::now());
    }
}

CallWatch::Scope::~Scope() {
    if (--watch_.depth_ == 0) {
        watch_.callStart_ = 0;
    }
}

void CallWatch::requestStop() {
    stopRequested_ = true;
}

// Holds a reference of its own, which detached gives back under the same lock, so the attachment
// cannot be released while tick is cancelling on it.
void CallWatch::attached(Firebird::IAttachment* attachment) {
    const Lock lock(*this);
    attachment->addRef();
    attachment_ = attachment;
}

void CallWatch::detached() {
    const Lock lock(*this);
    if (attachment_) {
        attachment_->release();
        attachment_ = nullptr;
    }
}

std::optional<CancelCause> CallWatch::cause() const {
    const Lock lock(*this);
    return cause_;
}

void CallWatch::check() {
    if (!settled_ && !stopRequested_) {
        return;
    }
    CancelCause cause = CancelCause::Stop;
    {
        const Lock lock(*this);
        if (!cause_) {
            // Nothing is under way to cancel; a clean-up call that follows is
            // still bounded by the grace.
            settle(CancelCause::Stop, Clock::now());
        }
        cause = *cause_;
    }
    throw Error(describe(cause));
}

// Leaves stopRequested_ set, so after a stop request the next check throws again.
void CallWatch::rearm() {
    const Lock lock(*this);
    cause_.reset();
    raisedAt_.reset();
    aborted_ = false;
    settled_ = false;
}

// Callers hold the lock.
void CallWatch::settle(CancelCause cause, Clock::time_point now) {
    cause_ = cause;
    raisedAt_ = now;
    settled_ = true;
}

std::string CallWatch::describe(CancelCause cause) const {
    if (cause == CancelCause::Stop) {
        return "stopped while waiting for the server";
    }
    // Whole seconds only: 2.5 s reads as 2.
    return "the server did not answer within " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout_).count()) +
           " s; the connection was closed";
}

void CallWatch::tick(Clock::time_point now) {
    const std::int64_t start = callStart_;
    if (start == 0) {
        return;
    }
    const auto waited = now - Clock::time_point(Clock::duration(start));
    const bool stop = stopRequested_;
    const bool late = timeout_.count() > 0 && waited >= timeout_;
    const Lock lock(*this);
    if (!stop && !late && !raisedAt_) {
        return;
    }
    if (!raisedAt_) {
        settle(stop ? CancelCause::Stop : CancelCause::Timeout, now);
        cancel(fb_cancel_raise);
        return;
    }
    // Once raised, any call that goes on past the grace is ended, the calls
    // that clean up after the cancelled one included.
    if (!aborted_ && now - *raisedAt_ >= kGrace && waited >= kGrace) {
        aborted_ = true;
        cancel(fb_cancel_abort);
    }
}

void CallWatch::cancel(int kind) {
    if (!attachment_) {
        return;
    }
    try {
        fb::Status status;
        attachment_->cancelOperation(&status, kind);
    } catch (const Firebird::FbException&) {
        // Nothing was under way to cancel, or the connection is gone already.
    }
}

} // namespace db
