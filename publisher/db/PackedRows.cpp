#include "db/PackedRows.h"

#include "db/Error.h"
#include "db/SqlText.h"
#include "text/Ascii.h"
#include "text/Number.h"
#include "text/TextRules.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace db {

namespace {

// The bytes of packed rows that one fetched row carries. Texts described
// longer are fetched first in a shorter shape (StatementCache), which a
// full text would not fit: this width is fetched as described.
constexpr unsigned kPackedWidth = 1024;
// The row key of a table row: its RDB$DB_KEY, as the plain query describes it.
constexpr unsigned kRowKeyLength = 8;

// How a value is packed, so that a line of ordinary length costs a few bytes
// more than its text. An integer: "N" for a null, "=" for the value of the
// row before, "+" for one more than it, otherwise its decimal digits and a
// blank. A text: byte 255 for a null, otherwise its length in bytes in two
// bytes (high first; at most kLongestText, so never 255 high) and its bytes.
// A row key: its bytes. `v` holds the value in the block, `w` the row
// before's.
constexpr char kNullInteger = 'N';
constexpr char kSameInteger = '=';
constexpr char kNextInteger = '+';
constexpr char kIntegerEnd = ' ';
constexpr unsigned char kNullText = 255;

std::string packedValue(const PackedRows::Column& column, const std::string& v,
                        const std::string& w) {
    switch (column.kind) {
    case PackedRows::Kind::Integer:
        return "IIF(" + v + " IS NULL, '" + kNullInteger + "', IIF(" + v + " = " + w + ", '" +
               kSameInteger + "', IIF(" + v + " = " + w + " + 1, '" + kNextInteger + "', " + v +
               " || '" + kIntegerEnd + "')))";
    case PackedRows::Kind::Text:
        return "IIF(" + v + " IS NULL, ASCII_CHAR(" + std::to_string(kNullText) +
               "), ASCII_CHAR(BIN_SHR(OCTET_LENGTH(" + v +
               "), 8)) || ASCII_CHAR(BIN_AND(OCTET_LENGTH(" + v + "), 255)) || CAST(" + v +
               " AS VARCHAR(32765) CHARACTER SET OCTETS))";
    case PackedRows::Kind::RowKey:
        break;
    }
    return v;
}

std::string declaredType(const std::string& table, const PackedRows::Column& column) {
    if (column.kind == PackedRows::Kind::RowKey) {
        return "CHAR(" + std::to_string(kRowKeyLength) + ") CHARACTER SET OCTETS";
    }
    return "TYPE OF COLUMN " + quotedIdentifier(table) + "." + quotedIdentifier(column.name);
}

// The block's input: the clause's markers become parameters P0, P1, ...
std::string boundClause(std::string_view clause, std::string& inputs) {
    std::string bound;
    int marker = 0;
    for (const char c : clause) {
        if (c != '?') {
            bound += c;
            continue;
        }
        const std::string name = "P" + std::to_string(marker++);
        inputs += (inputs.empty() ? "" : ", ") + name + " BIGINT = ?";
        bound += ":" + name;
    }
    return bound;
}

// The block's statements that append R to PACKED_ROWS. Most rows fit in the
// text being filled; a row that fills it is cut there, the full text is a
// fetched row, and the rest goes on in the next.
std::string appendingR() {
    const std::string width = std::to_string(kPackedWidth);
    return "    IF (OCTET_LENGTH(PACKED_ROWS) + OCTET_LENGTH(R) < " + width +
           ") THEN\n"
           "      PACKED_ROWS = PACKED_ROWS || R;\n"
           "    ELSE\n"
           "    BEGIN\n"
           "      FROM_BYTE = 1;\n"
           "      WHILE (FROM_BYTE <= OCTET_LENGTH(R)) DO\n"
           "      BEGIN\n"
           "        TAKEN = MINVALUE(" +
           width +
           " - OCTET_LENGTH(PACKED_ROWS), OCTET_LENGTH(R) - FROM_BYTE + 1);\n"
           "        PACKED_ROWS = PACKED_ROWS || SUBSTRING(R FROM FROM_BYTE FOR TAKEN);\n"
           "        FROM_BYTE = FROM_BYTE + TAKEN;\n"
           "        IF (OCTET_LENGTH(PACKED_ROWS) = " +
           width +
           ") THEN\n"
           "        BEGIN\n"
           "          SUSPEND;\n"
           "          PACKED_ROWS = '';\n"
           "        END\n"
           "      END\n"
           "    END\n";
}

// The block: a row of the table at a time, its values packed into R, whose
// bytes fill PACKED_ROWS; each full one is a fetched row. The columns before
// PACKED_ROWS are declared as the table's, and left null: their description
// is the plain query's but for names, table and nullability.
std::string packingBlock(const std::string& table, const std::vector<PackedRows::Column>& columns,
                         std::string_view clause) {
    std::string inputs;
    const std::string bound = boundClause(clause, inputs);
    std::string outputs;
    std::string variables;
    std::string selected;
    std::string into;
    std::string packed;
    std::string remembered;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const std::string v = "V" + std::to_string(k);
        const std::string w = "W" + std::to_string(k);
        const std::string type = declaredType(table, columns[k]);
        outputs += "C" + std::to_string(k) + " " + type + ", ";
        variables += "DECLARE " + v + " " + type + ";\n";
        selected += (k == 0 ? "" : ",") + columns[k].name;
        into += (k == 0 ? ":" : ", :") + v;
        packed += (k == 0 ? "" : " || ") + packedValue(columns[k], v, w);
        if (columns[k].kind == PackedRows::Kind::Integer) {
            variables += "DECLARE " + w + " " + type + ";\n";
            remembered += "    " + w + " = " + v + ";\n";
        }
    }
    const std::string width = std::to_string(kPackedWidth);
    return "EXECUTE BLOCK" + (inputs.empty() ? std::string() : " (" + inputs + ")") + " RETURNS (" +
           outputs + "PACKED_ROWS VARCHAR(" + width + ") CHARACTER SET OCTETS) AS\n" + variables +
           "DECLARE R VARCHAR(32765) CHARACTER SET OCTETS;\n"
           "DECLARE FROM_BYTE INTEGER;\n"
           "DECLARE TAKEN INTEGER;\n"
           "BEGIN\n"
           "  PACKED_ROWS = '';\n"
           "  FOR SELECT " +
           selected + " FROM " + table + " " + bound + " INTO " + into +
           " DO\n"
           "  BEGIN\n"
           "    R = " +
           packed + ";\n" + remembered + appendingR() +
           "  END\n"
           "  IF (OCTET_LENGTH(PACKED_ROWS) > 0) THEN\n"
           "    SUSPEND;\n"
           "END";
}

