/*
 * Keeps a Session and the table facts from open to close and hands the transaction calls on to the
 * Session; without one those calls throw, while the counters answer 0.
 */
#include "db/Connection.h"

#include "db/Session.h"
#include "platform/System.h"
#include "text/TextRules.h"

namespace db {

Connection::Connection() = default;

// Defined here because destroying the unique_ptr needs the full Session type, which the header
// only declares.
Connection::~Connection() = default;

void Connection::open() {
    if (session_) {
        return;
    }
    // The program answers Ctrl-C and SIGTERM itself, in every face.
    const platform::SignalHandlingKept kept;
    watch_.rearm();
    // When the constructor throws, session_ stays null and tables_ is not filled, so the
    // connection still counts as closed and open can be called again.
    session_ = std::make_unique<Session>(text::trim(params_.get("Database")), params_, watch_);
    tables_.emplace();
}

void Connection::close() {
    tables_.reset();
    session_.reset();
}

int Connection::activeTransactions() const {
    return session_ ? session_->activeTransactions() : 0;
}

Session& Connection::session() {
    if (!session_) {
        throw Error("The connection is not open");
    }
    return *session_;
}

TableFacts& Connection::tableFacts() {
    if (!tables_) {
        throw Error("The connection is not open");
    }
    return *tables_;
}

void Connection::startTransaction(Access access, const std::vector<std::string>& protectedWrite) {
    session().start(access == Access::ReadWrite, protectedWrite);
}

void Connection::commit() {
    session().commit();
}

void Connection::rollback() {
    session().rollback();
}

std::size_t Connection::preparedStatements() const {
    return session_ ? session_->preparedCount() : 0;
}

std::uint64_t Connection::statementsRun() const {
    return session_ ? session_->statementsRun() : 0;
}

} // namespace db
