// A statement whose row is known runs from its text the first time and is
// prepared when it comes again: both ways send the same values, converted by
// the server alike, and return the same row.

#include "ConnectedDatabase.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Statement.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testsupport::TestDatabase;

// A block that stores its one parameter in a column of `type` and returns
// the number of rows stored so far and the parameter's length as stored.
std::string blockFor(const std::string& parameterType) {
    // AFFECTED comes back null when the stored value is null, because MAX skips nulls.
    // OCTET_LENGTH counts bytes, not characters, so a value converted to another character set on
    // one way only would show up as a different length.
    return "EXECUTE BLOCK (V " + parameterType +
           " = ?) RETURNS (FAILED INTEGER, AFFECTED INTEGER) AS BEGIN "
           "INSERT INTO T (V) VALUES (:V); "
           "SELECT COUNT(*), MAX(OCTET_LENGTH(V)) FROM T INTO FAILED, AFFECTED; SUSPEND; END";
}

// The one `columnType` serves both as the type of the table's column and as the type of the
// block's parameter, so the INSERT itself converts nothing. Whatever conversion a case needs
// happens between the sent value and the parameter.
struct BlockValueCase {
    const char* name;
    std::string columnType;
    db::Value value;
    // The stored value as the server gives it back as text.
    std::optional<std::string> stored;
    const char* serverCharSet = "";
    // How the stored value is read back as text.
    const char* readBack = "CAST(V AS VARCHAR(32765))";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const BlockValueCase& c, std::ostream* out) {
    *out << c.name;
}

class StatementCacheTest : public ::testing::TestWithParam<BlockValueCase> {};

// The same block is called three times on one connection: run from its text, then prepared, then
// run again from the prepared statement. Each call adds a row to T, so afterwards the three rows
// can be compared with the one expected value.
TEST_P(StatementCacheTest, FromItsTextAndPreparedAlike) {
    const BlockValueCase& c = GetParam();
    TestDatabase database;
    database.execute("CREATE TABLE T (V " + c.columnType + ")");
    db::Connection connection;
    // The character set has to be in the parameters before `connectTo` attaches, since it belongs
    // to the attachment.
    connection.params()["ServerCharSet"] = c.serverCharSet;
    dbtest::connectTo(connection, database);
    db::Statement statement(connection);
    const std::string block = blockFor(c.columnType);

    // The last argument matches the two columns in the block's RETURNS clause, and the result
    // holds one value for each.
    const std::vector<db::Value> fromText = statement.call(block, {c.value}, 2);
    EXPECT_EQ(connection.preparedStatements(), 0U) << "run from its text";
    const std::vector<db::Value> prepared = statement.call(block, {c.value}, 2);
    EXPECT_EQ(connection.preparedStatements(), 1U) << "prepared the second time";
    statement.call(block, {c.value}, 2);
    // A third call with the same text must find the statement prepared by the second; a count of 2
    // would mean that it was prepared again.
    EXPECT_EQ(connection.preparedStatements(), 1U);

    // These assertions stop the test before the indexing below could read past a short result.
    ASSERT_EQ(fromText.size(), 2U);
    ASSERT_EQ(prepared.size(), 2U);
    // The block counts after its own INSERT, so the first call reports 1 and the second 2. Any
    // other number would mean that a call stored its row twice or not at all.
    EXPECT_EQ(fromText[0].integer(), 1);
    EXPECT_EQ(prepared[0].integer(), 2);
    // `integer()` is compared only when there is a length to read. In the Null case both lengths
    // are null, and that agreement is the whole check.
    EXPECT_EQ(fromText[1].isNull(), prepared[1].isNull());
    if (!prepared[1].isNull()) {
        EXPECT_EQ(fromText[1].integer(), prepared[1].integer());
    }
    // The rows are read back after the connection has gone, so the three that are found were
    // committed by the calls themselves.
    connection.close();
    const auto rows = database.query(std::string("SELECT ") + c.readBack + " FROM T");
    ASSERT_EQ(rows.size(), 3U);
    // An empty optional stands for SQL NULL, so a null stored as empty text, or the reverse, fails
    // here.
    for (const auto& row : rows) {
        EXPECT_EQ(row[0], c.stored);
    }
}

// 40000 bytes are more than a Firebird VARCHAR can hold, so this value can only be stored in a
// blob.
const std::string kLong(40000, 'x');
// 32765 bytes is the most a VARCHAR holds, which makes this the boundary case.
const std::string kLongest(32765, 'y');
// 20000 characters of two bytes each give 40000 bytes in UTF-8, but 20000 bytes once converted to
// WIN1252. The first 100 characters are therefore read back as 100 bytes.
const std::string kLongUtf8 = [] {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += "\xC3\xA9";
    }
    return text;
}();

