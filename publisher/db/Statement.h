#pragma once

#include "db/Connection.h"
#include "db/ResultSet.h"
#include "db/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace db {

// Runs SQL on a connection with bound parameters, deciding the transaction
// of each call: the connection's active one when there is one, otherwise a
// short transaction of its own (read-only for queries), committed before
// the call returns and rolled back when it fails. Statements are prepared
// once per text and attachment.
class Statement {
public:
    explicit Statement(Connection& connection) : connection_(connection) {}

    Connection& connection() const { return connection_; }

    // Every row of a query, fetched at once. Throws db::Error with the
    // server's text.
    ResultSet fetchAll(const std::string& sql, const std::vector<Value>& params = {});
    // The columns of a query, without its rows.
    std::vector<Column> columns(const std::string& sql);
    // Executes a statement; returns the number of rows it affected (0 when
    // `countRows` is false, which saves a round trip to a server).
    std::int64_t execute(const std::string& sql, const std::vector<Value>& params = {},
                         bool countRows = true);
    // Executes a statement that returns one row of values (an EXECUTE BLOCK
    // without SUSPEND), the execution and the row in one round trip. One whose
    // row is `integers` INTEGERs, and whose values reach their parameters
    // alike in their own types, costs no prepare the first time (see
    // StatementCache::call).
    std::vector<Value> call(const std::string& sql, const std::vector<Value>& params,
                            unsigned integers = 0);

private:
    Connection& connection_;
};

} // namespace db
