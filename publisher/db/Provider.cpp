#include "db/Provider.h"

#include "db/Session.h"
#include "db/SqlText.h"

#include <algorithm>

namespace db {

namespace {

// Longer texts are left out of search conditions.
constexpr unsigned kLongestComparedText = 8190;

bool belongsTo(const Column& column, const std::string& table) {
    return !column.field.empty() && column.relation == table;
}

bool isWritable(const Column& column, const std::string& table) {
    return belongsTo(column, table) && !column.computed;
}

bool isSearchable(const Column& column, const std::string& table) {
    return belongsTo(column, table) && !column.isBlob() &&
           !(column.isDeclaredText() && column.charLength > kLongestComparedText);
}

// Appends " where ..." comparing every searchable column with its fetched
// value; false when no column qualifies.
bool appendSearchCondition(SqlCommand& command, const std::string& table,
                           const std::vector<Column>& columns, const std::vector<Value>& fetched) {
    bool first = true;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!isSearchable(columns[i], table))
            continue;
        command.text += first ? " where " : " and ";
        first = false;
        command.text += quotedIdentifier(columns[i].field);
        if (fetched[i].isNull()) {
            command.text += " is null";
        } else {
            command.text += " = ?";
            command.params.push_back(fetched[i]);
        }
    }
    return !first;
}

} // namespace

std::optional<SqlCommand> statementFor(const std::string& table, const std::vector<Column>& columns,
                                       const Change& change) {
    if (table.empty())
        return std::nullopt;
    SqlCommand command;
    const std::string target = quotedIdentifier(table);
    switch (change.kind) {
    case Change::Kind::Insertion: {
        std::string names;
        std::string markers;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!isWritable(columns[i], table) || !(*change.current)[i].isAssigned())
                continue;
            if (!names.empty()) {
                names += ", ";
                markers += ", ";
            }
            names += quotedIdentifier(columns[i].field);
            markers += '?';
            command.params.push_back((*change.current)[i]);
        }
        command.text = names.empty()
                           ? "insert into " + target + " default values"
                           : "insert into " + target + " (" + names + ") values (" + markers + ")";
        return command;
    }
    case Change::Kind::Modification: {
        command.text = "update " + target + " set ";
        bool first = true;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!isWritable(columns[i], table) || (*change.current)[i] == (*change.fetched)[i])
                continue;
            if (!first)
                command.text += ", ";
            first = false;
            command.text += quotedIdentifier(columns[i].field) + " = ?";
            command.params.push_back((*change.current)[i]);
        }
        if (first || !appendSearchCondition(command, table, columns, *change.fetched))
            return std::nullopt;
        return command;
    }
    case Change::Kind::Deletion:
        command.text = "delete from " + target;
        if (!appendSearchCondition(command, table, columns, *change.fetched))
            return std::nullopt;
        return command;
    }
    return std::nullopt;
}

ResultSet Provider::open(const std::string& sql, const std::vector<Value>& params) {
    return statement_.fetchAll(sql, params);
}

std::vector<Column> Provider::withComputedFlags(const std::string& table,
                                                const std::vector<Column>& columns) {
    std::vector<Column> result = columns;
    if (table.empty())
        return result;
    const auto& computed = statement_.connection().session().computedColumns(table);
    for (Column& column : result)
        column.computed = column.relation == table && computed.count(column.field) > 0;
    return result;
}

std::vector<std::optional<SqlCommand>> Provider::statementsFor(const std::string& commandText,
                                                               const std::vector<Column>& columns,
                                                               std::size_t count,
                                                               const ChangeAt& changeAt) {
    const std::string table = firstTableAfterFrom(commandText);
    const std::vector<Column> described = withComputedFlags(table, columns);
    std::vector<std::optional<SqlCommand>> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        result.push_back(statementFor(table, described, changeAt(i)));
    return result;
}

ApplyResult Provider::apply(const std::string& commandText, const std::vector<Column>& columns,
                            std::size_t count, const ChangeAt& changeAt, int maxErrors) {
    ApplyResult result;
    result.applied.assign(count, false);
    if (count == 0)
        return result;

    Connection& connection = statement_.connection();
    const std::string table = firstTableAfterFrom(commandText);
    std::vector<Column> described;
    try {
        described = withComputedFlags(table, columns);
    } catch (const Error&) {
        described = columns;
    }

    const bool ownTransaction = connection.activeTransactions() == 0;
    if (ownTransaction) {
        try {
            connection.startTransaction();
        } catch (const Error&) {
            result.failed = 1;
            return result;
        }
    }

    bool severalRows = false;
    for (std::size_t i = 0; i < count && !severalRows; ++i) {
        bool succeeded = false;
        try {
            const Change change = changeAt(i);
            if (const auto command = statementFor(table, described, change)) {
                const bool insertion = change.kind == Change::Kind::Insertion;
                const std::int64_t affected =
                    statement_.execute(command->text, command->params, !insertion);
                if (insertion) {
                    succeeded = true;
                } else if (affected == 1) {
                    succeeded = true;
                } else if (affected > 1) {
                    // Never leave a change to several rows in the transaction;
                    // with the transaction gone, nothing more is sent.
                    severalRows = true;
                    if (connection.activeTransactions() > 0)
                        connection.rollback();
                }
            }
        } catch (const Error&) {
            succeeded = false;
        }
        result.applied[i] = succeeded;
        if (!succeeded && ++result.failed > maxErrors)
            break;
    }

    if (ownTransaction && connection.activeTransactions() > 0) {
        try {
            if (result.failed > maxErrors)
                connection.rollback();
            else
                connection.commit();
        } catch (const Error&) {
            result.applied.assign(count, false);
            result.failed = std::max(result.failed, 1);
        }
    }
    return result;
}

} // namespace db
