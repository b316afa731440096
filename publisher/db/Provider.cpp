/*
 * Turns a row set's changes into statements for one table and sends them in order, joining
 * consecutive ones into blocks where it can. An apply may first be asked to hold its insertions;
 * they wait in the provider until the next apply takes them over and sends them ahead of its own
 * entries. The state of a running apply lives in a Pass, which the sending steps share: they
 * record outcomes there and set its stop flag, which the main loop checks before going on. When a
 * block fails as a whole, its entries are tried again one at a time, so that the failing one gets
 * its own reason. A transaction is started and ended here just when none was active at the start.
 */
#include "db/Provider.h"

#include "db/ConnectionParams.h"
#include "db/Error.h"
#include "db/TableFacts.h"
#include "text/Ascii.h"
#include "text/TextRules.h"

#include <algorithm>

namespace db {

namespace {

// Why an entry failed without an error of the server.
constexpr char kNoRow[] =
    "no row matched the values read: it was changed or removed by another program";
constexpr char kSeveralRows[] = "the statement matched more than one row";
constexpr char kNoStatement[] = "no table, or no column to compare, for the statement";

} // namespace

// A size of 0 is raised to 1, the value at which apply skips collecting batches and sends entries
// one at a time.
Provider::Provider(Statement& statement, std::size_t batchSize)
    : statement_(statement), batchSize_(std::max<std::size_t>(batchSize, 1)) {}

void Provider::setBatchSize(std::size_t size) {
    batchSize_ = std::max<std::size_t>(size, 1);
}

ResultSet Provider::open(const std::string& sql, const std::vector<Value>& params) {
    return statement_.fetchAll(sql, params);
}

std::vector<Column> Provider::columnsOf(const std::string& sql) {
    return statement_.columns(sql);
}

StatementTarget Provider::describe(const std::string& commandText,
                                   const std::vector<Column>& columns) {
    Connection& connection = statement_.connection();
    StatementTarget target =
        describeTarget(commandText, columns, connection.tableFacts(),
                       [&](const std::string& sql, const std::vector<Value>& params) {
                           return statement_.fetchAll(sql, params);
                       });
    const std::string charSet = text::trim(connection.params().get("ServerCharSet"));
    // An empty character set counts as NONE, the same test that PackedRows::servesConnection
    // makes.
    target.bytesAsSent = charSet.empty() || text::equalsIgnoringAsciiCase(charSet, "NONE");
    return target;
}

std::vector<std::optional<SqlCommand>> Provider::statementsFor(const std::string& commandText,
                                                               const std::vector<Column>& columns,
                                                               std::size_t count,
                                                               const ChangeAt& changeAt) {
    const StatementTarget target = describe(commandText, columns);
    std::vector<std::optional<SqlCommand>> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // An entry without a statement still takes its place, so that result[i] belongs to change
        // i.
        result.push_back(statementFor(target, changeAt(i)));
    }
    return result;
}

// Lives for one call of apply: it refers to the caller's changeAt and must not outlast it. Apply
// fills the first fields by position, so their order here matters there.
struct Provider::Pass {
    Connection& connection;
    StatementTarget target;
    std::size_t count;
    const ChangeAt& changeAt;
    int maxErrors;
    bool ownTransaction = false;
    bool stopped = false;
    ApplyResult result;
    // Changes held by an earlier apply, sent first in this one.
    std::optional<Held> held;

    // Records the outcome of entry i; sets `stopped` once applying must stop.
    void record(std::size_t i, Outcome outcome, std::string reason = {}) {
        result.applied[i] = outcome == Outcome::Applied;
        // The first failure's reason stays, be it a held change's or an entry's; later ones are
        // merely counted.
        if (outcome != Outcome::Applied && result.reason.empty()) {
            result.reason = !reason.empty()                   ? std::move(reason)
                            : outcome == Outcome::SeveralRows ? kSeveralRows
                                                              : kNoRow;
        }
        if (outcome == Outcome::SeveralRows) {
            // Never leave a change to several rows in the transaction; with
            // the transaction gone, nothing more is sent.
            if (connection.activeTransactions() > 0) {
                connection.rollback();
            }
            stopped = true;
        }
        countFailure(outcome);
    }

