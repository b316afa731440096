#pragma once

#include "db/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TDM;

// The statements on the repository tables, also for the benchmarks' plain
// loops, which do the same work without the row sets.
namespace repository_sql {

// The header look-up. The key is bound, never spliced. Compared in full
// through an expression, it cannot fail on a key longer than the column or
// than an index key may be; the index still narrows the search through the
// key's first characters, without its trailing blanks, which the full
// comparison ignores as well.
inline constexpr char kHeaderLookUp[] = "SELECT * FROM REPOSITORIO WHERE ARQUIVO STARTING WITH "
                                        "LEFT(TRIM(TRAILING FROM CAST(? AS VARCHAR(32765))), 200) "
                                        "AND ARQUIVO || '' = CAST(? AS VARCHAR(32765))";

// How many active indexes of the content table lead with the file's
// identifier.
inline const std::string kContentIdIndexes =
    "(SELECT COUNT(*) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = "
    "I.RDB$INDEX_NAME WHERE I.RDB$RELATION_NAME = 'REPOSITORIO_DADOS' AND S.RDB$FIELD_NAME = 'ID' "
    "AND S.RDB$FIELD_POSITION = 0 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0)";

// How many active unique indexes of the content table are on no other
// columns than the file's identifier and the line number: any of them keeps
// a file's line numbers distinct.
inline const std::string kContentUniqueNumbers =
    "(SELECT COUNT(*) FROM RDB$INDICES I WHERE I.RDB$RELATION_NAME = 'REPOSITORIO_DADOS' "
    "AND I.RDB$UNIQUE_FLAG = 1 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 "
    "AND I.RDB$EXPRESSION_BLR IS NULL AND NOT EXISTS (SELECT 1 FROM RDB$INDEX_SEGMENTS S "
    "WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME AND S.RDB$FIELD_NAME NOT IN ('ID', 'SEQUENCIA')))";

// The headers under a folder, narrowed through the index as the look-up is,
// each with what the content table's indexes tell; one row with no header
// when none is stored there. The indexes come along so that the content
// reads of a run know them without a round trip of their own.
inline const std::string kStoredHeaders =
    "SELECT R.ID, R.ARQUIVO, R.DATA_HORA, X.INDEXES, X.UNIQUE_NUMBERS FROM (SELECT " +
    kContentIdIndexes + " AS INDEXES, " + kContentUniqueNumbers +
    " AS UNIQUE_NUMBERS FROM RDB$DATABASE) X LEFT JOIN REPOSITORIO R ON R.ARQUIVO STARTING WITH "
    "LEFT(TRIM(TRAILING FROM CAST(? AS VARCHAR(32765))), 200)";

// The longest key the look-up can compare.
inline constexpr std::size_t kLongestKey = 32765;

// Why a file's key cannot be looked up, which refuses the file; empty when it can.
std::string whyKeyCannotBeLookedUp(const std::string& key);

inline constexpr char kLargestIdentifier[] = "SELECT MAX(ID) FROM REPOSITORIO";

// The file's identifier is bound, so that one prepared statement serves
// every file of a run. Rows read this way are found again by their values
// alone, so that two rows equal in every compared column fail an update of
// either.
inline constexpr char kContent[] =
    "SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS WHERE ID=? ORDER BY SEQUENCIA";

// The content rows a window at a time, by line number: the first rows, then
// the rows after a line number. Unless a unique index keeps a file's line
// numbers distinct, each row comes with its RDB$DB_KEY, by which its update
// or delete finds it directly: on tables without such an index, searching by
// the values alone may read the whole table for every row. The numbers that
// windows need are distinct, so no two of these rows are equal and the key
// finds the one row that the values alone would find. The statements below
// follow one of these two select lists.
inline constexpr char kContentRowsWithKeys[] =
    "SELECT ID,SEQUENCIA,DADOS,RDB$DB_KEY FROM REPOSITORIO_DADOS ";
inline constexpr char kContentRows[] = "SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS ";
// The first window holds the second bound's rows where an active index leads
// with the file's identifier, the third's where none does: there every window
// reads the whole table, so the server picks the size before that first read.
inline const std::string kContentFirstWindow = "WHERE ID=? ORDER BY SEQUENCIA ROWS IIF(" +
                                               kContentIdIndexes +
                                               " > 0, CAST(? AS INTEGER), CAST(? AS INTEGER))";
// Where no index leads with the file's identifier, the rows as the server
// finds them: sorting them there would cost more than the search, since the
// server sorts every text at its column's full declared length.
inline constexpr char kContentUnordered[] = "WHERE ID=? ROWS ?";
inline constexpr char kContentNextWindow[] = "WHERE ID=? AND SEQUENCIA>? ORDER BY SEQUENCIA ROWS ?";
// The content rows numbered above the first bound and up to the second.
inline constexpr char kContentRange[] =
    "WHERE ID=? AND SEQUENCIA>? AND SEQUENCIA<=? ORDER BY SEQUENCIA";
// Reading in windows needs line numbers that are distinct, present and
// positive: then the k-th row's number is at least k, so renumbering a row
// never moves it past the rows still to be read.
// Asked once a file fills a window, with the active indexes of the content
// table that lead with the file's identifier, unless a unique index keeps the
// numbers distinct: then the first window's first row tells the rest, and
// the server need not sort every number of a large file to count them.
inline const std::string kContentNumbering =
    "SELECT COUNT(*),COUNT(DISTINCT SEQUENCIA),MIN(SEQUENCIA)," + kContentIdIndexes +
    " FROM REPOSITORIO_DADOS WHERE ID=?";
// Every n-th line number above a bound, ascending: where the windows of the
// rows past the last line end.
inline constexpr char kContentWindowEnds[] =
    "SELECT SEQUENCIA FROM (SELECT SEQUENCIA,ROW_NUMBER() OVER (ORDER BY SEQUENCIA) AS POSICAO "
    "FROM REPOSITORIO_DADOS WHERE ID=? AND SEQUENCIA>?) WHERE MOD(POSICAO,?)=0 ORDER BY SEQUENCIA";

} // namespace repository_sql

