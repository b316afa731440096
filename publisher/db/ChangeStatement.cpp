/*
 * Turns one change of a row into the INSERT, UPDATE or DELETE that carries it out. describeTarget
 * picks the table and flags the result columns; planChangeStatement then lists the columns to
 * write and after them those to search by. render makes the text from that list and appendValues
 * collects the values. These two walk the same plan separately, so they must agree on which terms
 * take a parameter, or values would land on the wrong markers.
 */
#include "db/ChangeStatement.h"

#include "db/SqlText.h"

namespace db {

namespace {

// Longer texts are left out of search conditions.
constexpr unsigned kLongestComparedText = 8190;

// An expression has no field name, and a column joined in from another table has another relation;
// neither may appear in a statement on this table.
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

// The limit applies to the declared length, not to the value: a column declared with 8190
// characters is compared, one with 8191 is left out even when its text is short. Computed columns
// qualify, although they are never written.
bool isSearchable(const Column& column, const std::string& table) {
    return belongsTo(column, table) && !column.isBlob() &&
           !(column.isDeclaredText() && column.charLength > kLongestComparedText);
}

std::string questionMark(std::size_t) {
    return "?";
}

using Role = StatementPlan::Role;

// Adds the search condition's terms: the row key, where the row has one,
// goes first: the server then fetches the row by it and compares the rest
// on that row alone, instead of searching the table. False when no column
// qualifies.
bool planSearchCondition(const StatementTarget& target, const std::vector<Value>& fetched,
                         StatementPlan& plan) {
    // An UPDATE's plan already holds its written terms here, so only growth beyond this count
    // shows that a search term was added.
    const std::size_t before = plan.terms.size();
    const std::vector<Column>& columns = target.columns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // A null key would match no row with "=", so such a row is searched for by its other
        // columns alone.
        if (columns[i].rowKey && !fetched[i].isNull()) {
            plan.terms.push_back({i, Role::RowKey});
            break;
        }
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!isSearchable(columns[i], target.table) || columns[i].rowKey) {
            continue;
        }
        // In SQL "= null" is never true, so a null needs a term of its own. The fetched value
        // decides, because the row is looked for as it was read.
        plan.terms.push_back({i, fetched[i].isNull() ? Role::ComparedNull : Role::Compared});
    }
    return plan.terms.size() > before;
}

// The text of a statement of `plan`, and the column of each marker.
ChangeStatement render(const StatementTarget& target, const StatementPlan& plan,
                       const MarkerAt& marker) {
    ChangeStatement built;
    std::string& text = built.command.text;
    const auto bind = [&](std::size_t column) {
        // Taken before the push, so markers count from 0 and have no gaps: a term compared with
        // null never comes through here.
        std::string next = marker(built.columnOf.size());
        built.columnOf.push_back(column);
        return next;
    };
    const auto field = [&](std::size_t column) {
        return quotedIdentifier(target.columns[column].field);
    };
    const std::string table = quotedIdentifier(target.table);
    std::size_t term = 0;
    if (plan.kind == Change::Kind::Insertion) {
        std::string names;
        std::string markers;
        for (; term < plan.terms.size(); ++term) {
            names += (term > 0 ? ", " : "") + field(plan.terms[term].column);
            markers += (term > 0 ? ", " : "") + bind(plan.terms[term].column);
        }
        // With no column assigned the lists would be empty, and empty parentheses are not valid
        // SQL.
        text = names.empty() ? "insert into " + table + " default values"
                             : "insert into " + table + " (" + names + ") values (" + markers + ")";
        built.written = term;
        return built;
    }
    text = plan.kind == Change::Kind::Modification ? "update " + table + " set "
                                                   : "delete from " + table;
    // Relies on the written terms standing first. For the roles Written, Written, RowKey,
    // ComparedNull the loop stops at 2, which becomes `written`; the search condition adds one
    // more marker, so columnOf ends with three entries. A DELETE stops at 0.
    for (; term < plan.terms.size() && plan.terms[term].role == Role::Written; ++term) {
        text += (term > 0 ? ", " : "") + field(plan.terms[term].column) + " = " +
                bind(plan.terms[term].column);
    }
    built.written = term;
    for (std::size_t k = term; k < plan.terms.size(); ++k) {
        const auto [column, role] = plan.terms[k];
        text += k == term ? " where " : " and ";
        if (role == Role::RowKey) {
            text += "RDB$DB_KEY = " + bind(column);
        } else if (role == Role::ComparedNull) {
            text += field(column) + " is null";
        } else {
            text += field(column) + " = " + bind(column);
        }
    }
    return built;
}

} // namespace

