#include "run/Repository.h"

#include "run/UDM.h"
#include "text/VersionStamp.h"

#include <algorithm>
#include <string>
#include <vector>

// The key is bound, never spliced. Compared in full through an expression, it
// cannot fail on a key longer than the column or than an index key may be;
// the index still narrows the search through the key's first characters,
// without its trailing blanks, which the full comparison ignores as well.
const char repository_sql::kHeaderLookUp[] =
    "SELECT * FROM REPOSITORIO WHERE ARQUIVO STARTING WITH "
    "LEFT(TRIM(TRAILING FROM CAST(? AS VARCHAR(32765))), 200) "
    "AND ARQUIVO || '' = CAST(? AS VARCHAR(32765))";

const char repository_sql::kLargestIdentifier[] = "SELECT MAX(ID) FROM REPOSITORIO";

namespace {

// The tables whose columns the writes of a file need to know.
const std::vector<std::string> kWrittenTables{"REPOSITORIO", "REPOSITORIO_DADOS"};

// The headers under a folder, narrowed through the index as the look-up is,
// with the content table's facts; one row with no header when none is stored
// there. The facts come along so that the content reads of a run know them
// without a round trip of their own, and so do the columns of both tables,
// which the writes of a file need: a row each, with no facts, packed into
// the header's columns so that the rows stay as narrow as a header's.
std::string storedHeadersQuery() {
    return "SELECT R.ID, R.ARQUIVO, R.DATA_HORA, X.INDEXES, X.UNIQUE_NUMBERS FROM (SELECT " +
           ContentTableFacts::columns() +
           " FROM RDB$DATABASE) X LEFT JOIN REPOSITORIO R ON R.ARQUIVO STARTING WITH "
           "LEFT(TRIM(TRAILING FROM CAST(? AS VARCHAR(32765))), 200) UNION ALL SELECT C.CODE, "
           "C.COLUMN_FACTS, NULL, NULL, NULL FROM (" +
           db::TableFacts::packedColumnsQuery(kWrittenTables) + ") C";
}

} // namespace

std::string repository_sql::whyKeyCannotBeLookedUp(const std::string& key) {
    if (key.size() <= kLongestKey) {
        return {};
    }
    return "the repository key is " + std::to_string(key.size()) +
           " bytes long; a key has at most " + std::to_string(kLongestKey);
}

void Repository::lookUpHeader(const std::string& key) {
    auto& rows = dm_.cdsDados;
    rows.close();
    rows.setCommandText(repository_sql::kHeaderLookUp, {key, key});
    rows.open();
}

StoredHeaders Repository::readStoredHeaders(const std::string& repositoryFolder) {
    auto& rows = dm_.cds;
    rows.close();
    rows.setCommandText(storedHeadersQuery(), {repositoryFolder});
    rows.open();
    StoredHeaders headers;
    std::vector<db::TableFacts::PackedColumn> columns;
    for (; !rows.eof(); rows.next()) {
        if (rows.field(3).isNull()) {
            columns.push_back({rows.field(0).asInteger(), rows.field(1).asString()});
            continue;
        }
        contentTable_ = ContentTableFacts::inRow(rows, 3);
        if (rows.field(1).isNull()) {
            continue;
        }
        headers.add(
            rows.field(1).asString(),
            {rows.field(0).asInteger(), text::formatVersionStamp(rows.field(2).asDateTime())});
    }
    rows.close();
    dm_.conexao.tableFacts().learnPacked(kWrittenTables, columns);
    return headers;
}

ContentTableFacts Repository::readContentTableFacts() {
    contentTable_ = ContentTableFacts::read(dm_);
    return *contentTable_;
}

std::int32_t Repository::largestIdentifier() {
    auto& rows = dm_.cds;
    rows.close();
    rows.setCommandText(repository_sql::kLargestIdentifier);
    rows.open();
    const std::int32_t largest = rows.field(0).asInteger();
    rows.close();
    return largest;
}

void Repository::openContent(std::int32_t fileId) {
    ContentWindows::openAll(dm_, fileId);
}

void Repository::setContentWindow(std::int32_t rows) {
    contentWindow_ = std::max<std::int32_t>(rows, 1);
}

std::optional<bool> Repository::contentIndexed() const {
    if (!contentTable_) {
        return std::nullopt;
    }
    return contentTable_->idIndexed;
}

ContentWindows Repository::contentWindows() {
    return ContentWindows(dm_, contentTable_ ? *contentTable_ : readContentTableFacts(),
                          contentWindow_);
}