// Several cases rest on sizes: three accented letters are six bytes in UTF-8 yet fit VARCHAR(3),
// which counts characters, and "12.34" stored with four decimals reads back as "12.3400".
INSTANTIATE_TEST_SUITE_P(
    Values, StatementCacheTest,
    ::testing::Values(
        BlockValueCase{"Integer", "INTEGER", db::Value(7), "7"},
        BlockValueCase{"BigIntoInteger", "INTEGER", db::Value(std::int64_t{2147483647}),
                       "2147483647"},
        BlockValueCase{"Null", "INTEGER", db::Value::null(), std::nullopt},
        BlockValueCase{"Text", "VARCHAR(20)", db::Value("a b "), "a b "},
        BlockValueCase{"EmptyText", "VARCHAR(20)", db::Value(""), ""},
        BlockValueCase{"BytesIntoWin1252", "VARCHAR(20) CHARACTER SET WIN1252",
                       db::Value("\xE9t\xE9"), "\xE9t\xE9"},
        BlockValueCase{"Utf8ConnectionIntoWin1252", "VARCHAR(20) CHARACTER SET WIN1252",
                       db::Value("\xC3\xA9t\xC3\xA9"), "\xE9t\xE9", "UTF8"},
        BlockValueCase{"Utf8ConnectionIntoUtf8", "VARCHAR(3) CHARACTER SET UTF8",
                       db::Value("\xC3\xA9\xC3\xA9\xC3\xA9"), "\xC3\xA9\xC3\xA9\xC3\xA9", "UTF8"},
        BlockValueCase{"TextIntoInteger", "INTEGER", db::Value("42"), "42"},
        BlockValueCase{"TextIntoScaledNumeric", "NUMERIC(18,4)", db::Value("12.34"), "12.3400"},
        BlockValueCase{"LongestVarchar", "VARCHAR(32765)", db::Value(kLongest), kLongest},
        BlockValueCase{"LongTextIntoBlob", "BLOB SUB_TYPE TEXT", db::Value(kLong),
                       kLong.substr(0, 100), "",
                       "CAST(SUBSTRING(V FROM 1 FOR 100) AS VARCHAR(100))"},
        BlockValueCase{"Utf8ConnectionLongTextIntoWin1252Blob",
                       "BLOB SUB_TYPE TEXT CHARACTER SET WIN1252", db::Value(kLongUtf8),
                       std::string(100, '\xE9'), "UTF8",
                       "CAST(SUBSTRING(V FROM 1 FOR 100) AS VARCHAR(100))"},
        BlockValueCase{"Timestamp", "TIMESTAMP", db::Value(text::DateTime{2024, 5, 6, 7, 8, 9, 0}),
                       "2024-05-06 07:08:09.0000"}),
    [](const ::testing::TestParamInfo<BlockValueCase>& info) {
        // GoogleTest needs these names to be unique within the suite and made of letters and
        // digits.
        return std::string(info.param.name);
    });

// A block the server refuses fails with the server's reason the first time,
// from its text, and again once prepared.
struct BlockRefusalCase {
    const char* name;
    std::string block;
    db::Value value;
    // A fragment that must occur somewhere in the error's message, not the whole message.
    std::string reason;
};

void PrintTo(const BlockRefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class StatementCacheRefusalTest : public ::testing::TestWithParam<BlockRefusalCase> {};

// One Statement object gets the same text twice, so the first attempt takes the way from the text
// and the second the prepared one. Both must end in a `db::Error` with the same fragment.
TEST_P(StatementCacheRefusalTest, FailsAlikeBothWays) {
    const BlockRefusalCase& c = GetParam();
    dbtest::ConnectedDatabase connected;
    db::Statement statement(connected.connection);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            statement.call(c.block, {c.value}, 2);
            // This records the failure without throwing, so the handler below doesn't see it and
            // the other attempt still runs.
            ADD_FAILURE() << "the call succeeded";
        } catch (const db::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

// The blocks fail at different points: a table that doesn't exist, four characters sent to a
// VARCHAR(3), and text that can't be converted to a number.
INSTANTIATE_TEST_SUITE_P(
    Blocks, StatementCacheRefusalTest,
    ::testing::Values(
        BlockRefusalCase{
            "NoSuchTable",
            "EXECUTE BLOCK (V INTEGER = ?) RETURNS (FAILED INTEGER, AFFECTED INTEGER) AS "
            "BEGIN INSERT INTO NO_SUCH_TABLE VALUES (:V); SUSPEND; END",
            db::Value(1), "NO_SUCH_TABLE"},
        BlockRefusalCase{
            "TextLongerThanItsParameter",
            "EXECUTE BLOCK (V VARCHAR(3) = ?) RETURNS (FAILED INTEGER, AFFECTED INTEGER) "
            "AS BEGIN FAILED = 0; SUSPEND; END",
            db::Value("abcd"), "truncation"},
        BlockRefusalCase{"TextThatIsNoInteger",
                         "EXECUTE BLOCK (V INTEGER = ?) RETURNS (FAILED INTEGER, AFFECTED INTEGER) "
                         "AS BEGIN FAILED = V; SUSPEND; END",
                         db::Value("a1"), "conversion error"}),
    [](const ::testing::TestParamInfo<BlockRefusalCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
