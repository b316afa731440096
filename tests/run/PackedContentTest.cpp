// Content rows read packed, many to a fetched row, must reach cdsDados
// exactly as the plain query gives them: the same columns, described alike,
// and the same rows with the same values, nulls and order; tables whose
// columns cannot be packed are told apart before any packed read.

#include "DbTestSupport.h"
#include "db/PackedRows.h"
#include "run/ContentTableFacts.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testsupport::TestDatabase;

// Stored rows of file 1 as (SEQUENCIA, DADOS), nulls allowed.
struct StoredRow {
    db::Value sequence;
    db::Value data;
};

// `count` rows numbered from 1, each holding the text that `line` makes.
template <typename Line> std::vector<StoredRow> numberedRows(int count, Line line) {
    std::vector<StoredRow> rows;
    for (int i = 1; i <= count; ++i) {
        rows.push_back({db::Value(i), db::Value(line(i))});
    }
    return rows;
}

struct PackedCase {
    const char* name;
    std::string variant; // the type of DADOS; empty for the reference schema
    TestDatabase::Keys keys;
    std::vector<StoredRow> rows;
    // The clause of the window read, and its values after the file's
    // identifier.
    std::string clause;
    std::vector<db::Value> params;
    bool packable = true;
};

const db::Value kNull = db::Value::null();

std::vector<PackedCase> packedCases() {
    const auto keyed = TestDatabase::Keys::Declared;
    const auto keyless = TestDatabase::Keys::None;
    const std::string first = "WHERE ID=? ORDER BY SEQUENCIA ROWS ?";
    const auto shortLine = [](int i) { return "linha " + std::to_string(i); };
    // Lines from empty to the widest, so that rows end at every place of the
    // fetched rows' texts.
    const auto anyWidth = [](int i) {
        return std::string(static_cast<std::size_t>(i * 613 % 8191), 'a' + i % 26);
    };
    return {
        {"ManyShortRowsInOneWindow", "", keyed, numberedRows(3000, shortLine), first, {4096}},
        {"WindowSmallerThanTheFile", "", keyed, numberedRows(50, shortLine), first, {20}},
        {"NextWindow",
         "",
         keyed,
         numberedRows(50, shortLine),
         "WHERE ID=? AND SEQUENCIA>? ORDER BY SEQUENCIA ROWS ?",
         {17, 20}},
        {"Range",
         "",
         keyed,
         numberedRows(50, shortLine),
         "WHERE ID=? AND SEQUENCIA>? AND SEQUENCIA<=? ORDER BY SEQUENCIA",
         {10, 33}},
        {"EveryWidthUpToTheWidest", "", keyed, numberedRows(60, anyWidth), first, {4096}},
        // Without keys the table holds what they would refuse, and the rows
        // come with their row keys.
        {"NullsEmptiesGapsAndRepeats",
         "",
         keyless,
         {{kNull, db::Value("sem numero")},
          {db::Value(-7), kNull},
          {db::Value(0), db::Value("")},
          {db::Value(1), db::Value(" ")},
          {db::Value(1), db::Value("repetida ")},
          {db::Value(2), kNull},
          {db::Value(2147483647), db::Value("ultima")}},
         first,
         {4096}},
        {"UnorderedWithRowKeys",
         "",
         keyless,
         numberedRows(40, shortLine),
         "WHERE ID=? ROWS ?",
         {4096}},
        {"Utf8",
         "VARCHAR(100) CHARACTER SET UTF8",
         keyed,
         {{db::Value(1), db::Value("a\xc3\xa7\xc3\xa3o")},
          {db::Value(2), db::Value("\xf0\x9f\x98\x80 quatro bytes")},
          {db::Value(3), db::Value("")}},
         first,
         {4096}},
        {"Win1252",
         "VARCHAR(10) CHARACTER SET WIN1252",
         keyed,
         {{db::Value(1), db::Value("\xe9t\xe9")}, {db::Value(2), db::Value("\x80")}},
         first,
         {4096}},
        {"RequiredLine",
         "VARCHAR(80) NOT NULL",
         keyless,
         numberedRows(5, shortLine),
         first,
         {4096}},
        {"TextBlob", "BLOB SUB_TYPE TEXT", keyed, numberedRows(3, shortLine), first, {4096}, false},
        {"Utf8TooWideToPack",
         "VARCHAR(8190) CHARACTER SET UTF8",
         keyed,
         numberedRows(3, shortLine),
         first,
         {4096},
         false},
    };
}

void PrintTo(const PackedCase& c, std::ostream* out) {
    *out << c.name;
}

class PackedContentTest : public ::testing::TestWithParam<PackedCase> {};