// Reads the packed values back, in the order the block wrote them.
class PackedReader {
public:
    PackedReader(std::string bytes, const std::string& table)
        : bytes_(std::move(bytes)), table_(table) {}

    bool atEnd() const { return at_ == bytes_.size(); }

    // The value of `column` in the next row; `before` is its value in the
    // row before, null for the first row.
    Value next(const PackedRows::Column& column, const Value& before) {
        if (column.kind == PackedRows::Kind::RowKey) {
            return Value(take(kRowKeyLength));
        }
        if (column.kind == PackedRows::Kind::Text) {
            const auto high = static_cast<unsigned char>(take(1)[0]);
            if (high == kNullText) {
                return Value::null();
            }
            const auto low = static_cast<unsigned char>(take(1)[0]);
            return Value(take(std::size_t{high} << 8 | low));
        }
        const char head = take(1)[0];
        if (head == kNullInteger) {
            return Value::null();
        }
        if (head == kSameInteger || head == kNextInteger) {
            if (before.kind() != Value::Kind::Integer) {
                fail();
            }
            return Value(before.integer() + (head == kNextInteger ? 1 : 0));
        }
        --at_;
        const std::size_t stop = bytes_.find(kIntegerEnd, at_);
        const auto parsed = stop == std::string::npos
                                ? std::nullopt
                                : text::parseInteger<std::int64_t>(
                                      std::string_view(bytes_).substr(at_, stop - at_));
        if (!parsed) {
            fail();
        }
        at_ = stop + 1;
        return Value(*parsed);
    }

private:
    std::string take(std::size_t length) {
        if (bytes_.size() - at_ < length) {
            fail();
        }
        std::string taken = bytes_.substr(at_, length);
        at_ += length;
        return taken;
    }

