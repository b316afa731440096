// The statement that one change of a row set becomes, from the described
// result columns alone: no database is needed.

#include "db/ChangeStatement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using db::Change;
using db::Column;
using db::Value;

// Quoted and in capitals in the expected texts. Each described column except the expression names
// it as its relation, which ties the column to the table a statement changes.
const std::string kTable = "REPOSITORIO_DADOS";

// A stored column of kTable. The name in the result and the field in the table are the same, and
// charLength equals length, as where a character takes one byte; described() adjusts the
// exceptions afterwards.
Column column(const std::string& field, unsigned type, unsigned length = 4) {
    Column c;
    c.name = field;
    c.field = field;
    c.relation = kTable;
    c.type = type;
    c.length = length;
    c.charLength = length;
    return c;
}

// ID, SEQUENCIA and DADOS as stored, the row key, a computed column, an
// expression, a text BLOB and a text too long to compare.
std::vector<Column> described() {
    // Positions matter here: the cases, stored() and columnOf address a column by its index, from
    // ID at 0 to LONGO at 7.
    std::vector<Column> columns{column("ID", Column::Long), column("SEQUENCIA", Column::Long),
                                column("DADOS", Column::Varying, 255),
                                column("DB_KEY", Column::Text, 8)};
    // A flag set through back() lands on the column pushed last, so it has to be set before the
    // next push_back.
    columns.back().rowKey = true;
    columns.back().charSet = 1;
    columns.push_back(column("TAMANHO", Column::Long));
    columns.back().computed = true;
    // An expression has neither a field nor a relation, which leaves a statement nothing in the
    // table to name; TOTAL is just its label in the result.
    Column expression = column("", Column::Long);
    expression.name = "TOTAL";
    expression.relation.clear();
    columns.push_back(expression);
    columns.push_back(column("NOTA", Column::Blob, 8));
    columns.back().subType = 1;
    // With 8191 characters it is one past the longest text that is compared, so the search
    // conditions expected below leave it out while DADOS takes part.
    columns.push_back(column("LONGO", Column::Varying, 8191));
    return columns;
}

const Value kKey("\x01\x02\x03\x04\x05\x06\x07\x08");
// Not the same as null: the first insert case leaves out the unset SEQUENCIA but writes the null
// NOTA.
const Value kUnset;

// The first `written` entries of params come from current and the rest from fetched. A case
// without a text expects no statement, and an empty fetched stands for a row that was never read.
struct StatementCase {
    const char* name;
    Change::Kind kind;
    std::vector<Value> fetched; // per column of described()
    std::vector<Value> current;
    std::optional<std::string> text;
    std::vector<Value> params;
    std::size_t written = 0;
};

std::ostream& operator<<(std::ostream& out, const StatementCase& c) {
    return out << c.name;
}

// The eight values all differ, so a value taken from the wrong column cannot pass for the right
// one.
const std::vector<Value> kStored{1, 2, "dois", kKey, 7, 9, "nota", "longo"};

// Works on a copy, so a case changes one column and kStored stays the common starting point.
std::vector<Value> stored(std::size_t at, Value value) {
    std::vector<Value> values = kStored;
    values[at] = std::move(value);
    return values;
}