void expectSameColumn(const db::Column& packed, const db::Column& plain) {
    EXPECT_EQ(packed.name, plain.name);
    EXPECT_EQ(packed.field, plain.field) << plain.name;
    EXPECT_EQ(packed.relation, plain.relation) << plain.name;
    EXPECT_EQ(packed.type, plain.type) << plain.name;
    EXPECT_EQ(packed.subType, plain.subType) << plain.name;
    EXPECT_EQ(packed.length, plain.length) << plain.name;
    EXPECT_EQ(packed.charLength, plain.charLength) << plain.name;
    EXPECT_EQ(packed.scale, plain.scale) << plain.name;
    EXPECT_EQ(packed.charSet, plain.charSet) << plain.name;
    EXPECT_EQ(packed.nullable, plain.nullable) << plain.name;
}

TEST_P(PackedContentTest, UnpackedRowsAreThePlainQuerys) {
    const PackedCase& c = GetParam();
    TestDatabase database(TestDatabase::Mode::Embedded, c.variant, c.keys);
    TDM dm;
    dbtest::connect(dm, database);
    dm.conexao.startTransaction();
    for (const StoredRow& row : c.rows) {
        dm.query.execute("INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) VALUES (1, ?, ?)",
                         {row.sequence, row.data});
    }
    dm.conexao.commit();

    const ContentTableFacts facts = ContentTableFacts::read(dm);
    EXPECT_EQ(facts.packable, c.packable);
    if (facts.packable) {
        using Kind = db::PackedRows::Kind;
        std::vector<db::PackedRows::Column> columns{
            {"ID", Kind::Integer, facts.idRequired},
            {"SEQUENCIA", Kind::Integer, facts.sequenceRequired},
            {"DADOS", Kind::Text, facts.dataRequired}};
        if (c.keys == TestDatabase::Keys::None) {
            columns.push_back({"RDB$DB_KEY", Kind::RowKey, false});
        }
        const db::PackedRows query("REPOSITORIO_DADOS", columns, c.clause);
        std::vector<db::Value> params{1};
        params.insert(params.end(), c.params.begin(), c.params.end());
        db::RowSet& plain = dm.cds;
        db::RowSet& packed = dm.cdsDados;
        plain.setCommandText(query.plainText(), params);
        plain.open();
        packed.setCommandText(query.plainText(), params);
        packed.openPacked(query);

        ASSERT_EQ(packed.recordCount(), plain.recordCount());
        EXPECT_GT(plain.recordCount(), 0);
        for (int k = 0; k < static_cast<int>(columns.size()); ++k) {
            expectSameColumn(packed.field(k).column(), plain.field(k).column());
        }
        for (int row = 1; !plain.eof(); ++row, plain.next(), packed.next()) {
            for (int k = 0; k < static_cast<int>(columns.size()); ++k) {
                ASSERT_EQ(packed.field(k).value(), plain.field(k).value())
                    << "row " << row << ", " << plain.field(k).name();
            }
        }
        EXPECT_TRUE(packed.eof());
        // The same change makes the same statement.
        plain.first();
        packed.first();
        for (db::RowSet* rows : {&plain, &packed}) {
            rows->edit();
            rows->fieldByName("DADOS").setString("nova");
            rows->post();
        }
        EXPECT_EQ(packed.pendingStatements(), plain.pendingStatements());
    }
    dm.cdsDados.close();
    dm.cds.close();
    dm.conexao.close();
}

INSTANTIATE_TEST_SUITE_P(Cases, PackedContentTest, ::testing::ValuesIn(packedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Packed reads serve a connection through a server in character set NONE
// only: embedded, the engine's packing would only add to the run's work, and
// another character set translates the plain query's texts.
TEST(PackedContentConnectionTest, ServesOnlyAServerInNoCharacterSet) {
    struct Case {
        const char* database;
        const char* charSet;
        bool serves;
    };
    for (const Case& c :
         {Case{"/tmp/x.fdb", "", false}, Case{"C:\\dados\\x.fdb", "", false},
          Case{"c:/dados/x.fdb", "NONE", false}, Case{"x.fdb", "", false},
          Case{"localhost:/tmp/x.fdb", "", true},
          Case{"servidor/3051:C:\\dados\\x.fdb", " none ", true},
          Case{"inet://servidor//tmp/x.fdb", "", true}, Case{"localhost:/tmp/x.fdb", "UTF8", false},
          Case{"localhost:/tmp/x.fdb", "WIN1252", false}}) {
        db::Connection connection;
        connection.params()["DataBase"] = c.database;
        connection.params()["ServerCharSet"] = c.charSet;
        EXPECT_EQ(db::PackedRows::servesConnection(connection), c.serves)
            << c.database << " " << c.charSet;
    }
}

} // namespace
