#include "run/ContentTableFacts.h"

#include "run/UDM.h"

#include "db/PackedRows.h"

#include <cstdint>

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

// The content columns that db::PackedRows can pack: 3 when all of them.
constexpr char kContentPackableColumns[] =
    "(SELECT COUNT(*) FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
    "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = 'REPOSITORIO_DADOS' AND ((RF.RDB$FIELD_NAME "
    "IN ('ID', 'SEQUENCIA') AND F.RDB$FIELD_TYPE IN (7, 8, 16) AND F.RDB$FIELD_SCALE = 0) OR "
    "(RF.RDB$FIELD_NAME = 'DADOS' AND F.RDB$FIELD_TYPE = 37 AND F.RDB$FIELD_LENGTH <= ";
// The content columns declared NOT NULL, by themselves or by their domain:
// 1 for ID, 2 for SEQUENCIA and 4 for DADOS, added.
constexpr char kContentRequiredColumns[] =
    "(SELECT SUM(CASE TRIM(RF.RDB$FIELD_NAME) WHEN 'ID' THEN 1 WHEN 'SEQUENCIA' THEN 2 ELSE 4 END) "
    "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
    "WHERE RF.RDB$RELATION_NAME = 'REPOSITORIO_DADOS' AND RF.RDB$FIELD_NAME IN ('ID', 'SEQUENCIA', "
    "'DADOS') AND (RF.RDB$NULL_FLAG = 1 OR F.RDB$NULL_FLAG = 1))";

} // namespace

std::string ContentTableFacts::columns() {
    return std::string(kContentIdIndexes) + " AS INDEXES, " + kContentUniqueNumbers +
           " AS UNIQUE_NUMBERS, " + kContentPackableColumns +
           std::to_string(db::PackedRows::kLongestText) + "))) AS PACKABLE, " +
           kContentRequiredColumns + " AS REQUIRED";
}

ContentTableFacts ContentTableFacts::inRow(db::RowSet& rows, int first) {
    const std::int32_t required = rows.field(first + 3).asInteger();
    ContentTableFacts facts;
    facts.idIndexed = rows.field(first).asInteger() > 0;
    facts.uniqueNumbers = rows.field(first + 1).asInteger() > 0;
    facts.packable = rows.field(first + 2).asInteger() == 3;
    facts.idRequired = (required & 1) != 0;
    facts.sequenceRequired = (required & 2) != 0;
    facts.dataRequired = (required & 4) != 0;
    return facts;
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