// For the first update, DADOS goes from "dois" to "nova". The parameters are then "nova", the row
// key, 1, 2, "dois" and 7, from columns 2, 3, 0, 1, 2 and 4, with written at 1. TAMANHO is
// computed, so it is compared but not set. The table reads kStored and kKey while it is built and
// must stay below them.
const std::vector<StatementCase> kCases = {
    {"InsertWritesTheAssignedColumnsOfTheTable",
     Change::Kind::Insertion,
     {},
     {1, kUnset, "um", kKey, 5, 6, Value::null(), kUnset},
     R"(insert into "REPOSITORIO_DADOS" ("ID", "DADOS", "NOTA") values (?, ?, ?))",
     {1, "um", Value::null()},
     3},
    {"InsertOfNothingAssignedTakesTheDefaults",
     Change::Kind::Insertion,
     {},
     {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset},
     R"(insert into "REPOSITORIO_DADOS" default values)",
     {},
     0},
    {"UpdateWritesTheChangedColumnsAndFindsTheRowByItsKeyFirst",
     Change::Kind::Modification,
     kStored,
     stored(2, "nova"),
     R"(update "REPOSITORIO_DADOS" set "DADOS" = ? where RDB$DB_KEY = ? and "ID" = ? and )"
     R"("SEQUENCIA" = ? and "DADOS" = ? and "TAMANHO" = ?)",
     {"nova", kKey, 1, 2, "dois", 7},
     1},
    {"UpdateWithoutARowKeySearchesByTheValuesAlone",
     Change::Kind::Modification,
     stored(3, Value::null()),
     stored(1, 3),
     R"(update "REPOSITORIO_DADOS" set "SEQUENCIA" = ? where "ID" = ? and "SEQUENCIA" = ? and )"
     R"("DADOS" = ? and "TAMANHO" = ?)",
     {3, 1, 2, "dois", 7},
     1},
    {"UpdateComparesANullReadWithIsNullAndBindsNothing",
     Change::Kind::Modification,
     stored(2, Value::null()),
     stored(2, "agora"),
     R"(update "REPOSITORIO_DADOS" set "DADOS" = ? where RDB$DB_KEY = ? and "ID" = ? and )"
     R"("SEQUENCIA" = ? and "DADOS" is null and "TAMANHO" = ?)",
     {"agora", kKey, 1, 2, 7},
     1},
    {"UpdateOfComputedAndExpressionColumnsOnlyMakesNoStatement",
     Change::Kind::Modification,
     kStored,
     [] {
         // Columns 4 and 5 both change, but the server works out the one and the other belongs to
         // no table, so the set list would be empty.
         std::vector<Value> values = stored(4, 70);
         values[5] = 90;
         return values;
     }(),
     std::nullopt,
     {},
     0},
    {"DeleteSearchesEveryComparableColumn",
     Change::Kind::Deletion,
     kStored,
     kStored,
     R"(delete from "REPOSITORIO_DADOS" where RDB$DB_KEY = ? and "ID" = ? and "SEQUENCIA" = ? )"
     R"(and "DADOS" = ? and "TAMANHO" = ?)",
     {kKey, 1, 2, "dois", 7},
     0},
};

class ChangeStatementTest : public ::testing::TestWithParam<StatementCase> {};