    // Records that a held change failed, for `reason`.
    void recordHeld(std::string reason) {
        if (result.reason.empty()) {
            result.reason = std::move(reason);
            result.heldFailed = true;
        }
        countFailure(Outcome::Failed);
    }

    void countFailure(Outcome outcome) {
        // The count goes up before the comparison: with maxErrors 2, the third failure stops the
        // apply; with 0, the first does. A cancelled call stops it whatever the count.
        if (outcome != Outcome::Applied &&
            (++result.failed > maxErrors || connection.callWatch().cause())) {
            stopped = true;
        }
    }
};

ApplyResult Provider::apply(const std::string& commandText, const std::vector<Column>& columns,
                            std::size_t count, const ChangeAt& changeAt, int maxErrors) {
    heldFailed_ = false;
    if (holdNext_) {
        // The request is used up even when hold declines, for instance because one change is an
        // update; the changes are then sent below as usual.
        holdNext_ = false;
        ApplyResult held;
        if (hold(commandText, columns, count, changeAt, held)) {
            return held;
        }
    }
    Pass pass{statement_.connection(),
              {},
              count,
              changeAt,
              maxErrors,
              statement_.connection().activeTransactions() == 0,
              false,
              {},
              std::move(held_)};
    // Moving from an optional leaves it engaged. Without the reset, a later hold would be declined
    // and the next apply would take over emptied rows.
    held_.reset();
    if (pass.ownTransaction) {
        // Held in a transaction that has ended.
        pass.held.reset();
    }
    pass.result.applied.assign(count, false);
    // Returns before begin, so that sendHeld with nothing held starts no transaction.
    if (count == 0 && !pass.held) {
        return std::move(pass.result);
    }
    if (!begin(pass, commandText, columns)) {
        return std::move(pass.result);
    }

    std::size_t i = 0;
    // The position moves by what send settled, which is 0 when a block refused a held change. By
    // then the pass holds nothing more, so the next round cannot return 0 again.
    while (i < count && !pass.stopped) {
        const auto batch = batchSize_ == 1
                               ? std::nullopt
                               : collectBatch(pass.target, changeAt, i, count, batchSize_);
        if (batch) {
            i += send(pass, i, *batch);
            continue;
        }
        // The held changes came before entry i and must reach the server before it; if they stop
        // the apply, the entry stays unsent.
        sendHeldAlone(pass);
        if (pass.stopped) {
            break;
        }
        if (batchSize_ == 1) {
            applyAlone(pass, i++);
        } else {
            // With batching on, an entry that starts no batch is taken as one that has no
            // statement.
            pass.record(i++, Outcome::Failed, kNoStatement);
        }
    }
    if (!pass.stopped) {
        // Changes are still held here just when count is 0, as from sendHeld: the loop's first
        // round sends or drops them otherwise.
        sendHeldAlone(pass);
    }
    finish(pass);
    heldFailed_ = pass.result.heldFailed;
    return std::move(pass.result);
}

bool Provider::begin(Pass& pass, const std::string& commandText,
                     const std::vector<Column>& columns) {
    try {
        if (pass.count > 0) {
            // The lookup comes before the transaction starts, so a failed lookup leaves none open.
            pass.target = describe(commandText, columns);
        }
        if (pass.ownTransaction) {
            pass.connection.startTransaction();
        }
        return true;
    } catch (const Error& error) {
        pass.result.failed = 1;
        pass.result.reason = error.what();
        return false;
    }
}

