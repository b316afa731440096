/*
 * Passes SQL on to the session's statement cache, inside the transaction that the session picks.
 * The flag given to inTransaction matters only when no explicit transaction is active: false
 * begins a read-only one for rows and columns, true a writing one for execute and call. The
 * lambdas run before inTransaction returns, so they can hold the arguments by reference.
 */
#include "db/Statement.h"

#include "db/Session.h"

namespace db {

using Firebird::ITransaction;

ResultSet Statement::fetchAll(const std::string& sql, const std::vector<Value>& params) {
    Session& session = connection_.session();
    session.countStatement();
    return session.inTransaction(false, [&](ITransaction* transaction) {
        return session.statements().fetch(transaction, sql, params, session.watch());
    });
}

std::vector<Column> Statement::columns(const std::string& sql) {
    Session& session = connection_.session();
    // No rows are read, but preparing a text that the cache does not hold yet needs a transaction.
    return session.inTransaction(false, [&](ITransaction* transaction) {
        return session.statements().columns(transaction, sql);
    });
}

std::int64_t Statement::execute(const std::string& sql, const std::vector<Value>& params,
                                bool countRows) {
    Session& session = connection_.session();
    session.countStatement();
    return session.inTransaction(true, [&](ITransaction* transaction) {
        return session.statements().execute(transaction, sql, params, countRows);
    });
}

std::vector<Value> Statement::call(const std::string& sql, const std::vector<Value>& params,
                                   unsigned integers) {
    Session& session = connection_.session();
    return session.inTransaction(true, [&](ITransaction* transaction) {
        return session.statements().call(transaction, sql, params, integers);
    });
}

} // namespace db
