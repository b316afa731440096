#pragma once

#include "db/ChangeStatement.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace db {

// How many statements of one shape a single EXECUTE BLOCK may hold within the
// server's limits: 256 table contexts per request (an UPDATE takes two), about
// 10 MiB for a request's message and variables, 32,767 parameters.
struct BatchShape {
    bool countsRows = false;      // UPDATE or DELETE: must affect exactly one row
    bool update = false;          // takes two table contexts
    std::size_t textLength = 0;   // of one statement
    std::size_t parameters = 0;   // per statement
    std::size_t messageBytes = 0; // of one statement's values
};

std::size_t batchCapacity(const BatchShape& shape, std::size_t batchSize);

// An EXECUTE BLOCK that runs up to `statements.size()` statements in order,
// the first N of them (N its first parameter). Every statement has a savepoint
// of its own: a refused one is undone alone and ends the block. An UPDATE or
// DELETE that affects other than one row ends it too. The block returns
// FAILED, the 0-based position of the statement that ended it (-1 when all
// ran), and AFFECTED, that statement's row count (-1 when it was refused), as
// its one row.
// `statements` use the markers :P0, :P1, ... in order; `parameterTypes` are
// their declarations ("type of column ...").
// Insertions into another table that a block runs ahead of its own
// statements, in the same request: a new file's header with its first
// content rows. Their values come first among the block's; a refused one
// ends the block with FAILED -2 - its position among them.
struct BlockPrelude {
    std::string parameters; // declarations, each followed by ", "
    std::string statements;
    std::vector<Value> params;
    // As Batch::ownTypes.
    bool ownTypes = true;
    std::size_t contexts = 0;
};

// The prelude of the `count` insertions of `changeAt` on `target`; none when
// one of them cannot become a statement.
std::optional<BlockPrelude> blockPrelude(const StatementTarget& target, const ChangeAt& changeAt,
                                         std::size_t count);

std::string batchBlock(const std::vector<std::string>& statements, bool countsRows,
                       const std::vector<std::string>& parameterTypes,
                       const BlockPrelude* prelude = nullptr);

// The marker of the k-th parameter of a batch.
std::string batchMarker(std::size_t k);

// Consecutive entries of a change list whose statements have one text, with
// the values of the EXECUTE BLOCK that runs them.
struct Batch {
    // The first entry's change and statement text give the batch its shape.
    Change change;
    std::string text;
    std::size_t entries = 0;
    std::size_t slotCount = 0;
    // Declared length of the texts written; 0 keeps their columns' types.
    std::size_t width = 0;
    // Per statement parameter: the same value in every entry, sent once for
    // all its statements.
    std::vector<bool> shared;
    // The entry count, the shared values, then every slot's other values,
    // the unused slots null; for a packed batch, the entry count, the shared
    // values, then `slotCount` texts that hold the other values.
    std::vector<Value> params;
    // Inserts whose values are packed into a few long texts, which the block
    // takes apart to run one INSERT per entry.
    bool packed = false;
    // Every value reaches its column alike when sent in its own type, without
    // the block's parameters described by the server (see Statement::call).
    bool ownTypes = true;
};

// Whether the request of `batch` has room for `prelude` too.
bool hasRoomFor(const Batch& batch, const BlockPrelude& prelude);

// The entries from `first` on (of `count`) that one block can carry, at most
// `batchSize` (packed inserts: 16 times as many); none when entry
// `first` cannot become a statement.
std::optional<Batch> collectBatch(const StatementTarget& target, const ChangeAt& changeAt,
                                  std::size_t first, std::size_t count, std::size_t batchSize);

// The EXECUTE BLOCKs of the batches sent on one connection, each built once
// per shape, for the server prepares each text once.
class BatchBlocks {
public:
    // With a prelude, its statements run first.
    const std::string& blockFor(const StatementTarget& target, const Batch& batch,
                                const BlockPrelude* prelude = nullptr);

private:
    std::unordered_map<std::string, std::string> blocks_;
};

} // namespace db