// True means that result is the apply's final answer, whether the changes were held or their table
// could not be described. False leaves the provider as it was, and apply goes on to send them.
bool Provider::hold(const std::string& commandText, const std::vector<Column>& columns,
                    std::size_t count, const ChangeAt& changeAt, ApplyResult& result) {
    if (count == 0 || held_ || statement_.connection().activeTransactions() == 0) {
        return false;
    }
    Held held;
    held.rows.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const Change change = changeAt(k);
        if (change.kind != Change::Kind::Insertion) {
            return false;
        }
        held.rows.push_back(*change.current);
    }
    try {
        held.target = describe(commandText, columns);
    } catch (const Error& error) {
        result.applied.assign(count, false);
        result.failed = 1;
        result.reason = error.what();
        return true;
    }
    held_ = std::move(held);
    // Reported as applied though nothing was sent yet; a refusal shows up in the apply that sends
    // them, through heldFailed.
    result.applied.assign(count, true);
    return true;
}

ApplyResult Provider::sendHeld(int maxErrors) {
    holdNext_ = false;
    // With a count of 0, begin skips the description and changeAt is not called, so the empty
    // arguments do no harm.
    return apply({}, {}, 0, {}, maxErrors);
}

void Provider::dropHeld() {
    holdNext_ = false;
    held_.reset();
}

void Provider::sendHeldAlone(Pass& pass) {
    if (!pass.held) {
        return;
    }
    const Held held = std::move(*pass.held);
    // Emptied before sending, so that a second call in the same pass does nothing. Rows left when
    // the pass stops midway are dropped.
    pass.held.reset();
    for (std::size_t k = 0; k < held.rows.size() && !pass.stopped; ++k) {
        try {
            const auto command = statementFor(held.target, held.at(k));
            if (!command) {
                pass.recordHeld(kNoStatement);
                continue;
            }
            ++sent_;
            statement_.execute(command->text, command->params, false);
        } catch (const Error& error) {
            pass.recordHeld(error.what());
        }
    }
}

void Provider::applyAlone(Pass& pass, std::size_t i) {
    Outcome outcome = Outcome::Failed;
    std::string reason;
    try {
        const Change change = pass.changeAt(i);
        if (const auto command = statementFor(pass.target, change)) {
            const bool insertion = change.kind == Change::Kind::Insertion;
            ++sent_;
            const std::int64_t affected =
                statement_.execute(command->text, command->params, !insertion);
            // An insertion that did not throw counts as applied without a look at the row count.
            // For an update or delete, 1 is applied, 2 is SeveralRows and 0 is Failed, whose empty
            // reason record replaces with kNoRow.
            outcome = insertion || affected == 1 ? Outcome::Applied
                      : affected > 1             ? Outcome::SeveralRows
                                                 : Outcome::Failed;
        } else {
            reason = kNoStatement;
        }
    } catch (const Error& error) {
        outcome = Outcome::Failed;
        reason = error.what();
    }
    pass.record(i, outcome, std::move(reason));
}

std::optional<BlockPrelude> Provider::preludeFor(Pass& pass, const Batch& batch) {
    if (!pass.held) {
        return std::nullopt;
    }
    const Held& held = *pass.held;
    auto prelude = blockPrelude(
        held.target, [&](std::size_t k) { return held.at(k); }, held.rows.size());
    if (prelude && hasRoomFor(batch, *prelude)) {
        return prelude;
    }
    sendHeldAlone(pass);
    return std::nullopt;
}

