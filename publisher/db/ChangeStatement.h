#pragma once

#include "db/Column.h"
#include "db/TableFacts.h"
#include "db/Value.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace db {

// A statement text with the values bound to its "?" markers, in order.
struct SqlCommand {
    std::string text;
    std::vector<Value> params;

    friend bool operator==(const SqlCommand&, const SqlCommand&) = default;
};

// One entry of a row set's change list: an appended row with its final
// values, a fetched row with its fetched and final values, or a fetched row
// deleted.
struct Change {
    enum class Kind { Insertion, Modification, Deletion };
    Kind kind = Kind::Insertion;
    const std::vector<Value>* fetched = nullptr;
    const std::vector<Value>* current = nullptr;
};

// The i-th change of a change list, made when asked for, so that a long
// list is never held twice.
using ChangeAt = std::function<Change(std::size_t)>;

// The text of the k-th parameter marker of a statement.
using MarkerAt = std::function<std::string(std::size_t)>;

// What the statement of one change is made of, in the order its text names
// them: the columns it writes, then those its search condition compares
// (the row key first), each compared with its value or found null. The text
// and the values follow from it alone, so two changes of one plan have the
// same text and bind their values from the same columns in the same order:
// a batch carries consecutive changes of one plan together.
struct StatementPlan {
    enum class Role : unsigned char { Written, RowKey, Compared, ComparedNull };
    struct Term {
        std::size_t column;
        Role role;
        friend bool operator==(const Term&, const Term&) = default;
    };
    Change::Kind kind = Change::Kind::Insertion;
    std::vector<Term> terms;

    friend bool operator==(const StatementPlan&, const StatementPlan&) = default;
};

// The INSERT, UPDATE or DELETE that makes one change on a table, with the
// result column that each of its values belongs to.
struct ChangeStatement {
    SqlCommand command;
    std::vector<std::size_t> columnOf;
    // The first parameters, which are written to the row; the rest search
    // for it.
    std::size_t written = 0;
};

// The table that a change list's statements write, the first after FROM of
// the query that read the rows, with the result columns as the statements
// see them: flagged computed (never written) and row key (RDB$DB_KEY,
// searched by first).
struct StatementTarget {
    std::string table; // empty: no statement can be made
    std::vector<Column> columns;
    const TableColumns* facts = nullptr; // set with the table
    // Texts reach the server as their bytes (the attachment's character set
    // is NONE), as they do when packed into a text of character set NONE.
    bool bytesAsSent = false;
};

// Looks the table's columns up in `facts`, with `query` the first time
// (which throws db::Error when that fails), and flags the result columns.
StatementTarget describeTarget(const std::string& commandText, const std::vector<Column>& columns,
                               TableFacts& facts, const TableFacts::Query& query);

// Plans the statement of `change` into `plan` (its storage reused); false
// when there is no table, or no column qualifies for the search condition
// of an UPDATE or DELETE, or an UPDATE writes nothing.
bool planChangeStatement(const StatementTarget& target, const Change& change, StatementPlan& plan);

// The values of `change` that a statement of `plan` binds, in order.
void appendValues(const StatementPlan& plan, const Change& change, std::vector<Value>& values);

// The statement for one change on the target with `marker` for its parameters
// ("?" unless given); nothing when there is no table, or no column
// qualifies for the search condition of an UPDATE or DELETE.
std::optional<ChangeStatement> buildChangeStatement(const StatementTarget& target,
                                                    const Change& change,
                                                    const MarkerAt& marker = {});

// The same, as the text and values sent on their own.
std::optional<SqlCommand> statementFor(const StatementTarget& target, const Change& change);

} // namespace db
