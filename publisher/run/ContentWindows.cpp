#include "run/ContentWindows.h"

#include "run/UDM.h"

#include "db/PackedRows.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

// The file's identifier is bound, so that one prepared statement serves
// every file of a run. Rows read this way are found again by their values
// alone, so that two rows equal in every compared column fail an update of
// either.
const char repository_sql::kContent[] =
    "SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS WHERE ID=? ORDER BY SEQUENCIA";

namespace {

// The content rows a window at a time, by line number: the first rows, then
// the rows after a line number. Unless a unique index keeps a file's line
// numbers distinct, each row comes with its RDB$DB_KEY, by which its update
// or delete finds it directly: on tables without such an index, searching by
// the values alone may read the whole table for every row. The numbers that
// windows need are distinct, so no two of these rows are equal and the key
// finds the one row that the values alone would find. The clauses below
// follow one of these two select lists.
constexpr char kContentRowsWithKeys[] =
    "SELECT ID,SEQUENCIA,DADOS,RDB$DB_KEY FROM REPOSITORIO_DADOS ";
constexpr char kContentRows[] = "SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS ";
constexpr char kContentFirstWindow[] = "WHERE ID=? ORDER BY SEQUENCIA ROWS ?";
// Where no index leads with the file's identifier, the rows as the server
// finds them: sorting them there would cost more than the search, since the
// server sorts every text at its column's full declared length.
constexpr char kContentUnordered[] = "WHERE ID=? ROWS ?";
constexpr char kContentNextWindow[] = "WHERE ID=? AND SEQUENCIA>? ORDER BY SEQUENCIA ROWS ?";
// The content rows numbered above the first bound and up to the second.
constexpr char kContentRange[] = "WHERE ID=? AND SEQUENCIA>? AND SEQUENCIA<=? ORDER BY SEQUENCIA";
// Reading in windows needs line numbers that are distinct, present and
// positive: then the k-th row's number is at least k, so renumbering a row
// never moves it past the rows still to be read. Asked once a file fills a
// window, unless a unique index keeps the numbers distinct: then the first
// window's first row tells the rest, and the server need not sort every
// number of a large file to count them.
constexpr char kContentNumbering[] =
    "SELECT COUNT(*),COUNT(DISTINCT SEQUENCIA),MIN(SEQUENCIA) FROM REPOSITORIO_DADOS WHERE ID=?";
// Every n-th line number above a bound, ascending: where the windows of the
// rows past the last line end.
constexpr char kContentWindowEnds[] =
    "SELECT SEQUENCIA FROM (SELECT SEQUENCIA,ROW_NUMBER() OVER (ORDER BY SEQUENCIA) AS POSICAO "
    "FROM REPOSITORIO_DADOS WHERE ID=? AND SEQUENCIA>?) WHERE MOD(POSICAO,?)=0 ORDER BY SEQUENCIA";

constexpr std::int32_t kHighestLineNumber = std::numeric_limits<std::int32_t>::max();

// One file's stored rows in cdsDados, a window at a time by line number, as
// both the rewrite and the comparison walk them. Rows numbered otherwise than
// windows can follow are all read at once.
class ContentWindowReader {
public:
    ContentWindowReader(TDM& dm, const ContentTableFacts& facts, std::int32_t window,
                        std::int32_t fileId)
        : dm_(dm), facts_(facts), window_(window), fileId_(fileId),
          packed_(facts.packable && db::PackedRows::servesConnection(dm.conexao)) {}

    std::int32_t window() const { return window_; }
    // Whether more stored rows may follow the window held.
    bool more() const { return more_; }

    // Opens the first window, with its first row current.
    void openFirst();
    // Opens the first window on no row, for a file known to have none.
    void openNone();
    // For a rewrite: where the rows held are all the file's, but numbered so
    // that windows could not follow them, reads them again as one pass does,
    // found by their values alone.
    void holdAsOnePass();
    // Opens the window of the rows numbered above `last`, the number the held
    // window's last row was stored with.
    void openAfter(std::int32_t last);
    // Deletes, a window at a time from the end backwards, the rows numbered
    // above `after`, which are all past the last line; `windowDone` ends
    // every window but the last, and false from it stops and returns false.
    bool cutAfter(std::int32_t after, const std::function<bool()>& windowDone);

private:
    // Opens cdsDados on the rows that `clause` selects, with or without their
    // row keys as the indexes allow; on none, without asking, when `empty`.
    void openRows(std::string_view clause, std::vector<db::Value> params, bool empty = false);
    // The rows that `clause` selects, with or without their row keys, read
    // many to a fetched row: a window then comes in one round trip.
    db::PackedRows packedRows(std::string_view clause) const;
    // On a full first window, with its first row current.
    bool numberedForWindows();
    // On rows held that are all of the file's; leaves the first row current.
    bool heldRowsNumberedForWindows();

