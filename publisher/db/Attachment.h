#pragma once

#include "db/CallWatch.h"
#include "db/Error.h"
#include "db/Firebird.h"

#include <optional>
#include <utility>

namespace db {

// An attachment to a database, and its loss. Every call on it passes
// guarded(), the one place where the library's exceptions become db::Error
// and where a failure that says the attachment is gone (an administrator's
// shutdown, the database shut down, a broken connection) is noted: this
// side of the connection is closed then, since a server may keep such a
// connection open without ever answering and a later call would wait
// forever. Every call from then on fails at once with the reason of the loss.
class Attachment {
public:
    // Takes the reference to `attachment`; `watch` hears of every call.
    Attachment(Firebird::IAttachment* attachment, CallWatch& watch);
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    // Detaches, ignoring failures.
    ~Attachment();

    Firebird::IAttachment* get() const { return attachment_.get(); }
    CallWatch& watch() const { return watch_; }

    // Runs f as one call that the watch bounds; fails at once when the
    // attachment is lost, or, for work, when the watch ended the work (a
    // clean-up is still made).
    template <class F>
    decltype(auto) guarded(F&& f,
                           CallWatch::Scope::Purpose purpose = CallWatch::Scope::Purpose::Work) {
        if (lost_) {
            throw *lost_;
        }
        const CallWatch::Scope call(watch_, purpose);
        try {
            return std::forward<F>(f)();
        } catch (const Firebird::FbException& e) {
            noteFailure(e.getStatus());
            throw fb::toError(e.getStatus());
        }
    }

private:
    void noteFailure(const Firebird::IStatus* status);

    fb::Ref<Firebird::IAttachment> attachment_;
    CallWatch& watch_;
    std::optional<Error> lost_;
};

} // namespace db
