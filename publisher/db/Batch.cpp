#include "db/Batch.h"

#include "db/Error.h"
#include "db/SqlText.h"

#include <algorithm>
#include <bit>

namespace db {

namespace {

// Measured on Firebird 3: 256 contexts per request, of which a block of
// inserts could use 254.
constexpr std::size_t kContexts = 250;
// The request limit is about 10 MiB; the input message is one copy of it.
constexpr std::size_t kMessageBytes = 4 * 1024 * 1024;
constexpr std::size_t kParameters = 32767;
// Longer texts were accepted; this keeps the prepare of a shape cheap.
constexpr std::size_t kTextLength = 1024 * 1024;
// What the block adds around each statement, and per parameter.
constexpr std::size_t kStatementOverhead = 120;
constexpr std::size_t kParameterOverhead = 60;
// Null indicator and alignment of each value in the message.
constexpr std::size_t kValueOverhead = 4;

} // namespace

std::size_t batchCapacity(const BatchShape& shape, std::size_t batchSize) {
    std::size_t capacity = std::min(batchSize, kContexts / (shape.update ? 2 : 1));
    const std::size_t bytes = shape.messageBytes + shape.parameters * kValueOverhead;
    if (bytes > 0) {
        capacity = std::min(capacity, kMessageBytes / bytes);
    }
    if (shape.parameters > 0) {
        capacity = std::min(capacity, (kParameters - 1) / shape.parameters);
    }
    const std::size_t text =
        shape.textLength + kStatementOverhead + shape.parameters * kParameterOverhead;
    capacity = std::min(capacity, kTextLength / text);
    return std::max<std::size_t>(capacity, 1);
}

std::string batchMarker(std::size_t k) {
    return ":P" + std::to_string(k);
}

std::string batchBlock(const std::vector<std::string>& statements, bool countsRows,
                       const std::vector<std::string>& parameterTypes) {
    std::string text = "execute block (N integer = ?";
    for (std::size_t k = 0; k < parameterTypes.size(); ++k) {
        text += ", P" + std::to_string(k) + " " + parameterTypes[k] + " = ?";
    }
    text += ")\nreturns (FAILED integer, AFFECTED integer)\nas\nbegin\nAFFECTED = 0;\n";
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const std::string position = std::to_string(i);
        // FAILED is set only where the block ends, which spares the server
        // an assignment per statement.
        text += "if (N > " + position + ") then begin\n";
        text += statements[i] + ";\n";
        if (countsRows) {
            text += "AFFECTED = row_count;\nif (AFFECTED <> 1) then begin FAILED = " + position +
                    "; suspend; exit; end\n";
        }
        text +=
            "when any do begin FAILED = " + position + "; AFFECTED = -1; suspend; exit; end\nend\n";
    }
    text += "FAILED = -1;\nsuspend;\nend";
    return text;
}

} // namespace db

