// A REPOSITORIO with an extra column of a type that only Firebird 4 and later
// have: paldrin-cli publishes, republishes and verifies, and leaves the
// column's value as it was. Runs only against such a server.

#include "CliFolder.h"
#include "RequireServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

using clitest::CliFolder;
using clitest::launchArguments;
using clitest::publishedFile;
using testsupport::TestDatabase;

// Each case pairs a column type with one value and drives a full round on its own TestDatabase:
// add the column, publish, store the value, republish changed content, verify, then ask the server
// whether the value is still there. Type and value are spliced into SQL text as they stand, so
// each must be valid SQL, quotes included.
struct TypeCase {
    const char* name;
    const char* type;
    const char* value; // an SQL literal
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TypeCase; without it, failures would show the struct's raw bytes.
void PrintTo(const TypeCase& c, std::ostream* out) {
    *out << c.name;
}

class Firebird4TypesTest : public testing::TestWithParam<TypeCase> {};

// The server's major version, from its engine version "4.0.5".
int majorVersion(TestDatabase& db) {
    const auto rows =
        db.query("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE");
    // stoi stops at the first character that is no digit, so "4.0.5" gives 4. A missing row or a
    // null value throws and fails the test.
    return std::stoi(rows.at(0).at(0).value());
}

TEST_P(Firebird4TypesTest, PublishRepublishAndVerifyKeepTheExtraColumn) {
    PALDRIN_REQUIRE_SERVER();
    const TypeCase& c = GetParam();
    TestDatabase db(TestDatabase::Mode::Server);
    // Must come before the ALTER TABLE, which an older server would refuse for these types;
    // GTEST_SKIP returns from the test.
    if (const int major = majorVersion(db); major < 4) {
        GTEST_SKIP() << "the test server is Firebird " << major << "; " << c.type
                     << " needs Firebird 4 or later";
    }
    // Added without a default, so EXTRA stays null until the UPDATE below.
    db.execute(std::string("ALTER TABLE REPOSITORIO ADD EXTRA ") + c.type);
    CliFolder folder;
    const auto arguments = launchArguments(std::getenv("PALDRIN_TEST_SERVER"), db.path().string(),
                                           db.user(), db.password());
    folder.writeList({"a.txt"});

    folder.write("a.txt", publishedFile("a.txt", "20240101000000", {"um", "dois", "tres"}));
    const auto first = folder.run(arguments);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Run between the two publications, so that the second one meets a row that already holds a
    // value of the new type.
    db.execute(std::string("UPDATE REPOSITORIO SET EXTRA = ") + c.value);

    // A later stamp, one changed line and one added line make this a real republication; the last
    // query looks for this same stamp.
    folder.write("a.txt",
                 publishedFile("a.txt", "20240102000000", {"um", "DOIS", "tres", "quatro"}));
    const auto again = folder.run(arguments);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("published 1, unchanged 0"), std::string::npos) << again.err;
    EXPECT_EQ(db.query("SELECT DADOS FROM REPOSITORIO_DADOS ORDER BY SEQUENCIA"),
              (std::vector<std::vector<std::optional<std::string>>>{
                  {"um"}, {"DOIS"}, {"tres"}, {"quatro"}}));

    auto verifyArguments = arguments;
    verifyArguments.insert(verifyArguments.begin(), "--verify");
    const auto verified = folder.run(verifyArguments);
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_EQ(verified.out, "a.txt: same\n") << verified.err;

    // Compared on the server, in the column's own type.
    EXPECT_EQ(db.query(std::string("SELECT COUNT(*) FROM REPOSITORIO WHERE EXTRA = ") + c.value +
                       " AND DATA_HORA = TIMESTAMP '2024-01-02 00:00:00'"),
              (std::vector<std::vector<std::optional<std::string>>>{{"1"}}));
}

// Mostly the limits of each type, where a narrower conversion would lose digits or overflow:
// NUMERIC(19, 4) gets 15 + 4 nines. The 0.1 has no exact binary fraction, so a detour through
// double could show.
const TypeCase kTypes[] = {
    {"Int128Max", "INT128", "170141183460469231731687303715884105727"},
    {"Int128Min", "INT128", "-170141183460469231731687303715884105728"},
    {"Numeric19", "NUMERIC(19, 4)", "-999999999999999.9999"},
    {"Numeric38", "NUMERIC(38)", "99999999999999999999999999999999999999"},
    {"Numeric38Scale", "NUMERIC(38, 10)", "-9999999999999999999999999999.9999999999"},
    {"Decfloat16", "DECFLOAT(16)", "9.999999999999999E384"},
    {"Decfloat16Tenth", "DECFLOAT(16)", "0.1"},
    {"Decfloat34", "DECFLOAT(34)", "-9.999999999999999999999999999999999E6144"},
    {"Decfloat34Smallest", "DECFLOAT(34)", "1E-6176"},
    {"TimeWithTimeZone", "TIME WITH TIME ZONE", "TIME '23:59:59.9999 -14:00'"},
    {"TimeWithRegion", "TIME WITH TIME ZONE", "TIME '00:00:00.0000 America/Sao_Paulo'"},
    {"TimestampWithTimeZoneLast", "TIMESTAMP WITH TIME ZONE",
     "TIMESTAMP '9999-12-31 23:59:59.9999 +14:00'"},
    {"TimestampWithTimeZoneFirst", "TIMESTAMP WITH TIME ZONE",
     "TIMESTAMP '0001-01-01 00:00:00.0000 -14:00'"},
};

// Test names allow only letters, digits and underscores and must be unique, hence the separate
// name field instead of the SQL type.
INSTANTIATE_TEST_SUITE_P(Types, Firebird4TypesTest, testing::ValuesIn(kTypes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
