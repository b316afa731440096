#include "db/Provider.h"

#include "db/Batch.h"
#include "db/Session.h"
#include "db/SqlText.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace db {

namespace {

// Longer texts are left out of search conditions.
constexpr unsigned kLongestComparedText = 8190;
// Texts written by a batch are declared in steps of this many bytes.
constexpr std::size_t kWidthStep = 64;

// Why an entry failed without an error of the server.
constexpr char kNoRow[] =
    "no row matched the values read: it was changed or removed by another program";
constexpr char kSeveralRows[] = "the statement matched more than one row";
constexpr char kNoStatement[] = "no table, or no column to compare, for the statement";

bool belongsTo(const Column& column, const std::string& table) {
    return !column.field.empty() && column.relation == table;
}

bool isWritable(const Column& column, const std::string& table) {
    return belongsTo(column, table) && !column.computed && !column.rowKey;
}

// How the server describes RDB$DB_KEY of a table; a real column may look the
// same, which the table's own columns tell.
bool looksLikeRowKey(const Column& column, const std::string& table) {
    constexpr unsigned kOctets = 1;
    return belongsTo(column, table) && column.field == "DB_KEY" && column.type == Column::Text &&
           column.charSet == kOctets && column.length == 8;
}

bool isSearchable(const Column& column, const std::string& table) {
    return belongsTo(column, table) && !column.isBlob() &&
           !(column.isDeclaredText() && column.charLength > kLongestComparedText);
}

// A statement with the result column that each of its values belongs to.
struct Built {
    SqlCommand command;
    std::vector<std::size_t> columnOf;
    // The first parameters, which are written to the row; the rest search
    // for it.
    std::size_t written = 0;

    void bind(std::size_t column, const Value& value) {
        command.params.push_back(value);
        columnOf.push_back(column);
    }
};

// The text of the k-th parameter marker of a statement.
using MarkerAt = std::function<std::string(std::size_t)>;

// Appends " where ..." comparing every searchable column with its fetched
// value; false when no column qualifies. The row key, where the row has one,
// goes first: the server then fetches the row by it and compares the rest on
// that row alone, instead of searching the table.
bool appendSearchCondition(Built& built, const std::string& table,
                           const std::vector<Column>& columns, const std::vector<Value>& fetched,
                           const MarkerAt& marker) {
    bool first = true;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].rowKey && !fetched[i].isNull()) {
            built.command.text += " where RDB$DB_KEY = " + marker(built.command.params.size());
            built.bind(i, fetched[i]);
            first = false;
            break;
        }
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!isSearchable(columns[i], table) || columns[i].rowKey) {
            continue;
        }
        built.command.text += first ? " where " : " and ";
        first = false;
        built.command.text += quotedIdentifier(columns[i].field);
        if (fetched[i].isNull()) {
            built.command.text += " is null";
        } else {
            built.command.text += " = " + marker(built.command.params.size());
            built.bind(i, fetched[i]);
        }
    }
    return !first;
}

std::optional<Built> build(const std::string& table, const std::vector<Column>& columns,
                           const Change& change, const MarkerAt& marker) {
    if (table.empty()) {
        return std::nullopt;
    }
    Built built;
    std::string& text = built.command.text;
    const std::string target = quotedIdentifier(table);
    switch (change.kind) {
    case Change::Kind::Insertion: {
        std::string names;
        std::string markers;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!isWritable(columns[i], table) || !(*change.current)[i].isAssigned()) {
                continue;
            }
            if (!names.empty()) {
                names += ", ";
                markers += ", ";
            }
            names += quotedIdentifier(columns[i].field);
            markers += marker(built.command.params.size());
            built.bind(i, (*change.current)[i]);
        }
        text = names.empty()
                   ? "insert into " + target + " default values"
                   : "insert into " + target + " (" + names + ") values (" + markers + ")";
        built.written = built.command.params.size();
        return built;
    }
    case Change::Kind::Modification: {
        text = "update " + target + " set ";
        bool first = true;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!isWritable(columns[i], table) || (*change.current)[i] == (*change.fetched)[i]) {
                continue;
            }
            if (!first) {
                text += ", ";
            }
            first = false;
            text +=
                quotedIdentifier(columns[i].field) + " = " + marker(built.command.params.size());
            built.bind(i, (*change.current)[i]);
        }
        built.written = built.command.params.size();
        if (first || !appendSearchCondition(built, table, columns, *change.fetched, marker)) {
            return std::nullopt;
        }
        return built;
    }
    case Change::Kind::Deletion:
        text = "delete from " + target;
        if (!appendSearchCondition(built, table, columns, *change.fetched, marker)) {
            return std::nullopt;
        }
        return built;
    }
    return std::nullopt;
}