namespace db {

namespace {

// Texts written by a batch are declared in steps of this many bytes.
constexpr std::size_t kWidthStep = 64;

// How long a batch declares the texts it writes: as the longest of them,
// rounded up to 64 bytes, since a column's full length would make the server
// copy and clear a message of that size for every statement; 0 when it
// writes no text. `params` hold the entry count, then each entry's values.
std::size_t writtenTextWidth(const std::vector<Column>& columns, const ChangeStatement& first,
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

// Sends a value that every entry of the batch binds at one position once,
// for all their statements, and lays out the block's values.
void share(Batch& batch, std::size_t parameters) {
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
    const std::size_t total = 1 + sharedCount + batch.slotCount * (parameters - sharedCount);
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

BatchShape shapeOf(const StatementTarget& target, const Batch& batch,
                   const ChangeStatement& first) {
    BatchShape shape;
    shape.countsRows = batch.change.kind != Change::Kind::Insertion;
    shape.update = batch.change.kind == Change::Kind::Modification;
    shape.textLength = batch.text.size();
    shape.parameters = first.columnOf.size();
    for (const std::size_t column : first.columnOf) {
        shape.messageBytes += target.columns[column].length;
    }
    return shape;
}

// A VARCHAR column whose values a batch may declare shorter.
bool narrowable(const StatementTarget& target, const Column& column) {
    return column.type == Column::Varying && target.facts->varcharSets.count(column.field) > 0;
}

// How the block declares the value that `column` gives.
std::string parameterType(const StatementTarget& target, const Column& column, bool written,
                          std::size_t width) {
    if (column.rowKey) {
        return "char(" + std::to_string(column.length) + ") character set octets";
    }
    if (width > 0 && written && narrowable(target, column)) {
        return "varchar(" + std::to_string(std::min<std::size_t>(width, column.charLength)) +
               ") character set " + target.facts->varcharSets.at(column.field);
    }
    return "type of column " + quotedIdentifier(target.table) + "." +
           quotedIdentifier(column.field);
}

} // namespace

std::optional<Batch> collectBatch(const StatementTarget& target, const ChangeAt& changeAt,
                                  std::size_t first, std::size_t count, std::size_t batchSize) {
    Batch batch;
    std::optional<ChangeStatement> statement;
    try {
        batch.change = changeAt(first);
        statement = buildChangeStatement(target, batch.change);
    } catch (const Error&) {
        statement.reset();
    }
    if (!statement) {
        return std::nullopt;
    }
    batch.text = statement->command.text;

    // The following entries of the same plan join the batch: their
    // statements have the first one's text, and only their values are taken.
    StatementPlan plan;
    planChangeStatement(target, batch.change, plan);
    StatementPlan next;
    const BatchShape shape = shapeOf(target, batch, *statement);
    const std::size_t capacity = batchCapacity(shape, batchSize);
    batch.params.reserve(1 + std::min(capacity, std::bit_ceil(count - first)) * shape.parameters);
    batch.params.emplace_back(std::int64_t{0});
    for (Value& value : statement->command.params) {
        batch.params.push_back(std::move(value));
    }
    batch.entries = 1;
    while (first + batch.entries < count && batch.entries < capacity) {
        const Change change = changeAt(first + batch.entries);
        if (!planChangeStatement(target, change, next) || next != plan) {
            break;
        }
        appendValues(plan, change, batch.params);
        ++batch.entries;
    }

    batch.width = writtenTextWidth(target.columns, *statement, batch.params, batch.entries);
    // Slots come in powers of two, so that few shapes are prepared; the
    // unused ones are sent as nulls and skipped.
    batch.slotCount = std::min(capacity, std::bit_ceil(batch.entries));
    share(batch, shape.parameters);
    return batch;
}

const std::string& BatchBlocks::blockFor(const StatementTarget& target, const Batch& batch) {
    std::string key = std::to_string(batch.slotCount) + " " + std::to_string(batch.width) + " ";
    for (const bool one : batch.shared) {
        key += one ? '1' : '0';
    }
    key += " " + batch.text;
    if (const auto found = blocks_.find(key); found != blocks_.end()) {
        return found->second;
    }
    // The block's parameters: the shared ones, then each slot's others.
    const std::vector<bool>& shared = batch.shared;
    std::vector<std::size_t> sharedMarker(shared.size());
    std::size_t markers = 0;
    for (std::size_t k = 0; k < shared.size(); ++k) {
        if (shared[k]) {
            sharedMarker[k] = markers++;
        }
    }
    std::vector<std::string> statements;
    std::vector<std::string> types;
    for (std::size_t slot = 0; slot < batch.slotCount; ++slot) {
        std::vector<std::size_t> markerOf(shared.size());
        for (std::size_t k = 0; k < shared.size(); ++k) {
            markerOf[k] = shared[k] ? sharedMarker[k] : markers++;
        }
        const auto built = buildChangeStatement(
            target, batch.change, [&](std::size_t k) { return batchMarker(markerOf[k]); });
        statements.push_back(built->command.text);
        for (std::size_t k = 0; k < built->columnOf.size(); ++k) {
            if (shared[k] && slot > 0) {
                continue;
            }
            const std::size_t marker = markerOf[k];
            if (types.size() <= marker) {
                types.resize(marker + 1);
            }
            types[marker] = parameterType(target, target.columns[built->columnOf[k]],
                                          k < built->written, batch.width);
        }
    }
    const bool countsRows = batch.change.kind != Change::Kind::Insertion;
    return blocks_.emplace(key, batchBlock(statements, countsRows, types)).first->second;
}

} // namespace db