    [[noreturn]] void fail() const {
        throw Error("The rows read from " + table_ +
                    " could not be unpacked: unexpected bytes at " + std::to_string(at_));
    }

    std::string bytes_;
    const std::string& table_;
    std::size_t at_ = 0;
};

bool describedAs(const db::Column& described, PackedRows::Kind kind) {
    switch (kind) {
    case PackedRows::Kind::Integer:
        return (described.type == db::Column::Short || described.type == db::Column::Long ||
                described.type == db::Column::Int64) &&
               described.scale == 0;
    case PackedRows::Kind::Text:
        return described.type == db::Column::Varying &&
               described.length <= PackedRows::kLongestText;
    case PackedRows::Kind::RowKey:
        break;
    }
    return described.type == db::Column::Text && described.length == kRowKeyLength;
}

} // namespace

PackedRows::PackedRows(std::string table, std::vector<Column> columns, std::string_view clause)
    : table_(std::move(table)), columns_(std::move(columns)) {
    plainText_ = "SELECT ";
    for (std::size_t k = 0; k < columns_.size(); ++k) {
        plainText_ += (k == 0 ? "" : ",") + columns_[k].name;
    }
    plainText_.append(" FROM ").append(table_).append(" ").append(clause);
    blockText_ = packingBlock(table_, columns_, clause);
}

bool PackedRows::servesConnection(const Connection& connection) {
    const std::string charSet = text::trim(connection.params().get("ServerCharSet"));
    const std::string name = text::trim(connection.params().get("DataBase"));
    // A path alone has no colon, or one after a drive letter.
    const std::size_t colon = name.find(':');
    const bool path =
        colon == std::string::npos ||
        (colon == 1 && text::upperAscii(name[0]) >= 'A' && text::upperAscii(name[0]) <= 'Z');
    return !path && (charSet.empty() || text::equalsIgnoringAsciiCase(charSet, "NONE"));
}

ResultSet PackedRows::unpack(ResultSet packed) const {
    ResultSet result;
    if (packed.columns.size() != columns_.size() + 1) {
        throw Error("The rows read from " + table_ + " could not be unpacked: " +
                    std::to_string(packed.columns.size()) + " columns");
    }
    for (std::size_t k = 0; k < columns_.size(); ++k) {
        db::Column column = packed.columns[k];
        if (!describedAs(column, columns_[k].kind)) {
            throw Error("The rows read from " + table_ + " could not be unpacked: column " +
                        columns_[k].name + " is of type " + std::to_string(column.type));
        }
        const bool rowKey = columns_[k].kind == Kind::RowKey;
        // A row key is named as the server names it in a plain query.
        column.name = column.field = rowKey ? columns_[k].name.substr(4) : columns_[k].name;
        column.relation = table_;
        column.nullable = rowKey || !columns_[k].required;
        result.columns.push_back(std::move(column));
    }
    std::string bytes;
    for (auto& row : packed.rows) {
        if (!row.back().isNull()) {
            bytes += row.back().text();
        }
        std::vector<Value>().swap(row);
    }
    PackedReader reader(std::move(bytes), table_);
    while (!reader.atEnd()) {
        std::vector<Value> row;
        row.reserve(columns_.size());
        for (std::size_t k = 0; k < columns_.size(); ++k) {
            row.push_back(reader.next(columns_[k],
                                      result.rows.empty() ? Value::null() : result.rows.back()[k]));
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

} // namespace db
