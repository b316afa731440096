#pragma once

#include "db/ResultSet.h"
#include "db/Value.h"

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace db {

// What the system tables tell of a table's columns.
struct TableColumns {
    std::set<std::string> computed;
    // The character set of each VARCHAR column.
    std::unordered_map<std::string, std::string> varcharSets;
    bool dbKeyColumn = false; // a column of its own named DB_KEY
};

// The columns of the tables a connection writes to, looked up once per table
// and attachment: the statements made for a change list depend on them.
class TableFacts {
public:
    // Runs a query on the attachment, in the transaction its calls run in.
    using Query = std::function<ResultSet(const std::string&, const std::vector<Value>&)>;

    // The columns of `relation`, looked up with `query` the first time.
    // Throws db::Error when the look-up fails; nothing is kept then.
    const TableColumns& of(const std::string& relation, const Query& query);

private:
    std::unordered_map<std::string, TableColumns> tables_;
};

} // namespace db
