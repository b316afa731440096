#pragma once

#include <cstddef>
#include <string>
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
std::string batchBlock(const std::vector<std::string>& statements, bool countsRows,
                       const std::vector<std::string>& parameterTypes);

// The marker of the k-th parameter of a batch.
std::string batchMarker(std::size_t k);

} // namespace db
