#pragma once

// The live side of a Connection: the attachment, the transactions handed out
// on it (the explicit one and a short one per call outside it), and the
// statements prepared on it.

#include "db/Attachment.h"
#include "db/CallWatch.h"
#include "db/Firebird.h"
#include "db/ResultSet.h"
#include "db/StatementCache.h"
#include "db/Transaction.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {

class ConnectionParams;

class Session {
public:
    // `watch` hears of the attachment and of every call made on it.
    Session(const std::string& database, const ConnectionParams& params, CallWatch& watch);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Rolls back, frees the statements and detaches, ignoring failures.
    ~Session();

    Firebird::IAttachment* attachment() const { return attachment_->get(); }
    Firebird::ITransaction* transaction() const { return explicit_.get(); }
    int activeTransactions() const { return explicit_.active() ? 1 : 0; }

    // A transaction of its own, reserving `protectedWrite` for it (see
    // Connection::startTransaction).
    Transaction begin(bool write, const std::vector<std::string>& protectedWrite = {});

    // Starts the explicit transaction, in which every statement runs until
    // it ends. Committed "retaining" when the connection says so.
    void start(bool write = true, const std::vector<std::string>& protectedWrite = {});
    void commit();
    void rollback();

    std::size_t preparedCount() const { return statements_ ? statements_->size() : 0; }
    std::uint64_t statementsRun() const { return statementsRun_; }

    // Runs f(transaction) in the explicit transaction when one is active,
    // otherwise in a short transaction of its own, committed when f returns
    // and rolled back when it throws; guarded as one call.
    template <class F> auto inTransaction(bool write, F&& f) {
        if (explicit_.active()) {
            return guarded([&] { return f(explicit_.get()); });
        }
        // Outlives the guard, so that the loss of the attachment is noted
        // before its rollback, which must not wait on a connection gone.
        Transaction own;
        return guarded([&] {
            own = begin(write);
            auto result = f(own.get());
            own.commit();
            return result;
        });
    }

    // The statements prepared on the attachment.
    StatementCache& statements() { return *statements_; }
    const CallWatch& watch() const { return watch_; }
    // Counts one more statement run on the attachment.
    void countStatement() { ++statementsRun_; }

private:
    template <class F>
    decltype(auto) guarded(F&& f,
                           CallWatch::Scope::Purpose purpose = CallWatch::Scope::Purpose::Work) {
        return attachment_->guarded(std::forward<F>(f), purpose);
    }

    std::vector<unsigned char>
    transactionParameters(bool write, const std::vector<std::string>& protectedWrite = {}) const;
    std::optional<Attachment> attachment_; // made in the constructor
    std::uint64_t statementsRun_ = 0;
    unsigned dialect_ = 3;
    bool commitRetain_ = false;
    std::vector<unsigned char> isolation_;
    bool wait_ = true;
    // Seconds a lock conflict is waited for; 0 waits until the other ends.
    int lockTimeout_ = 0;
    CallWatch& watch_;
    std::optional<StatementCache> statements_; // made once attached
    // Ended before the attachment, by the destructor.
    Transaction explicit_;
};

} // namespace db
