#pragma once

#include "db/Column.h"
#include "db/Value.h"

#include <vector>

namespace db {

// Every row of a statement's result, in the order the server delivered them.
struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

} // namespace db