// How long a batch declares the texts it writes: as the longest of them,
// rounded up to 64 bytes, since a column's full length would make the server
// copy and clear a message of that size for every statement; 0 when it
// writes no text. `params` hold the entry count, then each entry's values.
std::size_t writtenTextWidth(const std::vector<Column>& columns, const Built& first,
                             const std::vector<Value>& params, std::size_t entries) {
    const std::size_t parameters = first.columnOf.size();
    std::size_t longest = 0;
    bool writesText = false;
    for (std::size_t k = 0; k < first.written; ++k) {
        if (columns[first.columnOf[k]].type != Column::Varying) {
            continue;
        }
        writesText = true;
        for (std::size_t e = 0; e < entries; ++e) {
            const Value& value = params[1 + e * parameters + k];
            if (value.kind() == Value::Kind::Text) {
                longest = std::max(longest, value.text().size());
            }
        }
    }
    if (!writesText) {
        return 0;
    }
    return std::max(kWidthStep, (longest + kWidthStep - 1) / kWidthStep * kWidthStep);
}

// A column's part in one change's statement.
constexpr unsigned char kWritten = 1;
constexpr unsigned char kCompared = 2;
constexpr unsigned char kComparedNull = 4;

std::string questionMark(std::size_t) {
    return "?";
}

} // namespace

std::optional<SqlCommand> statementFor(const std::string& table, const std::vector<Column>& columns,
                                       const Change& change) {
    auto built = build(table, columns, change, questionMark);
    if (!built) {
        return std::nullopt;
    }
    return std::move(built->command);
}

Provider::Provider(Statement& statement) : statement_(statement), batchSize_(kDefaultBatchSize) {}

void Provider::setBatchSize(std::size_t size) {
    batchSize_ = std::max<std::size_t>(size, 1);
}

ResultSet Provider::open(const std::string& sql, const std::vector<Value>& params) {
    return statement_.fetchAll(sql, params);
}

std::vector<Column> Provider::withComputedFlags(const std::string& table,
                                                const std::vector<Column>& columns) {
    std::vector<Column> result = columns;
    if (table.empty()) {
        return result;
    }
    const Session::TableColumns& facts = tableColumns(table);
    for (Column& column : result) {
        column.computed = column.relation == table && facts.computed.count(column.field) > 0;
        column.rowKey = looksLikeRowKey(column, table) && !facts.dbKeyColumn;
    }
    return result;
}

const Session::TableColumns& Provider::tableColumns(const std::string& table) {
    return statement_.connection().session().tableColumns(table);
}

bool Provider::narrowable(const std::string& table, const Column& column) {
    return column.type == Column::Varying &&
           tableColumns(table).varcharSets.count(column.field) > 0;
}

std::vector<std::optional<SqlCommand>> Provider::statementsFor(const std::string& commandText,
                                                               const std::vector<Column>& columns,
                                                               std::size_t count,
                                                               const ChangeAt& changeAt) {
    const std::string table = firstTableAfterFrom(commandText);
    const std::vector<Column> described = withComputedFlags(table, columns);
    std::vector<std::optional<SqlCommand>> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        result.push_back(statementFor(table, described, changeAt(i)));
    }
    return result;
}

