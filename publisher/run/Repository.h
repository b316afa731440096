#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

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

// The headers under a folder, narrowed through the index as the look-up is.
inline constexpr char kStoredHeaders[] =
    "SELECT ID, ARQUIVO, DATA_HORA FROM REPOSITORIO WHERE ARQUIVO STARTING WITH "
    "LEFT(TRIM(TRAILING FROM CAST(? AS VARCHAR(32765))), 200)";

inline constexpr char kLargestIdentifier[] = "SELECT MAX(ID) FROM REPOSITORIO";

// The file's identifier is bound, so that one prepared statement serves
// every file of a run.
inline constexpr char kContent[] =
    "SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS WHERE ID=? ORDER BY SEQUENCIA";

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
    // The headers whose keys begin with `folderKey`, in one query on cds.
    StoredHeaders readStoredHeaders(const std::string& folderKey);
    // The largest identifier in REPOSITORIO; 0 when there is none.
    std::int32_t largestIdentifier();
    // Opens cdsDados on the content rows of file `fileId`, by line number.
    void openContent(std::int32_t fileId);

    // Overwrites, extends or cuts the open content rows to the lines that
    // `nextLine` gives (false when there are no more). A line whose row is
    // refused ends the lines: `refused` hears why, and the refused row, still
    // in editing, makes the cut throw.
    void rewriteContent(std::int32_t fileId, const std::function<bool(std::string&)>& nextLine,
                        const std::function<void(const std::string&)>& refused);

private:
    TDM& dm_;
};