StatementTarget describeTarget(const std::string& commandText, const std::vector<Column>& columns,
                               TableFacts& facts, const TableFacts::Query& query) {
    StatementTarget target{firstTableAfterFrom(commandText), columns, nullptr};
    if (target.table.empty()) {
        return target;
    }
    // Only a pointer is kept, so the target must not outlive the facts it was described from.
    target.facts = &facts.of(target.table, query);
    for (Column& column : target.columns) {
        column.computed =
            column.relation == target.table && target.facts->computed.count(column.field) > 0;
        column.rowKey = looksLikeRowKey(column, target.table) && !target.facts->dbKeyColumn;
    }
    return target;
}

// The plan is overwritten even when the result is false. An insertion reads only the current
// values, a deletion only the fetched ones, a modification both; those read must be set and hold
// one value per result column.
bool planChangeStatement(const StatementTarget& target, const Change& change, StatementPlan& plan) {
    plan.kind = change.kind;
    plan.terms.clear();
    if (target.table.empty()) {
        return false;
    }
    const std::vector<Column>& columns = target.columns;
    if (change.kind != Change::Kind::Deletion) {
        const std::vector<Value>& current = *change.current;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // A column left unassigned in a new row stays out of the INSERT, so the server fills
            // in its default; a modification writes just the columns whose value differs from the
            // fetched one.
            const bool written = change.kind == Change::Kind::Insertion
                                     ? current[i].isAssigned()
                                     : current[i] != (*change.fetched)[i];
            if (written && isWritable(columns[i], target.table)) {
                plan.terms.push_back({i, Role::Written});
            }
        }
    }
    switch (change.kind) {
    case Change::Kind::Insertion:
        return true;
    case Change::Kind::Modification:
        // The emptiness test must come before the search terms are added, which would hide that
        // nothing is written.
        return !plan.terms.empty() && planSearchCondition(target, *change.fetched, plan);
    case Change::Kind::Deletion:
        return planSearchCondition(target, *change.fetched, plan);
    }
    return false;
}

// Adds to `values` without clearing it, so the values of several changes can be gathered one after
// another.
void appendValues(const StatementPlan& plan, const Change& change, std::vector<Value>& values) {
    for (const auto [column, role] : plan.terms) {
        // A column changed from 5 to 7 has two terms when it is also searched by: 7 is bound where
        // it is written, 5 where the row is looked for.
        if (role == Role::Written) {
            values.push_back((*change.current)[column]);
        } else if (role != Role::ComparedNull) {
            values.push_back((*change.fetched)[column]);
        }
    }
}

std::optional<ChangeStatement> buildChangeStatement(const StatementTarget& target,
                                                    const Change& change, const MarkerAt& marker) {
    StatementPlan plan;
    if (!planChangeStatement(target, change, plan)) {
        return std::nullopt;
    }
    ChangeStatement built = render(target, plan, marker ? marker : MarkerAt(questionMark));
    appendValues(plan, change, built.command.params);
    return built;
}

std::optional<SqlCommand> statementFor(const StatementTarget& target, const Change& change) {
    auto built = buildChangeStatement(target, change);
    if (!built) {
        return std::nullopt;
    }
    return std::move(built->command);
}

} // namespace db
