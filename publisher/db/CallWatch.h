#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace Firebird {
class IAttachment;
}

namespace db {

// Why a call that waited on the server was cancelled.
enum class CancelCause {
    Stop,    // the program was asked to stop (Ctrl-C, SIGTERM)
    Timeout, // the server did not answer within the time-out
};

// Lets a thread other than the connection's own cancel the call that the
// connection's thread is blocked in: the client library offers nothing else
// that ends a wait on the server from outside. A cancel first asks the server
// to raise an error in the call; when the call has not ended a grace period
// later (a server that does not answer, or a wait the server does not break
// off, such as a table reservation), this side of the connection is closed,
// which ends every call at once and lets the server roll the transaction
// back. Everything else stays on the connection's thread.
class CallWatch {
public:
    using Clock = std::chrono::steady_clock;

    // How long a call may wait for the server before it is cancelled; zero
    // for no limit. Set before the watching starts.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    // From any thread: the program is to stop; the call under way is
    // cancelled, and no further call starts.
    void requestStop();
    // From the watching thread, every fraction of a second: cancels what is
    // due. Never blocks on the connection's thread.
    void tick(Clock::time_point now = Clock::now());

    // On the connection's thread: why a call was cancelled, once one was,
    // or why no call may start any more.
    std::optional<CancelCause> cause() const;
    // On the connection's thread, between calls as well as before each one:
    // throws db::Error with the cancel's text once a call was cancelled or a
    // stop was requested. A stop or a time-out is never a reason to try
    // anything again, so nothing more is done for the work under way.
    void check();
    // Forgets a time-out of an earlier connection, before the next one is
    // made; a stop stays.
    void rearm();
    // The text the user sees for a call cancelled for `cause`.
    std::string describe(CancelCause cause) const;

    // Kept by the attachment's owner while it is attached.
    void attached(Firebird::IAttachment* attachment);
    void detached();

    // Marks one call to the server, on the connection's thread; nested
    // scopes count as the outermost one. A call for work fails at once (see
    // check()) once the watch has a cause; a call that cleans up after the
    // work (a rollback) is still made, and ended when it outlasts the grace.
    class Scope {
    public:
        enum class Purpose { Work, CleanUp };
        explicit Scope(CallWatch& watch, Purpose purpose = Purpose::Work);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CallWatch& watch_;
    };

private:
    static constexpr std::chrono::milliseconds kGrace{700};

    // With the lock held, so that the attachment stays while it is used.
    void cancel(int kind);
    // With the lock held: the cause from now on, raised at `now`.
    void settle(CancelCause cause, Clock::time_point now);

    std::chrono::milliseconds timeout_{0};
    int depth_ = 0; // the connection's thread only
    // When the outermost call began, in the clock's ticks; 0 between calls.
    std::atomic<std::int64_t> callStart_{0};
    std::atomic<bool> stopRequested_{false};
    // Whether cause_ is set, read without the lock for every line of a file.
    std::atomic<bool> settled_{false};

    // Guards what follows. A spin lock: it is held only for moments.
    class Lock {
    public:
        explicit Lock(const CallWatch& watch);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        const CallWatch& watch_;
    };
    mutable std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    Firebird::IAttachment* attachment_ = nullptr; // one reference held
    std::optional<CancelCause> cause_;
    std::optional<Clock::time_point> raisedAt_;
    bool aborted_ = false;
};

} // namespace db
