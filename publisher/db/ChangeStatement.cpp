#include "db/ChangeStatement.h"

#include "db/SqlText.h"

namespace db {

namespace {

// Longer texts are left out of search conditions.
constexpr unsigned kLongestComparedText = 8190;

bool belongsTo(const Column& column, const std::string& table) {
    return !column.field.empty() && column.relation == table;
}

bool isWritable(const Column& column, const std::string& table) {
    return belongsTo(column, table) && !column.computed && !column.rowKey;
}

// How the server describes RDB$DB_KEY of a table; a real column may look the
// same, which the table's own columns tell.
bool looksLikeRowKey(const Column& column, const std::string& table) {
    constexpr unsigned kOctets = 1;
    return belongsTo(column, table) && column.field == "DB_KEY" && column.type == Column::Text &&
           column.charSet == kOctets && column.length == 8;
}

bool isSearchable(const Column& column, const std::string& table) {
    return belongsTo(column, table) && !column.isBlob() &&
           !(column.isDeclaredText() && column.charLength > kLongestComparedText);
}

std::string questionMark(std::size_t) {
    return "?";
}

// Builds one statement: its text, and the values with their columns.
class StatementBuilder {
public:
    StatementBuilder(const std::string& table, const std::vector<Column>& columns,
                     const MarkerAt& marker)
        : table_(table), columns_(columns), marker_(marker ? marker : MarkerAt(questionMark)) {}

    std::optional<ChangeStatement> build(const Change& change) {
        const std::string target = quotedIdentifier(table_);
        switch (change.kind) {
        case Change::Kind::Insertion:
            insertion(target, *change.current);
            return std::move(built_);
        case Change::Kind::Modification:
            if (!modification(target, *change.fetched, *change.current) ||
                !appendSearchCondition(*change.fetched)) {
                return std::nullopt;
            }
            return std::move(built_);
        case Change::Kind::Deletion:
            text() = "delete from " + target;
            if (!appendSearchCondition(*change.fetched)) {
                return std::nullopt;
            }
            return std::move(built_);
        }
        return std::nullopt;
    }

private:
    std::string& text() { return built_.command.text; }

    // The marker of the next value, which `column` gives.
    std::string bind(std::size_t column, const Value& value) {
        std::string marker = marker_(built_.command.params.size());
        built_.command.params.push_back(value);
        built_.columnOf.push_back(column);
        return marker;
    }

    void insertion(const std::string& target, const std::vector<Value>& current) {
        std::string names;
        std::string markers;
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (!isWritable(columns_[i], table_) || !current[i].isAssigned()) {
                continue;
            }
            if (!names.empty()) {
                names += ", ";
                markers += ", ";
            }
            names += quotedIdentifier(columns_[i].field);
            markers += bind(i, current[i]);
        }
        text() = names.empty()
                     ? "insert into " + target + " default values"
                     : "insert into " + target + " (" + names + ") values (" + markers + ")";
        built_.written = built_.command.params.size();
    }

    // False when the change writes no column.
    bool modification(const std::string& target, const std::vector<Value>& fetched,
                      const std::vector<Value>& current) {
        text() = "update " + target + " set ";
        bool first = true;
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (!isWritable(columns_[i], table_) || current[i] == fetched[i]) {
                continue;
            }
            if (!first) {
                text() += ", ";
            }
            first = false;
            text() += quotedIdentifier(columns_[i].field) + " = ";
            text() += bind(i, current[i]);
        }
        built_.written = built_.command.params.size();
        return !first;
    }

    // Appends " where ..." comparing every searchable column with its
    // fetched value; false when no column qualifies. The row key, where the
    // row has one, goes first: the server then fetches the row by it and
    // compares the rest on that row alone, instead of searching the table.
    bool appendSearchCondition(const std::vector<Value>& fetched) {
        bool first = true;
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (columns_[i].rowKey && !fetched[i].isNull()) {
                text() += " where RDB$DB_KEY = ";
                text() += bind(i, fetched[i]);
                first = false;
                break;
            }
        }
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (!isSearchable(columns_[i], table_) || columns_[i].rowKey) {
                continue;
            }
            text() += first ? " where " : " and ";
            first = false;
            text() += quotedIdentifier(columns_[i].field);
            if (fetched[i].isNull()) {
                text() += " is null";
            } else {
                text() += " = ";
                text() += bind(i, fetched[i]);
            }
        }
        return !first;
    }

    const std::string& table_;
    const std::vector<Column>& columns_;
    MarkerAt marker_;
    ChangeStatement built_;
};

} // namespace

StatementTarget describeTarget(const std::string& commandText, const std::vector<Column>& columns,
                               TableFacts& facts, const TableFacts::Query& query) {
    StatementTarget target{firstTableAfterFrom(commandText), columns, nullptr};
    if (target.table.empty()) {
        return target;
    }
    target.facts = &facts.of(target.table, query);
    for (Column& column : target.columns) {
        column.computed =
            column.relation == target.table && target.facts->computed.count(column.field) > 0;
        column.rowKey = looksLikeRowKey(column, target.table) && !target.facts->dbKeyColumn;
    }
    return target;
}

std::optional<ChangeStatement> buildChangeStatement(const StatementTarget& target,
                                                    const Change& change, const MarkerAt& marker) {
    if (target.table.empty()) {
        return std::nullopt;
    }
    return StatementBuilder(target.table, target.columns, marker).build(change);
}

std::optional<SqlCommand> statementFor(const StatementTarget& target, const Change& change) {
    auto built = buildChangeStatement(target, change);
    if (!built) {
        return std::nullopt;
    }
    return std::move(built->command);
}

} // namespace db