TEST_P(ChangeStatementTest, BuildsTheStatementAndNamesTheColumnOfEachValue) {
    const StatementCase& c = GetParam();
    const db::StatementTarget target{kTable, described(), nullptr};
    // The change holds pointers into the case, which outlives it; an insertion without a fetched
    // row gets a null pointer.
    const Change change{c.kind, c.fetched.empty() ? nullptr : &c.fetched, &c.current};
    const auto built = db::buildChangeStatement(target, change);
    // Checked with ASSERT because the lines after the early return read both optionals.
    ASSERT_EQ(built.has_value(), c.text.has_value());
    if (!built) {
        EXPECT_FALSE(db::statementFor(target, change));
        return;
    }
    EXPECT_EQ(built->command.text, *c.text);
    EXPECT_EQ(built->command.params, c.params);
    EXPECT_EQ(built->written, c.written);
    // The loop below indexes columnOf by parameter, so the sizes have to agree first.
    ASSERT_EQ(built->columnOf.size(), c.params.size());
    for (std::size_t k = 0; k < c.params.size(); ++k) {
        // DADOS can be bound twice in one update, first with its new value and later with its
        // fetched one; the position against `written` tells which row to look in.
        const std::vector<Value>& from = k < c.written ? c.current : c.fetched;
        EXPECT_EQ(from[built->columnOf[k]], c.params[k]) << "value " << k;
    }
    EXPECT_EQ(db::statementFor(target, change), built->command);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeStatementTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The marker function gets a zero-based number that runs on from the set list into the search
// condition: the new DADOS is :P0 and its fetched value :P4. Numbering each part on its own would
// give two parameters one name.
TEST(ChangeStatementMarkerTest, MarkersAreAskedForInTheOrderTheValuesAreBound) {
    const db::StatementTarget target{kTable, described(), nullptr};
    const std::vector<Value> current = stored(2, "nova");
    const auto built =
        db::buildChangeStatement(target, {Change::Kind::Modification, &kStored, &current},
                                 [](std::size_t k) { return ":P" + std::to_string(k); });
    ASSERT_TRUE(built);
    EXPECT_EQ(built->command.text,
              R"(update "REPOSITORIO_DADOS" set "DADOS" = :P0 where RDB$DB_KEY = :P1 and )"
              R"("ID" = :P2 and "SEQUENCIA" = :P3 and "DADOS" = :P4 and "TAMANHO" = :P5)");
}

// A batch carries the entries of the first one's plan, taking their values
// as they come: two changes have one plan exactly when their statements have
// one text, and then they bind the same columns in the same order.
TEST(ChangeStatementKeyTest, EqualPlansAreEqualTextsBindingTheSameColumns) {
    const db::StatementTarget target{kTable, described(), nullptr};
    // The rows differ in what can alter a text: a null DADOS turns its comparison into "is null",
    // a null row key drops that term, and other values change just what is bound or which columns
    // are set.
    const std::vector<std::vector<Value>> rows = {kStored,
                                                  stored(0, 5),
                                                  stored(2, Value::null()),
                                                  stored(3, Value::null()),
                                                  stored(2, "outra"),
                                                  stored(6, Value::null()),
                                                  stored(7, "x")};
    std::vector<std::pair<db::StatementPlan, db::ChangeStatement>> statements;
    for (const Change::Kind kind :
         {Change::Kind::Insertion, Change::Kind::Modification, Change::Kind::Deletion}) {
        for (const auto& fetched : rows) {
            for (const auto& current : rows) {
                const Change change{kind, &fetched, &current};
                db::StatementPlan plan;
                const bool planned = db::planChangeStatement(target, change, plan);
                auto built = db::buildChangeStatement(target, change);
                // Pairing a row with itself as a modification changes nothing, so both calls must
                // then report that there is no statement.
                ASSERT_EQ(planned, built.has_value());
                if (built) {
                    statements.emplace_back(std::move(plan), std::move(*built));
                }
            }
        }
    }
    std::size_t sameText = 0;
    for (const auto& [planA, a] : statements) {
        for (const auto& [planB, b] : statements) {
            // Checks both directions: equal plans with different texts would send a batch wrongly,
            // and different plans with equal texts would split it needlessly.
            EXPECT_EQ(planA == planB, a.command.text == b.command.text) << a.command.text;
            if (&a != &b && a.command.text == b.command.text) {
                ++sameText;
                EXPECT_EQ(a.columnOf, b.columnOf) << a.command.text;
                EXPECT_EQ(a.written, b.written) << a.command.text;
            }
        }
    }
    // Without one pair of equal texts the checks on columnOf and written would never have run.
    EXPECT_GT(sameText, 0u);
}

TEST(ChangeStatementTableTest, NoTableMakesNoStatement) {
    // The expression column has an empty relation too, so matching on the name alone could take it
    // for a column of this nameless table.
    const db::StatementTarget target{"", described(), nullptr};
    const std::vector<Value> current = stored(2, "nova");
    EXPECT_FALSE(db::buildChangeStatement(target, {Change::Kind::Insertion, nullptr, &current}));
    EXPECT_FALSE(db::buildChangeStatement(target, {Change::Kind::Deletion, &kStored, &kStored}));
}

TEST(ChangeStatementTableTest, DeleteWithNothingToCompareMakesNoStatement) {
    db::StatementTarget target{kTable, described(), nullptr};
    // Drops ID to TAMANHO and keeps TOTAL, NOTA and LONGO, none of which can be compared. A delete
    // without a search condition would empty the table, so there must be no statement.
    target.columns.erase(target.columns.begin(), target.columns.begin() + 5);
    const std::vector<Value> fetched{9, "nota", "longo"};
    EXPECT_FALSE(db::buildChangeStatement(target, {Change::Kind::Deletion, &fetched, &fetched}));
}

} // namespace