// What one query read of the stored headers under a destination folder:
// enough to tell that a file is unchanged without asking the server again.
class StoredHeaders {
public:
    struct Header {
        std::int32_t id = 0;
        // As formatVersionStamp writes it; a null stamp reads as the zero date.
        std::string stamp;
    };

    void add(const std::string& storedKey, Header header);
    // What this run itself stored under `key`, in place of what was read.
    void wrote(const std::string& key, Header header);
    // The one header stored under `key`, compared as bytes with trailing
    // blanks ignored. That is never looser than the server's comparison, so a
    // header found here is the one the look-up finds; none when no stored
    // key or more than one matches, which leaves the decision to the look-up.
    std::optional<Header> find(const std::string& key) const;

private:
    struct Entry {
        Header header;
        int matches = 0;
    };
    std::unordered_map<std::string, Entry> byKey_;
};

// The statements the program sends to the repository tables and the rewrite
// of a file's content rows, on the data module's two row sets. It decides
// nothing and never talks to the user.
class Repository {
public:
    explicit Repository(TDM& dm) : dm_(dm) {}

    // Opens cdsDados on the header rows stored under `key`.
    void lookUpHeader(const std::string& key);
    // The headers whose keys begin with `repositoryFolder`, in one query on cds.
    StoredHeaders readStoredHeaders(const std::string& repositoryFolder);
    // The largest identifier in REPOSITORIO; 0 when there is none.
    std::int32_t largestIdentifier();
    // Opens cdsDados on every content row of file `fileId`, by line number.
    void openContent(std::int32_t fileId);

    // Content rows held in cdsDados at once; a file with more is read,
    // compared and written a window at a time.
    static constexpr std::int32_t kDefaultContentWindow = 4096;
    // The windows after the first where no index leads with the file's
    // identifier: every read of a window then searches the whole table and
    // sorts what it finds, so a file is read in far fewer, larger windows.
    // Known from the stored headers, or from the first file that fills a
    // window; used from then on. There a file that fits one window is read
    // at once, as the server finds its rows, and sorted here.
    static constexpr std::int32_t kUnindexedContentWindow = 8 * kDefaultContentWindow;
    // Sets the window whatever the indexes.
    void setContentWindow(std::int32_t rows);
    // Whether an active index of the content table leads with the file's
    // identifier, as the stored headers told; nothing before they were read.
    std::optional<bool> contentIndexed() const { return contentIndexed_; }

    // Overwrites, extends or cuts the content rows of file `fileId` to the
    // lines that `nextLine` gives (false when there are no more), on cdsDados,
    // a window of rows at a time: the changes of every window but the last
    // are handed to `windowDone`, which applies them (or counts them); false
    // from it stops the rewrite and returns false. The last window's changes
    // stay pending in cdsDados. The row operations and their order are those
    // of one pass over every row: updates by line number, then inserts, or
    // deletes from the last row backwards. A refused line ends the rewrite:
    // `refused` hears why, then the refusal is thrown.
    bool rewriteContent(std::int32_t fileId, const std::function<bool(std::string&)>& nextLine,
                        const std::function<void(const std::string&)>& refused,
                        const std::function<bool()>& windowDone);

    // Compares the content rows of file `fileId` with the lines that
    // `nextLine` gives, a window of rows at a time as the rewrite reads them,
    // and returns the number of the first content line whose row is not what
    // the rewrite would leave there (a row past the last line counts as the
    // line after it); 0 when every row is. Changes nothing.
    std::int32_t firstDifferingLine(std::int32_t fileId,
                                    const std::function<bool(std::string&)>& nextLine);

private:
    void openRows(const std::string& sql, std::vector<db::Value> params);
    // Opens cdsDados on the content rows that `clause` selects, with or
    // without their row keys as the indexes allow.
    void openContentRows(std::string_view clause, std::vector<db::Value> params);
    // Opens cdsDados on the first window of file `fileId`'s content rows;
    // returns the window's size when it came back full (more rows may
    // follow), 0 otherwise.
    std::int32_t openFirstWindow(std::int32_t fileId);
    // The window for the rows appended after a first window that held `held`
    // rows and was not full.
    std::int32_t windowAfter(std::int32_t held) const;
    // Also learns the window size from the indexes, unless one was set. The
    // first window must be open with its first row current.
    bool numberedForWindows(std::int32_t fileId);
    // The same test on the rows held in cdsDados, which must be all of the
    // file's rows; leaves the first row current.
    bool heldRowsNumberedForWindows();
    // Deletes, a window at a time from the end backwards, the rows numbered
    // above `after`, which are all past the last line.
    bool cutRowsAfter(std::int32_t fileId, std::int32_t after, std::int32_t window,
                      const std::function<bool()>& windowDone);

    TDM& dm_;
    // Set, or learnt from the indexes; the default until then.
    std::optional<std::int32_t> contentWindow_;
    // Whether an active index leads with the content rows' file identifier,
    // and whether a unique one keeps their line numbers distinct; learnt
    // with the stored headers.
    std::optional<bool> contentIndexed_;
    bool numbersUnique_ = false;
};
