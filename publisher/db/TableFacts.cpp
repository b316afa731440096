/*
 * Gathers which columns of a table are computed, which character set each VARCHAR has and whether
 * a column is named DB_KEY, and keeps the result per relation in tables_. A relation gets there in
 * two ways: of() queries for it on a miss, or the caller runs packedColumnsQuery() and hands the
 * rows to learnPacked(). Both calls of the second way need the same list in the same order, since
 * a row names its relation by place alone. An entry, once stored, is not replaced.
 */
#include "db/TableFacts.h"

#include "db/Error.h"

#include <cstddef>
#include <optional>

namespace db {

namespace {

// A column of the named relations per row, with whether it is computed and,
// for a VARCHAR, its character set.
constexpr char kColumnsFrom[] =
    " FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE"
    " LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID"
    " AND F.RDB$FIELD_TYPE = 37 WHERE RF.RDB$RELATION_NAME ";

void addColumn(TableColumns& columns, const std::string& name, bool computed,
               const std::optional<std::string>& varcharSet) {
    if (computed) {
        columns.computed.insert(name);
    }
    if (varcharSet) {
        columns.varcharSets.emplace(name, *varcharSet);
    }
    columns.dbKeyColumn = columns.dbKeyColumn || name == "DB_KEY";
}

// A name as an SQL string literal.
std::string quoted(const std::string& name) {
    std::string literal = "'";
    for (const char c : name) {
        // Doubling keeps a quote inside the literal: A'B becomes 'A''B'.
        literal += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return literal + '\'';
}

} // namespace

const TableColumns& TableFacts::of(const std::string& relation, const Query& query) {
    if (const auto found = tables_.find(relation); found != tables_.end()) {
        return found->second;
    }
    const ResultSet result =
        query(std::string("SELECT TRIM(RF.RDB$FIELD_NAME), IIF(F.RDB$COMPUTED_BLR "
                          "IS NULL, 0, 1), TRIM(CS.RDB$CHARACTER_SET_NAME)") +
                  kColumnsFrom + "= ?",
              {Value(relation)});
    TableColumns columns;
    // A relation without rows still gets an entry, an empty one, so it is not queried again.
    for (const auto& row : result.rows) {
        addColumn(columns, row[0].text(), row[1].integer() != 0,
                  row[2].isNull() ? std::nullopt : std::optional<std::string>(row[2].text()));
    }
    // References into an unordered_map survive rehashing, so the one returned stays good as more
    // tables are added.
    return tables_.emplace(relation, std::move(columns)).first->second;
}

std::string TableFacts::packedColumnsQuery(const std::vector<std::string>& relations) {
    std::string relationCode = "CASE TRIM(RF.RDB$RELATION_NAME)";
    std::string list;
    for (std::size_t k = 0; k < relations.size(); ++k) {
        // Even codes leave the last bit for the computed flag: the second relation (k = 1) gives
        // 2, or 3 for a computed column.
        relationCode += " WHEN " + quoted(relations[k]) + " THEN " + std::to_string(2 * k);
        list += (list.empty() ? "(" : ", ") + quoted(relations[k]);
    }
    // Character set names hold no blank, so the first one ends the set's
    // name, which is empty for a column that is not a VARCHAR. The field
    // name passes as bytes, whatever the system tables' character set.
    return "SELECT CAST(" + relationCode +
           " END + IIF(F.RDB$COMPUTED_BLR IS NULL, 0, 1) AS INTEGER) AS CODE, CAST(COALESCE(TRIM("
           "CS.RDB$CHARACTER_SET_NAME), '') || ' ' || TRIM(RF.RDB$FIELD_NAME) AS VARCHAR(" +
           std::to_string(kPackedColumnLength) + ") CHARACTER SET NONE) AS COLUMN_FACTS" +
           kColumnsFrom + "IN " + list + ")";
}

void TableFacts::learnPacked(const std::vector<std::string>& relations,
                             const std::vector<PackedColumn>& columns) {
    std::vector<TableColumns> learnt(relations.size());
    for (const PackedColumn& column : columns) {
        const std::size_t relation = static_cast<std::size_t>(column.code / 2);
        const std::size_t blank = column.facts.find(' ');
        // The sign needs its own test: -1 / 2 is 0, which would pass as the first relation.
        if (column.code < 0 || relation >= relations.size() || blank == std::string::npos) {
            throw Error("The columns of the tables could not be read: unexpected row \"" +
                        column.facts + "\"");
        }
        // Code 3 with "UTF8 NAME" is the computed column NAME of relation 1, in UTF8; " ID" has
        // its blank at 0 and so no set.
        addColumn(learnt[relation], column.facts.substr(blank + 1), column.code % 2 != 0,
                  blank == 0 ? std::nullopt
                             : std::optional<std::string>(column.facts.substr(0, blank)));
    }
    // Stored only after every row has passed, so a bad row leaves tables_ untouched.
    for (std::size_t k = 0; k < relations.size(); ++k) {
        tables_.emplace(relations[k], std::move(learnt[k]));
    }
}

} // namespace db
