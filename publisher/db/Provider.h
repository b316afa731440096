#pragma once

#include "db/Column.h"
#include "db/ResultSet.h"
#include "db/Session.h"
#include "db/Statement.h"
#include "db/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace db {

// A statement text with the values bound to its "?" markers, in order.
struct SqlCommand {
    std::string text;
    std::vector<Value> params;

    friend bool operator==(const SqlCommand&, const SqlCommand&) = default;
};

// One entry of a row set's change list: an appended row with its final
// values, a fetched row with its fetched and final values, or a fetched row
// deleted.
struct Change {
    enum class Kind { Insertion, Modification, Deletion };
    Kind kind = Kind::Insertion;
    const std::vector<Value>* fetched = nullptr;
    const std::vector<Value>* current = nullptr;
};

// The i-th change of a change list, made when asked for, so that a long
// list is never held twice.
using ChangeAt = std::function<Change(std::size_t)>;

struct ApplyResult {
    int failed = 0;
    std::vector<bool> applied; // per change: sent and accepted
    // Why the first failed entry failed: the server's text, or what its row
    // count was.
    std::string reason;
};

// Hands a statement's rows to a row set and turns its change list into
// INSERT, UPDATE and DELETE statements on the first table after FROM.
class Provider {
public:
    // Entries sent per round trip unless told otherwise.
    static constexpr std::size_t kDefaultBatchSize = 128;

    // The batch size is kDefaultBatchSize until set.
    explicit Provider(Statement& statement);

    ResultSet open(const std::string& sql, const std::vector<Value>& params);

    // The statements that applying `changes` sends, in order; an entry that
    // cannot become a statement (no table, no column to compare) is empty.
    std::vector<std::optional<SqlCommand>> statementsFor(const std::string& commandText,
                                                         const std::vector<Column>& columns,
                                                         std::size_t count,
                                                         const ChangeAt& changeAt);

    // Consecutive changes of one statement shape go to the server together,
    // up to this many per round trip (and within the server's limits); 1
    // sends every change as a statement of its own.
    std::size_t batchSize() const { return batchSize_; }
    void setBatchSize(std::size_t size);
    // Statements sent to the server by applying so far, batches counted once.
    std::size_t statementsSent() const { return sent_; }

    // Sends the changes in order, inside the connection's active transaction
    // (or one of its own, committed unless too many failed). An UPDATE or
    // DELETE must affect exactly one row; one that affects more rolls the
    // active transaction back at once. Stops as soon as more than `maxErrors`
    // entries failed, or a call was cancelled from outside (a stop, a
    // time-out). Statement failures are counted, not thrown. Batched or
    // not, the server runs the same statements with the same values in the
    // same order, and an entry fails or succeeds as it would alone.
    ApplyResult apply(const std::string& commandText, const std::vector<Column>& columns,
                      std::size_t count, const ChangeAt& changeAt, int maxErrors);

private:
    enum class Outcome { Applied, Failed, SeveralRows };
    // One apply's changes, where it stands, and what it found so far.
    struct Pass;
    // Consecutive entries of one statement shape, with the values of a block.
    struct Collected;

    // Sends entry `i` as a statement of its own and records how it went.
    void applyAlone(Pass& pass, std::size_t i);
    // The entries from `i` on that one block can carry; none when entry `i`
    // cannot become a statement.
    std::optional<Collected> collect(Pass& pass, std::size_t i);
    // Sends a collected batch starting at entry `i`, records its entries'
    // outcomes, and returns how many entries it settled.
    std::size_t send(Pass& pass, std::size_t i, const Collected& batch);
    // Tries the entries from `i` on one at a time, as if never batched.
    void fallBack(Pass& pass, std::size_t i, std::size_t entries);
    // Ends the transaction that apply started: committed unless too many
    // entries failed.
    void finish(Pass& pass);

    // The columns flagged computed or row key.
    std::vector<Column> withComputedFlags(const std::string& table,
                                          const std::vector<Column>& columns);
    const Session::TableColumns& tableColumns(const std::string& table);
    // A VARCHAR column whose values a batch may declare shorter.
    bool narrowable(const std::string& table, const Column& column);
    // Sends a value that every entry of the batch binds at one position once,
    // for all their statements, and lays out the block's values.
    void share(Collected& batch, std::size_t parameters);
    // The EXECUTE BLOCK with `slots` statements shaped like `change`'s,
    // whose own text is `statementText`, the texts they write declared
    // `width` bytes long (0: as their columns), the parameters at the
    // positions `shared` one for all statements; built once per shape.
    std::string blockFor(const std::string& table, const std::vector<Column>& columns,
                         const Change& change, const std::string& statementText, std::size_t slots,
                         std::size_t width, const std::vector<bool>& shared);

    Statement& statement_;
    std::size_t batchSize_;
    std::size_t sent_ = 0;
    std::unordered_map<std::string, std::string> blocks_;
};

// The statement for one change on `table`; nothing when no column qualifies
// for the search condition of an UPDATE or DELETE.
std::optional<SqlCommand> statementFor(const std::string& table, const std::vector<Column>& columns,
                                       const Change& change);

} // namespace db