std::string Provider::blockFor(const std::string& table, const std::vector<Column>& columns,
                               const Change& change, const std::string& statementText,
                               std::size_t slots, std::size_t width,
                               const std::vector<bool>& shared) {
    std::string key = std::to_string(slots) + " " + std::to_string(width) + " ";
    for (const bool one : shared) {
        key += one ? '1' : '0';
    }
    key += " " + statementText;
    if (const auto found = blocks_.find(key); found != blocks_.end()) {
        return found->second;
    }
    // The block's parameters: the shared ones, then each slot's others.
    std::vector<std::size_t> sharedMarker(shared.size());
    std::size_t markers = 0;
    for (std::size_t k = 0; k < shared.size(); ++k) {
        if (shared[k]) {
            sharedMarker[k] = markers++;
        }
    }
    std::vector<std::string> statements;
    std::vector<std::string> types;
    for (std::size_t slot = 0; slot < slots; ++slot) {
        std::vector<std::size_t> markerOf(shared.size());
        for (std::size_t k = 0; k < shared.size(); ++k) {
            markerOf[k] = shared[k] ? sharedMarker[k] : markers++;
        }
        const auto built =
            build(table, columns, change, [&](std::size_t k) { return batchMarker(markerOf[k]); });
        statements.push_back(built->command.text);
        for (std::size_t k = 0; k < built->columnOf.size(); ++k) {
            if (shared[k] && slot > 0) {
                continue;
            }
            const Column& column = columns[built->columnOf[k]];
            std::string type;
            if (column.rowKey) {
                type = "char(" + std::to_string(column.length) + ") character set octets";
            } else if (width > 0 && k < built->written && narrowable(table, column)) {
                type = "varchar(" +
                       std::to_string(std::min<std::size_t>(width, column.charLength)) +
                       ") character set " + tableColumns(table).varcharSets.at(column.field);
            } else {
                type = "type of column " + quotedIdentifier(table) + "." +
                       quotedIdentifier(column.field);
            }
            const std::size_t marker = markerOf[k];
            if (types.size() <= marker) {
                types.resize(marker + 1);
            }
            types[marker] = std::move(type);
        }
    }
    const bool countsRows = change.kind != Change::Kind::Insertion;
    return blocks_.emplace(key, batchBlock(statements, countsRows, types)).first->second;
}

struct Provider::Pass {
    Connection& connection;
    std::string table;
    std::vector<Column> described;
    // Per described column: whether a statement may write it, and whether a
    // search condition compares it (the row key included).
    std::vector<bool> writable;
    std::vector<bool> compared;
    std::size_t count;
    const ChangeAt& changeAt;
    int maxErrors;
    bool ownTransaction = false;
    bool stopped = false;
    ApplyResult result;

    void describe(std::vector<Column> columns) {
        described = std::move(columns);
        writable.clear();
        compared.clear();
        for (const Column& column : described) {
            writable.push_back(isWritable(column, table));
            compared.push_back(column.rowKey || isSearchable(column, table));
        }
    }

    // What decides the text that build() gives a change: its kind, the
    // columns it writes, and which compared columns it finds null. Equal
    // roles make equal texts, with the values bound in the same order.
    unsigned char roleOf(const Change& change, std::size_t i) const {
        unsigned char role = 0;
        if (writable[i] && change.kind != Change::Kind::Deletion) {
            const Value& value = (*change.current)[i];
            const bool written = change.kind == Change::Kind::Insertion
                                     ? value.isAssigned()
                                     : value != (*change.fetched)[i];
            role |= written ? kWritten : 0;
        }
        if (compared[i] && change.kind != Change::Kind::Insertion) {
            role |= (*change.fetched)[i].isNull() ? kComparedNull : kCompared;
        }
        return role;
    }
    std::vector<unsigned char> rolesOf(const Change& change) const {
        std::vector<unsigned char> roles(described.size());
        for (std::size_t i = 0; i < roles.size(); ++i) {
            roles[i] = roleOf(change, i);
        }
        return roles;
    }
    bool hasRoles(const Change& change, Change::Kind kind,
                  const std::vector<unsigned char>& roles) const {
        if (change.kind != kind) {
            return false;
        }
        for (std::size_t i = 0; i < roles.size(); ++i) {
            if (roleOf(change, i) != roles[i]) {
                return false;
            }
        }
        return true;
    }

