#pragma once

#include "db/ResultSet.h"
#include "db/Value.h"

#include <cstdint>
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

    // The longest packed column row: a field name of 63 characters of up
    // to four bytes each, a blank and a character set's name.
    static constexpr int kPackedColumnLength = 320;
    // A column of one of the relations in a query of the caller's: `code` is
    // twice the relation's place in the list, plus 1 when the column is
    // computed; `facts` is the character set of a VARCHAR (empty for other
    // columns), a blank and the field's name.
    struct PackedColumn {
        std::int32_t code = 0;
        std::string facts;
    };
    // A query of every column of `relations`, a PackedColumn per row in two
    // narrow columns CODE and COLUMN_FACTS (a VARCHAR of character set
    // NONE), so that a query of other rows can bring them along in the rows
    // it fetches without widening them.
    static std::string packedColumnsQuery(const std::vector<std::string>& relations);
    // Takes what that query read of `relations` in place of looking each one
    // up; a relation already known stays as it was. Throws db::Error on a row
    // the query cannot have made.
    void learnPacked(const std::vector<std::string>& relations,
                     const std::vector<PackedColumn>& columns);

private:
    std::unordered_map<std::string, TableColumns> tables_;
};

} // namespace db