std::size_t Provider::send(Pass& pass, std::size_t i, const Batch& batch) {
    std::optional<BlockPrelude> prelude = preludeFor(pass, batch);
    // Sending the held changes alone may have stopped the pass. The batch then stays unsent and
    // its entries keep their applied flag of false.
    if (pass.stopped) {
        return batch.entries;
    }
    std::vector<Value> joined;
    if (prelude) {
        joined = std::move(prelude->params);
        joined.insert(joined.end(), batch.params.begin(), batch.params.end());
    }
    // Both parts travel in one request, so one of them without its own types decides for the
    // whole.
    const bool ownTypes = batch.ownTypes && (!prelude || prelude->ownTypes);
    std::vector<Value> outcome;
    ++sent_;
    try {
        // A block returns FAILED and AFFECTED.
        outcome =
            statement_.call(blocks_.blockFor(pass.target, batch, prelude ? &*prelude : nullptr),
                            prelude ? joined : batch.params, ownTypes ? 2 : 0);
    } catch (const Error& error) {
        if (statement_.connection().callWatch().cause()) {
            // Cancelled from outside: a stop or a time-out ends the apply;
            // it is no reason to try the entries again. The batch's first
            // entry names it, whatever went ahead in the request.
            pass.held.reset();
            // Recording the failure also ends the apply, since countFailure sees the same cause.
            pass.record(i, Outcome::Failed, error.what());
            return batch.entries;
        }
        // Nothing of the block stayed (its statement savepoint): each entry is
        // tried on its own and fails or succeeds as it would have alone. On
        // an attachment gone, the batch's first entry names the loss, as it
        // does without held changes ahead of it.
        if (endsAttachment(error)) {
            pass.held.reset();
        } else {
            sendHeldAlone(pass);
        }
        fallBack(pass, i, batch.entries);
        return batch.entries;
    }
    return settle(pass, i, batch, outcome);
}

// FAILED null or -1 means that the batch went through, -2 or less that a held change was refused,
// and 0 or more is the index of the failing entry. With i = 10, five entries and FAILED 3, entries
// 10 to 12 are applied, 13 is settled by AFFECTED, and 4 is returned, so the loop goes on at 14.
std::size_t Provider::settle(Pass& pass, std::size_t i, const Batch& batch,
                             const std::vector<Value>& outcome) {
    const std::int64_t failedAt = outcome[0].isNull() ? -1 : outcome[0].integer();
    if (pass.held) {
        if (failedAt <= -2) {
            // A held change was refused and the block kept only that: alone it
            // says why, and the entries of the batch are collected again.
            sendHeldAlone(pass);
            return 0;
        }
        // The held changes went in with the block; kept, they would be sent a second time.
        pass.held.reset();
    }
    const std::size_t done =
        failedAt < 0 ? batch.entries : std::min(static_cast<std::size_t>(failedAt), batch.entries);
    for (std::size_t k = 0; k < done; ++k) {
        pass.record(i + k, Outcome::Applied);
    }
    if (done == batch.entries) {
        return done;
    }
    const std::int64_t affected = outcome[1].isNull() ? -1 : outcome[1].integer();
    if (affected < 0) {
        // The block caught the server's error and kept only that there was
        // one: the entry alone says why.
        applyAlone(pass, i + done);
    } else {
        pass.record(i + done, affected > 1 ? Outcome::SeveralRows : Outcome::Failed);
    }
    return done + 1;
}

void Provider::fallBack(Pass& pass, std::size_t i, std::size_t entries) {
    for (std::size_t k = 0; k < entries && !pass.stopped; ++k) {
        applyAlone(pass, i + k);
    }
}

void Provider::finish(Pass& pass) {
    // A caller's transaction is left to the caller. One that record rolled back is already gone.
    if (!pass.ownTransaction || pass.connection.activeTransactions() == 0) {
        return;
    }
    try {
        // The same limit as in countFailure: with maxErrors 2, two failures still commit the rest
        // and three roll back.
        if (pass.result.failed > pass.maxErrors) {
            pass.connection.rollback();
        } else {
            pass.connection.commit();
        }
    } catch (const Error& error) {
        // After a failed commit no entry may count as applied, and the commit's error replaces an
        // earlier reason.
        pass.result.applied.assign(pass.count, false);
        pass.result.failed = std::max(pass.result.failed, 1);
        pass.result.reason = error.what();
    }
}

} // namespace db
