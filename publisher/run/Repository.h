#pragma once

#include "run/ContentTableFacts.h"
#include "run/ContentWindows.h"
#include "run/StoredHeaders.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class TDM;

namespace repository_sql {

// The header look-up, also sent by the benchmarks' plain loops.
extern const char kHeaderLookUp[];
// The largest identifier over every header, as the plain loops read it; a
// run seeks it from the identifier it saw last instead.
extern const char kLargestIdentifier[];

// The longest key the look-up can compare.
inline constexpr std::size_t kLongestKey = 32765;

// Why a file's key cannot be looked up, which refuses the file; empty when it can.
std::string whyKeyCannotBeLookedUp(const std::string& key);

} // namespace repository_sql

// The statements a run sends to the header table, and the content table's
// facts for the content windows it hands out. The facts are read once per
// run, with the stored headers, or on their own when content comes first.
// It decides nothing and never talks to the user.
class Repository {
public:
    explicit Repository(TDM& dm) : dm_(dm) {}

    // Opens cdsDados on the header rows stored under `key`.
    void lookUpHeader(const std::string& key);
    // The headers whose keys begin with `repositoryFolder`, in one query on
    // cds, which also reads the content table's facts.
    StoredHeaders readStoredHeaders(const std::string& repositoryFolder);
    // The content table's facts, in a query of their own.
    ContentTableFacts readContentTableFacts();
    // Takes the facts as given, in place of reading them.
    void setContentTableFacts(ContentTableFacts facts) { contentTable_ = facts; }
    // The largest identifier in REPOSITORIO (0 when there is none), and
    // whether content rows are stored under the one after it, which another
    // program may have left there.
    struct Largest {
        std::int32_t id = 0;
        bool nextHasContent = false;
    };
    Largest largest();
    std::int32_t largestIdentifier() { return largest().id; }
    // The look-up of a file that the stored headers did not hold. When it
    // finds no header, cdsDados is open on none without a query of its own,
    // and the largest identifier, read in the same request, is returned;
    // otherwise cdsDados is open on what the look-up found.
    std::optional<Largest> lookUpNewHeader(const std::string& key);
    // Sets DATA_HORA of the one header that the look-up of `key` finds to
    // `version`, as editing the looked-up row and applying it would, only
    // when that header still has `id` and `storedAt` and the header table
    // has the shape the statement assumes; the execution and its answer in
    // one request. False when it did not, and nothing was written.
    bool updateHeaderIfUnchanged(const std::string& key, std::int32_t id,
                                 const text::DateTime& storedAt, const text::DateTime& version);
    // A file was stored under `id`: the next largest identifier is read from it up.
    void stored(std::int32_t id);
    // Opens cdsDados on every content row of file `fileId`, by line number.
    void openContent(std::int32_t fileId);

    // Sets the content window whatever the indexes.
    void setContentWindow(std::int32_t rows);
    // Whether an active index of the content table leads with the file's
    // identifier; nothing before the facts were read.
    std::optional<bool> contentIndexed() const;

    // The content windows for the files of a run, with the facts read with
    // the stored headers, or read now when they are not yet known.
    ContentWindows contentWindows();

private:
    // Reads the largest identifier on cds, with the look-up of `key` when
    // given; true in `found` when that finds a header.
    Largest readLargest(const std::string* key, bool& found);

    TDM& dm_;
    // Whether the header table holds exactly ID, ARQUIVO and DATA_HORA, of
    // the types for which the guarded update compares as the edited row's
    // update does; learnt with the stored headers.
    bool headerShapeKnownSafe_ = false;
    // An identifier stored in REPOSITORIO when last seen: the largest is
    // sought from it up, a step or two along an index on ID, instead of
    // over every header.
    std::optional<std::int32_t> knownIdentifier_;
    // 0 until set: the facts choose.
    std::int32_t contentWindow_ = 0;
    std::optional<ContentTableFacts> contentTable_;
};
