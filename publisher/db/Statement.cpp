/*
 * Forwards each call, with its SQL and parameters unchanged, to the session of the connection the
 * statement was built on, so results and exceptions come straight from that session.
 */
#include "db/Statement.h"

#include "db/Session.h"

namespace db {

ResultSet Statement::fetchAll(const std::string& sql, const std::vector<Value>& params) {
    return connection_.session().fetch(sql, params);
}

std::int64_t Statement::execute(const std::string& sql, const std::vector<Value>& params,
                                bool countRows) {
    return connection_.session().execute(sql, params, countRows);
}

std::vector<Value> Statement::call(const std::string& sql, const std::vector<Value>& params) {
    return connection_.session().call(sql, params);
}

} // namespace db