    // Records the outcome of entry i; sets `stopped` once applying must stop.
    void record(std::size_t i, Outcome outcome, std::string reason = {}) {
        result.applied[i] = outcome == Outcome::Applied;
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
        if (outcome != Outcome::Applied &&
            (++result.failed > maxErrors || connection.callWatch().cause())) {
            stopped = true;
        }
    }
};

struct Provider::Collected {
    // The first entry's change and statement text give the batch its shape.
    Change change;
    std::string text;
    std::size_t entries = 0;
    std::size_t slots = 0;
    // Declared length of the texts written; 0 keeps their columns' types.
    std::size_t width = 0;
    // Per statement parameter: the same value in every entry, sent once for
    // all its statements.
    std::vector<bool> shared;
    // The entry count, the shared values, then every slot's other values,
    // the unused slots null.
    std::vector<Value> params;
};

ApplyResult Provider::apply(const std::string& commandText, const std::vector<Column>& columns,
                            std::size_t count, const ChangeAt& changeAt, int maxErrors) {
    Pass pass{statement_.connection(),
              firstTableAfterFrom(commandText),
              {},
              {},
              {},
              count,
              changeAt,
              maxErrors,
              statement_.connection().activeTransactions() == 0,
              false,
              {}};
    pass.result.applied.assign(count, false);
    if (count == 0) {
        return std::move(pass.result);
    }
    try {
        pass.describe(withComputedFlags(pass.table, columns));
    } catch (const Error&) {
        pass.describe(columns);
    }

    if (pass.ownTransaction) {
        try {
            pass.connection.startTransaction();
        } catch (const Error& error) {
            pass.result.failed = 1;
            pass.result.reason = error.what();
            return std::move(pass.result);
        }
    }

    std::size_t i = 0;
    while (i < count && !pass.stopped) {
        if (batchSize_ == 1) {
            applyAlone(pass, i++);
        } else if (const auto batch = collect(pass, i)) {
            i += send(pass, i, *batch);
        } else {
            pass.record(i++, Outcome::Failed, kNoStatement);
        }
    }
    finish(pass);
    return std::move(pass.result);
}

