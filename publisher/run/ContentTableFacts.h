#pragma once

#include <string>

class TDM;

namespace db {
class RowSet;
}

// What the content table's indexes tell the reads of a file's content rows.
// A run learns them once, before it reads any content, so that every file is
// read the same way whichever query came first.
struct ContentTableFacts {
    // An active index leads with the file's identifier: a window is then
    // found through it, not by reading the whole table.
    bool idIndexed = false;
    // An active unique index on no other columns than the file's identifier
    // and the line number keeps a file's line numbers distinct.
    bool uniqueNumbers = false;
    // ID and SEQUENCIA are integers and DADOS a VARCHAR short enough to be
    // packed with them: windows may be read several rows to a fetched row.
    bool packable = false;
    // Which of ID, SEQUENCIA and DADOS the table declares NOT NULL, which a
    // packed read's rows are described with.
    bool idRequired = false;
    bool sequenceRequired = false;
    bool dataRequired = false;

    // The facts as four columns of a select list over RDB$DATABASE, so that a
    // query of other rows can bring them along without a round trip of their own.
    static std::string columns();
    // The facts in the current row, whose columns from `first` on are those
    // of columns().
    static ContentTableFacts inRow(db::RowSet& rows, int first);
    // The facts in a query of their own, on dm.cds.
    static ContentTableFacts read(TDM& dm);
};