    TDM& dm_;
    const ContentTableFacts facts_;
    const std::int32_t window_;
    const std::int32_t fileId_;
    // The facts and the attachment let the windows be read packed.
    const bool packed_;
    bool more_ = false;
};

void ContentWindowReader::openRows(std::string_view clause, std::vector<db::Value> params,
                                   bool empty) {
    auto& rows = dm_.cdsDados;
    rows.close();
    rows.setCommandText(
        std::string(facts_.uniqueNumbers ? kContentRows : kContentRowsWithKeys).append(clause),
        std::move(params));
    if (empty) {
        rows.openEmpty();
    } else if (packed_) {
        rows.openPacked(packedRows(clause));
    } else {
        rows.open();
    }
}

db::PackedRows ContentWindowReader::packedRows(std::string_view clause) const {
    using Kind = db::PackedRows::Kind;
    std::vector<db::PackedRows::Column> columns{
        {"ID", Kind::Integer, facts_.idRequired},
        {"SEQUENCIA", Kind::Integer, facts_.sequenceRequired},
        {"DADOS", Kind::Text, facts_.dataRequired}};
    if (!facts_.uniqueNumbers) {
        columns.push_back({"RDB$DB_KEY", Kind::RowKey, false});
    }
    return db::PackedRows("REPOSITORIO_DADOS", std::move(columns), clause);
}

void ContentWindowReader::openFirst() {
    auto& rows = dm_.cdsDados;
    more_ = false;
    if (!facts_.idIndexed) {
        // One more row than a window tells a file that does not fit one.
        openRows(kContentUnordered, {fileId_, std::int64_t{window_} + 1});
        if (rows.recordCount() <= window_ && rows.sortByInteger("SEQUENCIA")) {
            return;
        }
    }
    openRows(kContentFirstWindow, {fileId_, window_});
    more_ = rows.recordCount() == window_;
    if (more_ && !numberedForWindows()) {
        ContentWindows::openAll(dm_, fileId_);
        more_ = false;
    }
}

void ContentWindowReader::openNone() {
    more_ = false;
    openRows(kContentFirstWindow, {fileId_, window_}, true);
}

void ContentWindowReader::holdAsOnePass() {
    if (!more_ && !heldRowsNumberedForWindows()) {
        ContentWindows::openAll(dm_, fileId_);
    }
}

void ContentWindowReader::openAfter(std::int32_t last) {
    openRows(kContentNextWindow, {fileId_, last, window_});
    more_ = dm_.cdsDados.recordCount() == window_;
}

bool ContentWindowReader::numberedForWindows() {
    if (facts_.uniqueNumbers) {
        // Nulls and the lowest numbers come first.
        const db::Field& first = dm_.cdsDados.fieldByName("SEQUENCIA");
        return !first.isNull() && first.asInteger() >= 1;
    }
    auto& rows = dm_.cds;
    rows.close();
    rows.setCommandText(kContentNumbering, {fileId_});
    rows.open();
    const bool numbered =
        rows.field(0).asInteger() == rows.field(1).asInteger() && rows.field(2).asInteger() >= 1;
    rows.close();
    return numbered;
}

bool ContentWindowReader::heldRowsNumberedForWindows() {
    auto& rows = dm_.cdsDados;
    bool numbered = true;
    std::int32_t previous = 0;
    for (; !rows.eof() && numbered; rows.next()) {
        const std::int32_t sequence = rows.fieldByName("SEQUENCIA").asInteger();
        numbered = !rows.fieldByName("SEQUENCIA").isNull() && sequence > previous;
        previous = sequence;
    }
    rows.first();
    return numbered;
}

bool ContentWindowReader::cutAfter(std::int32_t after, const std::function<bool()>& windowDone) {
    // The tail's windows end at every window-th number above `after`; they
    // are cut from the highest down, so that the rows go from the end
    // backwards without the server sorting the tail once per window.
    std::vector<std::int32_t> ends;
    {
        auto& rows = dm_.cds;
        rows.close();
        rows.setCommandText(kContentWindowEnds, {fileId_, after, window_});
        rows.open();
        for (; !rows.eof(); rows.next()) {
            ends.push_back(rows.field(0).asInteger());
        }
        rows.close();
    }
    auto& rows = dm_.cdsDados;
    for (std::size_t k = ends.size() + 1; k-- > 0;) {
        const std::int32_t above = k == 0 ? after : ends[k - 1];
        const std::int32_t upTo = k == ends.size() ? kHighestLineNumber : ends[k];
        openRows(kContentRange, {fileId_, above, upTo});
        rows.last();
        while (!rows.bof()) {
            rows.remove();
        }
        if (k > 0 && !windowDone()) {
            return false;
        }
    }
    return true;
}

// Gives the current row of `rows`, or a new one past the stored rows, line
// `sequence` of file `fileId`. A refused line is told to `refused`, then
// thrown.
void writeContentLine(db::RowSet& rows, std::int32_t fileId, std::int32_t sequence,
                      const std::string& line,
                      const std::function<void(const std::string&)>& refused) {
    if (rows.eof()) {
        rows.append();
        rows.fieldByName("ID").setInteger(fileId);
    } else {
        rows.edit();
    }
    rows.fieldByName("SEQUENCIA").setInteger(sequence);
    rows.fieldByName("DADOS").setString(line);
    try {
        rows.post();
    } catch (const std::exception& error) {
        refused(error.what());
        throw;
    }
}

} // namespace