void Provider::applyAlone(Pass& pass, std::size_t i) {
    Outcome outcome = Outcome::Failed;
    std::string reason;
    try {
        const Change change = pass.changeAt(i);
        if (const auto command = statementFor(pass.table, pass.described, change)) {
            const bool insertion = change.kind == Change::Kind::Insertion;
            ++sent_;
            const std::int64_t affected =
                statement_.execute(command->text, command->params, !insertion);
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

std::optional<Provider::Collected> Provider::collect(Pass& pass, std::size_t i) {
    Collected batch;
    std::optional<Built> first;
    try {
        batch.change = pass.changeAt(i);
        first = build(pass.table, pass.described, batch.change, questionMark);
    } catch (const Error&) {
        first.reset();
    }
    if (!first) {
        return std::nullopt;
    }
    batch.text = first->command.text;

    // The following entries of the same statement shape join the batch.
    BatchShape shape;
    shape.countsRows = batch.change.kind != Change::Kind::Insertion;
    shape.update = batch.change.kind == Change::Kind::Modification;
    shape.textLength = batch.text.size();
    shape.parameters = first->columnOf.size();
    for (const std::size_t column : first->columnOf) {
        shape.messageBytes += pass.described[column].length;
    }
    const std::size_t capacity = batchCapacity(shape, batchSize_);
    batch.params.reserve(1 + std::min(capacity, std::bit_ceil(pass.count - i)) * shape.parameters);
    batch.params.emplace_back(std::int64_t{0});
    for (Value& value : first->command.params) {
        batch.params.push_back(std::move(value));
    }
    batch.entries = 1;
    const std::vector<unsigned char> roles = pass.rolesOf(batch.change);
    while (i + batch.entries < pass.count && batch.entries < capacity) {
        const Change next = pass.changeAt(i + batch.entries);
        if (pass.hasRoles(next, batch.change.kind, roles)) {
            // Built alike, so its text is the first's: only its values are taken.
            for (std::size_t k = 0; k < first->columnOf.size(); ++k) {
                const std::size_t column = first->columnOf[k];
                batch.params.push_back(k < first->written ? (*next.current)[column]
                                                          : (*next.fetched)[column]);
            }
        } else {
            auto built = build(pass.table, pass.described, next, questionMark);
            if (!built || built->command.text != batch.text) {
                break;
            }
            for (Value& value : built->command.params) {
                batch.params.push_back(std::move(value));
            }
        }
        ++batch.entries;
    }

    if (const std::size_t width =
            writtenTextWidth(pass.described, *first, batch.params, batch.entries);
        width > 0) {
        try {
            tableColumns(pass.table);
            batch.width = width;
        } catch (const Error&) {
            // Unknown character sets: the texts keep their columns' types.
        }
    }
    // Slots come in powers of two, so that few shapes are prepared; the
    // unused ones are sent as nulls and skipped.
    batch.slots = std::min(capacity, std::bit_ceil(batch.entries));
    share(batch, shape.parameters);
    return batch;
}

void Provider::share(Collected& batch, std::size_t parameters) {
    // `batch.params` hold a placeholder, then each entry's values.
    const auto at = [&](std::size_t entry, std::size_t k) -> Value& {
        return batch.params[1 + entry * parameters + k];
    };
    batch.shared.assign(parameters, false);
    std::size_t sharedCount = 0;
    if (batch.entries > 1) {
        for (std::size_t k = 0; k < parameters; ++k) {
            bool same = true;
            for (std::size_t e = 1; e < batch.entries && same; ++e) {
                same = at(e, k) == at(0, k);
            }
            batch.shared[k] = same;
            sharedCount += same ? 1 : 0;
        }
    }
    const std::size_t total = 1 + sharedCount + batch.slots * (parameters - sharedCount);
    std::vector<Value> params;
    params.reserve(total);
    params.emplace_back(static_cast<std::int64_t>(batch.entries));
    for (std::size_t k = 0; k < parameters; ++k) {
        if (batch.shared[k]) {
            params.push_back(std::move(at(0, k)));
        }
    }
    for (std::size_t e = 0; e < batch.entries; ++e) {
        for (std::size_t k = 0; k < parameters; ++k) {
            if (!batch.shared[k]) {
                params.push_back(std::move(at(e, k)));
            }
        }
    }
    params.resize(total, Value::null());
    batch.params = std::move(params);
}

std::size_t Provider::send(Pass& pass, std::size_t i, const Collected& batch) {
    std::vector<Value> outcome;
    ++sent_;
    try {
        outcome = statement_.call(blockFor(pass.table, pass.described, batch.change, batch.text,
                                           batch.slots, batch.width, batch.shared),
                                  batch.params);
    } catch (const Error& error) {
        if (statement_.connection().callWatch().cause()) {
            // Cancelled from outside: a stop or a time-out ends the apply;
            // it is no reason to try the entries again.
            pass.record(i, Outcome::Failed, error.what());
            return batch.entries;
        }
        // Nothing of the block stayed (its statement savepoint): each entry is
        // tried on its own and fails or succeeds as it would have alone.
        fallBack(pass, i, batch.entries);
        return batch.entries;
    }
    const std::int64_t failedAt = outcome[0].isNull() ? -1 : outcome[0].integer();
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
    if (!pass.ownTransaction || pass.connection.activeTransactions() == 0) {
        return;
    }
    try {
        if (pass.result.failed > pass.maxErrors) {
            pass.connection.rollback();
        } else {
            pass.connection.commit();
        }
    } catch (const Error& error) {
        pass.result.applied.assign(pass.count, false);
        pass.result.failed = std::max(pass.result.failed, 1);
        pass.result.reason = error.what();
    }
}

} // namespace db
