#include "run/ContentTableFacts.h"

#include "run/UDM.h"

namespace {

// How many active indexes of the content table lead with the file's
// identifier.
constexpr char kContentIdIndexes[] =
    "(SELECT COUNT(*) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = "
    "I.RDB$INDEX_NAME WHERE I.RDB$RELATION_NAME = 'REPOSITORIO_DADOS' AND S.RDB$FIELD_NAME = 'ID' "
    "AND S.RDB$FIELD_POSITION = 0 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0)";

// How many active unique indexes of the content table are on no other
// columns than the file's identifier and the line number: any of them keeps
// a file's line numbers distinct.
constexpr char kContentUniqueNumbers[] =
    "(SELECT COUNT(*) FROM RDB$INDICES I WHERE I.RDB$RELATION_NAME = 'REPOSITORIO_DADOS' "
    "AND I.RDB$UNIQUE_FLAG = 1 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 "
    "AND I.RDB$EXPRESSION_BLR IS NULL AND NOT EXISTS (SELECT 1 FROM RDB$INDEX_SEGMENTS S "
    "WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME AND S.RDB$FIELD_NAME NOT IN ('ID', 'SEQUENCIA')))";

} // namespace

std::string ContentTableFacts::columns() {
    return std::string(kContentIdIndexes) + " AS INDEXES, " + kContentUniqueNumbers +
           " AS UNIQUE_NUMBERS";
}

ContentTableFacts ContentTableFacts::inRow(db::RowSet& rows, int first) {
    return {rows.field(first).asInteger() > 0, rows.field(first + 1).asInteger() > 0};
}

ContentTableFacts ContentTableFacts::read(TDM& dm) {
    auto& rows = dm.cds;
    rows.close();
    rows.setCommandText("SELECT " + columns() + " FROM RDB$DATABASE");
    rows.open();
    const ContentTableFacts facts = inRow(rows, 0);
    rows.close();
    return facts;
}
