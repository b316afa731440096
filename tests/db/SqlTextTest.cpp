/*
 * Checks two independent pieces of database text handling: picking a statement's first table name
 * out of its SQL, and storing connection parameters by name. Statements run through one
 * parameterized test as rows of SQL and expected table; the parameter tests build their own
 * objects.
 */
#include "db/SqlText.h"
#include "db/ConnectionParams.h"

#include <gtest/gtest.h>

namespace {

struct TableCase {
    const char* sql;
    const char* table;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in TableCase's namespace;
// failures then show the SQL instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const TableCase& c) {
    return out << c.sql;
}

class FirstTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(FirstTableTest, FindsTheFirstTableAfterFrom) {
    EXPECT_EQ(db::firstTableAfterFrom(GetParam().sql), GetParam().table);
}

// A FROM inside a literal, quoted name, comment or longer word does not count. Unquoted names come
// back in upper case, quoted ones keep theirs with doubled quotes halved. No FROM, or a subquery
// after it, gives an empty name.
INSTANTIATE_TEST_SUITE_P(
    Statements, FirstTableTest,
    ::testing::Values(
        TableCase{"SELECT * FROM REPOSITORIO WHERE ARQUIVO=CAST(? AS VARCHAR(32765))",
                  "REPOSITORIO"},
        TableCase{"SELECT MAX(ID) FROM REPOSITORIO", "REPOSITORIO"},
        TableCase{"SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS WHERE ID=7 ORDER BY SEQUENCIA",
                  "REPOSITORIO_DADOS"},
        TableCase{"select a from\n\trepositorio_dados r", "REPOSITORIO_DADOS"},
        TableCase{"SELECT 'FROM X' AS FROMAGE, \"FROM\" FROM \"Mixed \"\"Case\" WHERE 1=1",
                  "Mixed \"Case"},
        TableCase{"SELECT 1 /* FROM A */ FROM -- FROM B\n B2", "B2"},
        TableCase{"SELECT 1 FROM RDB$DATABASE", "RDB$DATABASE"},
        TableCase{"SELECT CURRENT_TIMESTAMP", ""},
        TableCase{"SELECT * FROM (SELECT 1 FROM T)", ""}));

TEST(ConnectionParamsTest, LooksNamesUpWithoutRegardToCaseAndKeepsTheFirstSpelling) {
    db::ConnectionParams params;
    params["Database"] = "database.gdb";
    params["DataBase"] = "server:/x.fdb";
    params["WaitOnLocks"] = "True";

    EXPECT_EQ(params.get("DATABASE"), "server:/x.fdb");
    // Both spellings reach one entry, so three assignments leave two.
    ASSERT_EQ(params.entries().size(), 2u);
    EXPECT_EQ(params.entries()[0].first, "Database");
    EXPECT_EQ(params.get("RoleName"), "");
    EXPECT_FALSE(params.contains("RoleName"));
}

TEST(ConnectionParamsTest, YesIsExactlyTrueTrimmedAndUpperCased) {
    const std::pair<const char*, bool> cases[] = {
        {"True", true}, {" true\t", true}, {"TRUE", true},  {"", false},
        {"1", false},   {"Yes", false},    {"TRUEX", false}};
    for (const auto& [value, expected] : cases) {
        db::ConnectionParams params;
        params["CommitRetain"] = value;
        EXPECT_EQ(params.isTrue("commitretain"), expected) << "'" << value << "'";
    }
}

} // namespace
