#include "run/Repository.h"

#include "run/UDM.h"
#include "text/VersionStamp.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <string_view>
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

// The header table's columns as the system tables describe them, a row each
// with code -1: name, field type, length in characters, scale and 1 when
// computed, separated by blanks.
const char kHeaderShapeRows[] =
    " UNION ALL SELECT -1, CAST(TRIM(RF.RDB$FIELD_NAME) || ' ' || F.RDB$FIELD_TYPE || ' ' || "
    "COALESCE(F.RDB$CHARACTER_LENGTH, 0) || ' ' || COALESCE(F.RDB$FIELD_SCALE, 0) || ' ' || "
    "IIF(F.RDB$COMPUTED_BLR IS NULL, 0, 1) AS VARCHAR(320) CHARACTER SET NONE), NULL, NULL, "
    "NULL, NULL, NULL FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
    "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = 'REPOSITORIO'";

constexpr int kHeaderShapeCode = -1;

// Whether the header table's columns are exactly an integer ID, a text
// ARQUIVO short enough to be compared and a TIMESTAMP DATA_HORA, none
// computed: then editing a looked-up header updates DATA_HORA where the
// three columns equal their fetched values, which the guarded update
// repeats. Any other shape is left to the edited row's own statement.
bool headerShapeIsSafe(const std::vector<std::string>& shapeRows) {
    constexpr int kSmallint = 7, kInteger = 8, kBigint = 16, kChar = 14, kVarchar = 37,
                  kTimestamp = 35, kLongestComparedText = 8190;
    std::array<bool, 3> seen{};
    for (const std::string& row : shapeRows) {
        std::istringstream in(row);
        std::string name;
        int type = 0, length = 0, scale = 0, computed = 1;
        if (!(in >> name >> type >> length >> scale >> computed) || scale != 0 || computed != 0) {
            return false;
        }
        if (name == "ID" && (type == kSmallint || type == kInteger || type == kBigint)) {
            seen[0] = true;
        } else if (name == "ARQUIVO" && (type == kChar || type == kVarchar) && length > 0 &&
                   length <= kLongestComparedText) {
            seen[1] = true;
        } else if (name == "DATA_HORA" && type == kTimestamp) {
            seen[2] = true;
        } else {
            return false;
        }
    }
    return shapeRows.size() == seen.size() &&
           std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
}

// The look-up's condition on ARQUIVO, with the key as the block's K.
std::string headerConditionOnK() {
    const std::string_view lookUp = repository_sql::kHeaderLookUp;
    const std::string_view where = " WHERE ";
    std::string condition(lookUp.substr(lookUp.find(where) + where.size()));
    for (std::size_t at = condition.find('?'); at != std::string::npos;
         at = condition.find('?', at)) {
        condition.replace(at, 1, ":K");
    }
    return condition;
}

// Counts the headers the look-up finds and, when there is one with the
// identifier and stamp the run read, updates it with the statement editing
// it would send, once no other row matches that statement's condition.
std::string guardedHeaderUpdate() {
    return "EXECUTE BLOCK (K VARCHAR(32765) = ?, I BIGINT = ?, S TIMESTAMP = ?, N TIMESTAMP = ?) "
           "RETURNS (DONE INTEGER) AS DECLARE FOUND INTEGER; DECLARE X BIGINT; DECLARE T "
           "TIMESTAMP; DECLARE A TYPE OF COLUMN REPOSITORIO.ARQUIVO; BEGIN DONE = 0; SELECT "
           "COUNT(*), MIN(ID), MIN(DATA_HORA), MIN(ARQUIVO) FROM REPOSITORIO WHERE " +
           headerConditionOnK() +
           " INTO FOUND, X, T, A; IF (FOUND = 1 AND X = I AND T = S) THEN BEGIN SELECT COUNT(*) "
           "FROM REPOSITORIO WHERE ID = :X AND ARQUIVO = :A AND DATA_HORA = :T INTO FOUND; IF "
           "(FOUND = 1) THEN BEGIN UPDATE REPOSITORIO SET DATA_HORA = :N WHERE ID = :X AND "
           "ARQUIVO = :A AND DATA_HORA = :T; DONE = ROW_COUNT; END END SUSPEND; END";
}

