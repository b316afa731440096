#pragma once

#include "db/Batch.h"
#include "db/ChangeStatement.h"
#include "db/Column.h"
#include "db/ResultSet.h"
#include "db/Statement.h"
#include "db/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace db {

struct ApplyResult {
    int failed = 0;
    std::vector<bool> applied; // per change: sent and accepted
    // Why the first failed entry failed: the server's text, or what its row
    // count was.
    std::string reason;
    // The failed entry was one of the held changes sent with this apply's
    // (see Provider::holdNextApply), not one of its own.
    bool heldFailed = false;
};

// Hands a statement's rows to a row set and applies its change list as
// INSERT, UPDATE and DELETE statements on the first table after FROM.
class Provider {
public:
    // Entries sent per round trip unless told otherwise.
    static constexpr std::size_t kDefaultBatchSize = 256;

    explicit Provider(Statement& statement, std::size_t batchSize = kDefaultBatchSize);

    ResultSet open(const std::string& sql, const std::vector<Value>& params);
    // The columns `sql` would return, without running it.
    std::vector<Column> columnsOf(const std::string& sql);

    // The statements that applying `changes` sends, in order; an entry that
    // cannot become a statement (no table, no column to compare) is empty.
    // Throws db::Error when the table's columns cannot be looked up.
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
    // time-out). Statement failures are counted, not thrown; when the
    // table's columns cannot be looked up, nothing is sent and the apply
    // fails with the reason. Batched or not, the server runs the same
    // statements with the same values in the same order, and an entry fails
    // or succeeds as it would alone.
    ApplyResult apply(const std::string& commandText, const std::vector<Column>& columns,
                      std::size_t count, const ChangeAt& changeAt, int maxErrors);

    // The next apply, when it is made of insertions inside the connection's
    // active transaction, holds them instead of sending them and counts them
    // applied; the apply after it sends them first, in the same request as
    // its own first block where that has room (a new file's header with its
    // first content rows), or on their own. A held change that fails fails
    // that apply, with ApplyResult::heldFailed set.
    void holdNextApply() { holdNext_ = true; }
    // Sends the held changes on their own, when no apply came to take them.
    ApplyResult sendHeld(int maxErrors);
    // Forgets the held changes unsent and the request to hold: the file
    // they belong to is left.
    void dropHeld();
    // Whether the last apply failed on a held change.
    bool heldFailed() const { return heldFailed_; }

private:
    enum class Outcome { Applied, Failed, SeveralRows };
    // One apply's changes, where it stands, and what it found so far.
    struct Pass;
    // Insertions held for the next apply, their values copied.
    struct Held {
        StatementTarget target;
        std::vector<std::vector<Value>> rows;
        Change at(std::size_t k) const { return {Change::Kind::Insertion, nullptr, &rows[k]}; }
    };

    // Describes the pass's table and starts its own transaction when it
    // needs one; false, with the failure in the pass's result, when either fails.
    bool begin(Pass& pass, const std::string& commandText, const std::vector<Column>& columns);
    // Holds the changes when asked to and they can be; false otherwise.
    bool hold(const std::string& commandText, const std::vector<Column>& columns, std::size_t count,
              const ChangeAt& changeAt, ApplyResult& result);
    // Sends the held changes as statements of their own, first of the pass.
    void sendHeldAlone(Pass& pass);
    // The held changes as the prelude of `batch`'s block; none when nothing
    // is held, or when the block has no room for them, which are then sent
    // on their own.
    std::optional<BlockPrelude> preludeFor(Pass& pass, const Batch& batch);

    // The one step that both the statements and the apply start from.
    StatementTarget describe(const std::string& commandText, const std::vector<Column>& columns);
    // Sends entry `i` as a statement of its own and records how it went.
    void applyAlone(Pass& pass, std::size_t i);
    // Sends a collected batch starting at entry `i`, records its entries'
    // outcomes, and returns how many entries it settled.
    std::size_t send(Pass& pass, std::size_t i, const Batch& batch);
    // Records the outcomes that the block's row tells for the batch starting
    // at entry `i` (and the held changes that went ahead of it), and returns
    // how many entries it settled.
    std::size_t settle(Pass& pass, std::size_t i, const Batch& batch,
                       const std::vector<Value>& outcome);
    // Tries the entries from `i` on one at a time, as if never batched.
    void fallBack(Pass& pass, std::size_t i, std::size_t entries);
    // Ends the transaction that apply started: committed unless too many
    // entries failed.
    void finish(Pass& pass);

    Statement& statement_;
    std::size_t batchSize_;
    std::size_t sent_ = 0;
    BatchBlocks blocks_;
    bool holdNext_ = false;
    std::optional<Held> held_;
    bool heldFailed_ = false;
};

} // namespace db