ContentWindows::ContentWindows(TDM& dm, ContentTableFacts facts, std::int32_t window)
    : dm_(dm), facts_(facts), window_(window > 0        ? window
                                      : facts.idIndexed ? kDefaultWindow
                                                        : kUnindexedWindow) {}

void ContentWindows::openAll(TDM& dm, std::int32_t fileId) {
    auto& rows = dm.cdsDados;
    rows.close();
    rows.setCommandText(repository_sql::kContent, {fileId});
    rows.open();
}

bool ContentWindows::rewriteContent(std::int32_t fileId,
                                    const std::function<bool(std::string&)>& nextLine,
                                    const std::function<void(const std::string&)>& refused,
                                    const std::function<bool()>& windowDone, bool noneStored) {
    auto& rows = dm_.cdsDados;
    ContentWindowReader windows(dm_, facts_, window_, fileId);
    if (noneStored) {
        windows.openNone();
    } else {
        windows.openFirst();
        windows.holdAsOnePass();
    }
    std::int32_t sequence = 0;
    // The stored number, as fetched, of the last row that took a line, and
    // that row's position in its window.
    std::int32_t lastStored = 0;
    int lastWritten = 0;
    std::string line;
    for (;;) {
        // A window whose stored rows all took lines, or that has as many rows
        // as a window holds, is done; the next one holds the following stored
        // rows, or none when no more are stored.
        if (rows.eof() && (windows.more() || rows.recordCount() >= windows.window())) {
            if (!windowDone()) {
                return false;
            }
            // Past the stored rows, only appended rows follow: nothing more
            // is read.
            if (windows.more()) {
                windows.openAfter(lastStored);
            } else {
                rows.forgetRows();
            }
            lastWritten = 0;
            continue;
        }
        if (!nextLine(line)) {
            break;
        }
        if (!rows.eof()) {
            lastStored = rows.fieldByName("SEQUENCIA").asInteger();
        }
        writeContentLine(rows, fileId, ++sequence, line, refused);
        lastWritten = rows.recNo();
        rows.next();
    }
    if (windows.more()) {
        return windowDone() && windows.cutAfter(lastStored, windowDone);
    }
    // Every stored row is in this window: the rows past the last line are
    // cut from the end backwards.
    rows.last();
    while (!rows.bof() && rows.recNo() != lastWritten) {
        rows.remove();
    }
    return true;
}

std::int32_t ContentWindows::firstDifferingLine(std::int32_t fileId,
                                                const std::function<bool(std::string&)>& nextLine) {
    auto& rows = dm_.cdsDados;
    ContentWindowReader windows(dm_, facts_, window_, fileId);
    windows.openFirst();
    // The columns are found by name once a window, not once a row.
    const db::Field* number = &rows.fieldByName("SEQUENCIA");
    const db::Field* data = &rows.fieldByName("DADOS");
    // The rewrite numbers the lines 1, 2, ...: the k-th stored row must carry
    // number k, so the next window starts right after the last row compared.
    std::int32_t sequence = 0;
    std::string line;
    for (;;) {
        if (rows.eof()) {
            if (!windows.more()) {
                break;
            }
            windows.openAfter(sequence);
            if (rows.eof()) {
                break;
            }
            number = &rows.fieldByName("SEQUENCIA");
            data = &rows.fieldByName("DADOS");
        }
        ++sequence;
        if (!nextLine(line) || number->asInteger() != sequence || !data->holdsString(line)) {
            rows.close();
            return sequence;
        }
        rows.next();
    }
    rows.close();
    return nextLine(line) ? sequence + 1 : 0;
}
