#include "db/TableFacts.h"

namespace db {

const TableColumns& TableFacts::of(const std::string& relation, const Query& query) {
    if (const auto found = tables_.find(relation); found != tables_.end()) {
        return found->second;
    }
    const ResultSet result =
        query("SELECT TRIM(RF.RDB$FIELD_NAME), IIF(F.RDB$COMPUTED_BLR IS NULL, 0, 1),"
              " TRIM(CS.RDB$CHARACTER_SET_NAME) FROM RDB$RELATION_FIELDS RF"
              " JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE"
              " LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID"
              " AND F.RDB$FIELD_TYPE = 37 WHERE RF.RDB$RELATION_NAME = ?",
              {Value(relation)});
    TableColumns columns;
    for (const auto& row : result.rows) {
        const std::string& name = row[0].text();
        if (row[1].integer() != 0) {
            columns.computed.insert(name);
        }
        if (!row[2].isNull()) {
            columns.varcharSets.emplace(name, row[2].text());
        }
        columns.dbKeyColumn = columns.dbKeyColumn || name == "DB_KEY";
    }
    return tables_.emplace(relation, std::move(columns)).first->second;
}

} // namespace db