// The headers under a folder, narrowed through the index as the look-up is,
// with the content table's facts; one row with no header when none is stored
// there. The facts come along so that the content reads of a run know them
// without a round trip of their own, and so do the columns of both tables,
// which the writes of a file need: a row each, with no facts, packed into
// the header's columns so that the rows stay as narrow as a header's; so
// does the header table's shape, for the guarded update.
std::string storedHeadersQuery() {
    return "SELECT R.ID, R.ARQUIVO, R.DATA_HORA, X.INDEXES, X.UNIQUE_NUMBERS, X.PACKABLE, "
           "X.REQUIRED FROM (SELECT " +
           ContentTableFacts::columns() +
           " FROM RDB$DATABASE) X LEFT JOIN REPOSITORIO R ON R.ARQUIVO STARTING WITH "
           "LEFT(TRIM(TRAILING FROM CAST(? AS VARCHAR(32765))), 200) UNION ALL SELECT C.CODE, "
           "C.COLUMN_FACTS, NULL, NULL, NULL, NULL, NULL FROM (" +
           db::TableFacts::packedColumnsQuery(kWrittenTables) + ") C" + kHeaderShapeRows;
}

// The largest identifier, from `bounded`'s parameter up when set, whether
// content rows are stored under the next one, and, with `lookUp`, whether the
// header look-up finds a row. The look-up's parameters come first.
std::string largestQuery(bool bounded, bool lookUp) {
    std::string sql = "SELECT M.X, IIF(EXISTS(SELECT 1 FROM REPOSITORIO_DADOS D WHERE D.ID = "
                      "COALESCE(M.X, 0) + 1), 1, 0)";
    if (lookUp) {
        sql.append(", IIF(EXISTS(").append(repository_sql::kHeaderLookUp).append("), 1, 0)");
    }
    sql.append(" FROM (SELECT MAX(ID) AS X FROM REPOSITORIO");
    if (bounded) {
        sql.append(" WHERE ID >= ?");
    }
    return sql.append(") M");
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
    std::vector<std::string> shapeRows;
    for (; !rows.eof(); rows.next()) {
        if (rows.field(3).isNull() && rows.field(0).asInteger() == kHeaderShapeCode) {
            shapeRows.push_back(rows.field(1).asString());
            continue;
        }
        if (rows.field(3).isNull()) {
            columns.push_back({rows.field(0).asInteger(), rows.field(1).asString()});
            continue;
        }
        contentTable_ = ContentTableFacts::inRow(rows, 3);
        if (rows.field(1).isNull()) {
            continue;
        }
        const text::DateTime stamp = rows.field(2).asDateTime();
        headers.add(rows.field(1).asString(),
                    {rows.field(0).asInteger(), text::formatVersionStamp(stamp),
                     rows.field(2).isNull() ? std::nullopt : std::optional(stamp)});
    }
    rows.close();
    headerShapeKnownSafe_ = headerShapeIsSafe(shapeRows);
    dm_.conexao.tableFacts().learnPacked(kWrittenTables, columns);
    return headers;
}

ContentTableFacts Repository::readContentTableFacts() {
    contentTable_ = ContentTableFacts::read(dm_);
    return *contentTable_;
}

Repository::Largest Repository::readLargest(const std::string* key, bool& found) {
    auto& rows = dm_.cds;
    // No identifier at or above the known one means that it was deleted: the
    // largest is then sought over every header.
    for (const bool bounded : {knownIdentifier_.has_value(), false}) {
        std::vector<db::Value> params;
        if (key) {
            params = {*key, *key};
        }
        if (bounded) {
            params.emplace_back(*knownIdentifier_);
        }
        rows.close();
        rows.setCommandText(largestQuery(bounded, key != nullptr), std::move(params));
        rows.open();
        const bool none = rows.field(0).isNull();
        const Largest largest{rows.field(0).asInteger(), rows.field(1).asInteger() != 0};
        found = key && rows.field(2).asInteger() != 0;
        rows.close();
        if (none && bounded) {
            continue;
        }
        if (none) {
            knownIdentifier_.reset();
        } else {
            knownIdentifier_ = largest.id;
        }
        return largest;
    }
    return {};
}

Repository::Largest Repository::largest() {
    bool found = false;
    return readLargest(nullptr, found);
}

std::optional<Repository::Largest> Repository::lookUpNewHeader(const std::string& key) {
    bool found = false;
    const Largest largest = readLargest(&key, found);
    auto& headers = dm_.cdsDados;
    headers.close();
    headers.setCommandText(repository_sql::kHeaderLookUp, {key, key});
    if (found) {
        // Another publisher stored the file since the stored headers were read.
        headers.open();
        return std::nullopt;
    }
    headers.openEmpty();
    return largest;
}

bool Repository::updateHeaderIfUnchanged(const std::string& key, std::int32_t id,
                                         const text::DateTime& storedAt,
                                         const text::DateTime& version) {
    if (!headerShapeKnownSafe_) {
        return false;
    }
    static const std::string update = guardedHeaderUpdate();
    const auto done = dm_.query.call(update, {key, id, storedAt, version}, 1);
    return !done.empty() && done[0].kind() == db::Value::Kind::Integer && done[0].integer() == 1;
}

void Repository::stored(std::int32_t id) {
    knownIdentifier_ = std::max(id, knownIdentifier_.value_or(id));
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
