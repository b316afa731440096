#pragma once

#include "db/Connection.h"
#include "db/ResultSet.h"

#include <string>
#include <string_view>
#include <vector>

namespace db {

// A query of one table's rows that brings many of them in each row it
// fetches. The client library asks for at most a thousand rows per round
// trip, and for fewer the wider a row is described; an EXECUTE BLOCK that
// packs the rows' values into texts of one width fetches a window of
// thousands of short rows in one. Unpacked, the rows are those of the plain
// query, described as it describes them, so that a row set holding them
// makes the same statements of its changes.
class PackedRows {
public:
    enum class Kind { Integer, Text, RowKey };
    struct Column {
        // As the table names it; RDB$DB_KEY for the row key.
        std::string name;
        Kind kind = Kind::Integer;
        // Declared NOT NULL in the table (directly or through its domain),
        // which the plain query's description tells and the block's cannot.
        bool required = false;
    };

    // The rows of `table`'s `columns` that `clause` selects: its search
    // condition, order and ROWS, whose markers are bound to integers. The
    // clause holds no quoted text. Integer columns must be integers without
    // scale and text columns VARCHARs of at most kLongestText bytes: what
    // the table's facts tell before the block is sent.
    PackedRows(std::string table, std::vector<Column> columns, std::string_view clause);

    // The longest VARCHAR, in bytes, whose value packs with the rest of its row.
    static constexpr unsigned kLongestText = 32700;
    // Whether reading packed serves this connection. Only through a server
    // (a database name with a host) does a round trip cost more than the
    // server's packing, which an embedded engine adds to the run's own work.
    // And only an attachment in character set NONE receives every text as
    // the bytes stored, untranslated, as the packed texts bring them.
    static bool servesConnection(const Connection& connection);

    // The plain query: the command text of a row set that holds the rows.
    const std::string& plainText() const { return plainText_; }
    // The EXECUTE BLOCK that packs the rows, bound to the clause's values.
    const std::string& blockText() const { return blockText_; }
    // The rows that the block's fetched rows pack, in order, with the plain
    // query's columns. Throws db::Error on rows the block cannot have made.
    ResultSet unpack(ResultSet packed) const;

private:
    std::string table_;
    std::vector<Column> columns_;
    std::string plainText_;
    std::string blockText_;
};

} // namespace db
