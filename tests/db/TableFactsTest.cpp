// What a query of the caller's brings along of the tables' columns, packed
// into two narrow columns, teaches the connection exactly what its own
// look-up would.

#include "db/TableFacts.h"
#include "ConnectedDatabase.h"
#include "db/Error.h"
#include "db/Statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TableFactsTest : public ::testing::Test, protected dbtest::ConnectedDatabase {
protected:
    // Each call uses a Statement of its own, which is gone when the rows are returned.
    db::ResultSet query(const std::string& sql, const std::vector<db::Value>& params = {}) {
        return db::Statement(connection).fetchAll(sql, params);
    }

    // What the packed query reads of `relations`, learnt by a fresh TableFacts.
    db::TableFacts learnt(const std::vector<std::string>& relations) {
        // The rows are copied in the order the query returns them, each as a 32-bit number and a
        // text, the form `learnPacked` takes.
        std::vector<db::TableFacts::PackedColumn> columns;
        for (const auto& row : query(db::TableFacts::packedColumnsQuery(relations)).rows) {
            columns.push_back({static_cast<std::int32_t>(row[0].integer()), row[1].text()});
        }
        // Starting from an empty object means that everything it knows afterwards came from the
        // packed rows.
        db::TableFacts facts;
        facts.learnPacked(relations, columns);
        return facts;
    }

    // The returned function captures the fixture, so it must not outlive the test.
    db::TableFacts::Query direct() {
        return [this](const std::string& sql, const std::vector<db::Value>& params) {
            return query(sql, params);
        };
    }

    // A look-up that counts its queries.
    db::TableFacts::Query lookUp() {
        return [this](const std::string& sql, const std::vector<db::Value>& params) {
            ++lookUps;
            return query(sql, params);
        };
    }

    // GoogleTest builds a new fixture for each test, so the count starts at 0 every time.
    int lookUps = 0;
};

void expectSame(const db::TableColumns& learnt, const db::TableColumns& lookedUp) {
    EXPECT_EQ(learnt.computed, lookedUp.computed);
    EXPECT_EQ(learnt.varcharSets, lookedUp.varcharSets);
    EXPECT_EQ(learnt.dbKeyColumn, lookedUp.dbKeyColumn);
}

// Each relation's facts are obtained twice, from the packed rows and by a separate look-up, and
// compared. The odd table mixes blanks, a non-ASCII name, a fixed CHAR, a computed column and a
// column called DB_KEY.
TEST_F(TableFactsTest, PackedColumnsAreThoseTheLookUpFinds) {
    database.execute("CREATE TABLE \"Odd Table\" (ID INTEGER, \"Name With Blanks\" VARCHAR(10) "
                     "CHARACTER SET WIN1252, \"Ção\" VARCHAR(5) CHARACTER SET UTF8, "
                     "FIXED CHAR(3), DB_KEY INTEGER, TWICE COMPUTED BY (ID * 2), "
                     "PLAIN VARCHAR(7))");
    const std::vector<std::string> relations{"REPOSITORIO", "Odd Table", "REPOSITORIO_DADOS",
                                             "NO_SUCH_TABLE"};
    db::TableFacts packed = learnt(relations);
    for (const std::string& relation : relations) {
        db::TableFacts own;
        SCOPED_TRACE(relation);
        // The packed side gets the counting function, which must stay unused; the other side
        // starts empty and so has to query.
        expectSame(packed.of(relation, lookUp()), own.of(relation, direct()));
    }
    EXPECT_EQ(lookUps, 0) << "every relation named was learnt, even one without columns";

    // The comparison above would also pass if both ways erred alike, so the expected facts are
    // spelled out here.
    const db::TableColumns& odd = packed.of("Odd Table", lookUp());
    EXPECT_EQ(odd.computed, (std::set<std::string>{"TWICE"}));
    EXPECT_EQ(odd.varcharSets.at("Name With Blanks"), "WIN1252");
    EXPECT_EQ(odd.varcharSets.at("Ção"), "UTF8");
    // Only VARCHAR columns have an entry; FIXED is a CHAR.
    EXPECT_EQ(odd.varcharSets.count("FIXED"), 0U);
    EXPECT_TRUE(odd.dbKeyColumn);
}

// The order matters: the table is learnt before TWICE is added, so both the database and the
// packed row now say more than the object knows. An empty `computed` shows that the first facts
// were kept.
TEST_F(TableFactsTest, AKnownRelationStaysAsItWasAndOthersAreLookedUp) {
    db::TableFacts facts;
    facts.of("REPOSITORIO", direct());
    database.execute("ALTER TABLE REPOSITORIO ADD TWICE COMPUTED BY (ID * 2)");
    facts.learnPacked({"REPOSITORIO"}, {{1, " TWICE"}});
    EXPECT_TRUE(facts.of("REPOSITORIO", lookUp()).computed.empty());
    facts.of("REPOSITORIO_DADOS", lookUp());
    // The one query is for REPOSITORIO_DADOS, so asking again for REPOSITORIO cost none.
    EXPECT_EQ(lookUps, 1);
}

TEST_F(TableFactsTest, ARowTheQueryCannotHaveMadeIsRefused) {
    // Two relations are named below. The numbers 4 and -1 are out of range for them, and the last
    // text lacks the leading blank that the accepted " TWICE" has.
    for (const db::TableFacts::PackedColumn& column :
         std::vector<db::TableFacts::PackedColumn>{{4, " ID"}, {-1, " ID"}, {0, "ID"}}) {
        db::TableFacts facts;
        SCOPED_TRACE(column.facts);
        EXPECT_THROW(facts.learnPacked({"REPOSITORIO", "REPOSITORIO_DADOS"}, {column}), db::Error);
        // A relation marked as known before the refusal would be answered without a query. Three
        // refused lists with one look-up each give the 3 expected below.
        facts.of("REPOSITORIO", lookUp());
    }
    EXPECT_EQ(lookUps, 3) << "nothing is kept from a refused list";
}

} // namespace
