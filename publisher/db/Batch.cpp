#include "db/Batch.h"

#include "db/Error.h"
#include "db/SqlText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <string_view>

namespace db {

namespace {

// Measured on Firebird 3 and 4: a request takes 256 contexts, 256 inserts or
// deletes, or 128 updates (each takes two), savepoints and variables of a
// column's type included.
constexpr std::size_t kContexts = 256;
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

// How a block starts: its parameters, the prelude's first.
std::string blockOpening(const BlockPrelude* prelude) {
    return "execute block (" + (prelude ? prelude->parameters : std::string()) + "N integer = ?";
}

// Where a block's body starts, the prelude's statements first.
std::string bodyOpening(const BlockPrelude* prelude) {
    return "begin\nAFFECTED = 0;\n" + (prelude ? prelude->statements : std::string());
}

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
                       const std::vector<std::string>& parameterTypes,
                       const BlockPrelude* prelude) {
    std::string text = blockOpening(prelude);
    for (std::size_t k = 0; k < parameterTypes.size(); ++k) {
        text += ", P" + std::to_string(k) + " " + parameterTypes[k] + " = ?";
    }
    text += ")\nreturns (FAILED integer, AFFECTED integer)\nas\n" + bodyOpening(prelude);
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
    // Laid out in place, since a batch of thousands of entries would take
    // a second copy of its values: the first entry's go aside, as the shared
    // ones move ahead of it; every later value then moves only towards the
    // front.
    std::vector<Value> first(std::make_move_iterator(batch.params.begin() + 1),
                             std::make_move_iterator(batch.params.begin() + 1 + parameters));
    std::size_t to = 0;
    batch.params[to++] = Value(static_cast<std::int64_t>(batch.entries));
    for (std::size_t k = 0; k < parameters; ++k) {
        if (batch.shared[k]) {
            batch.params[to++] = std::move(first[k]);
        }
    }
    for (std::size_t k = 0; k < parameters; ++k) {
        if (!batch.shared[k]) {
            batch.params[to++] = std::move(first[k]);
        }
    }
    for (std::size_t e = 1; e < batch.entries; ++e) {
        for (std::size_t k = 0; k < parameters; ++k) {
            if (batch.shared[k]) {
                continue;
            }
            Value& value = at(e, k);
            if (&value != &batch.params[to]) {
                batch.params[to] = std::move(value);
            }
            ++to;
        }
    }
    // What was moved from goes first: the unused slots are sent as nulls.
    batch.params.resize(to);
    batch.params.resize(1 + sharedCount + batch.slotCount * (parameters - sharedCount),
                        Value::null());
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

// A packed block's texts: each holds whole entries, and the block runs one
// INSERT per text, so that 128 of them stay within the contexts of a request
// and about 4 MiB of message.
constexpr std::size_t kPackedText = 32765;
constexpr std::size_t kPackedTexts = 128;
// N or V and five digits in front of each value.
constexpr std::size_t kPackedValueHead = 6;
// What the block's text takes to take one value apart.
constexpr std::size_t kPackedDecodeLength = 160;
// Entries of a packed block for each that a block of single statements holds.
constexpr std::size_t kPackedPerSlot = 16;

// An integer in decimal, written where it is needed: a packed block takes
// hundreds of thousands of them, too many for a string each.
class PackedDecimal {
public:
    explicit PackedDecimal(std::int64_t value)
        : size_(static_cast<std::size_t>(
              std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_)) {}
    std::string_view text() const { return {digits_, size_}; }

private:
    char digits_[24];
    std::size_t size_;
};

// The text that a packed block takes one entry's value from: N for null,
// else V, the length of its bytes in five digits and the bytes (an integer
// in decimal).
void appendPacked(std::string& packed, const Value& value) {
    if (value.isNull()) {
        packed += "N00000";
        return;
    }
    const std::optional<PackedDecimal> digits = value.kind() == Value::Kind::Text
                                                    ? std::nullopt
                                                    : std::optional(PackedDecimal(value.integer()));
    const std::string_view bytes = digits ? digits->text() : std::string_view(value.text());
    char head[kPackedValueHead] = {'V', '0', '0', '0', '0', '0'};
    for (std::size_t size = bytes.size(), at = kPackedValueHead - 1; size > 0; size /= 10, --at) {
        head[at] = static_cast<char>('0' + size % 10);
    }
    packed.append(head, kPackedValueHead);
    packed.append(bytes);
}

// Columns whose values a packed block can take from a text unchanged: texts
// of character set NONE keep their bytes, integers convert exactly from
// their decimal text (a scaled NUMERIC's unscaled integer would not).
bool packableColumn(const StatementTarget& target, const Column& column) {
    switch (column.type) {
    case Column::Varying:
        return target.bytesAsSent && column.length + kPackedValueHead <= kPackedText;
    case Column::Long:
    case Column::Short:
    case Column::Int64:
        return column.scale == 0;
    default:
        return false;
    }
}

// The bytes that packing `value` for `column` takes; none when a packed
// block could not pass it as the statement alone would.
std::optional<std::size_t> packedSize(const Column& column, const Value& value) {
    if (value.isNull()) {
        return kPackedValueHead;
    }
    if (column.type == Column::Varying) {
        if (value.kind() != Value::Kind::Text) {
            return std::nullopt;
        }
        return kPackedValueHead + value.text().size();
    }
    if (value.kind() != Value::Kind::Integer) {
        return std::nullopt;
    }
    return kPackedValueHead + PackedDecimal(value.integer()).text().size();
}

// Where a batch's packed entries go: whole entries per text, in order.
struct PackedTexts {
    std::size_t most = kPackedTexts; // a power of two
    std::size_t texts = 1;
    std::size_t bytes = 0; // of the last text

    // False when the entry of `size` bytes would need one text too many.
    bool add(std::size_t size) {
        if (bytes + size > kPackedText) {
            if (texts == most) {
                return false;
            }
            ++texts;
            bytes = 0;
        }
        bytes += size;
        return true;
    }
};

// Adds the entry whose values end `params` to the packed texts; false when
// it cannot be packed or does not fit.
bool packEntry(const StatementTarget& target, const ChangeStatement& first,
               const std::vector<Value>& params, PackedTexts& texts) {
    const std::size_t parameters = first.columnOf.size();
    std::size_t size = 0;
    for (std::size_t k = 0; k < parameters; ++k) {
        const auto bytes =
            packedSize(target.columns[first.columnOf[k]], params[params.size() - parameters + k]);
        if (!bytes) {
            return false;
        }
        size += *bytes;
    }
    return size <= kPackedText && texts.add(size);
}

// Whether a batch of `first`'s statement is packed: inserts whose columns
// and first values a text carries unchanged; the first entry is then packed.
bool startsPacked(const StatementTarget& target, const Change& change, const ChangeStatement& first,
                  PackedTexts& texts) {
    // The block repeats the loop for each text: a wide table takes fewer
    // texts, so that the block's text stays within its limit.
    const std::size_t loop = first.command.text.size() + kStatementOverhead +
                             first.columnOf.size() * kPackedDecodeLength;
    texts.most = std::bit_floor(std::clamp<std::size_t>(kTextLength / loop, 1, kPackedTexts));
    return change.kind == Change::Kind::Insertion &&
           std::all_of(first.columnOf.begin(), first.columnOf.end(),
                       [&](std::size_t column) {
                           return packableColumn(target, target.columns[column]);
                       }) &&
           packEntry(target, first, first.command.params, texts);
}

// Replaces the batch's own values of every entry by the texts they are packed
// in, as many as a power of two, the unused ones null.
void packValues(Batch& batch) {
    const std::size_t sharedCount =
        static_cast<std::size_t>(std::count(batch.shared.begin(), batch.shared.end(), true));
    const std::size_t own = batch.shared.size() - sharedCount;
    std::vector<Value> params(std::make_move_iterator(batch.params.begin()),
                              std::make_move_iterator(batch.params.begin() + 1 + sharedCount));
    std::vector<std::string> texts(1);
    std::string entry;
    for (std::size_t e = 0; e < batch.entries; ++e) {
        entry.clear();
        for (std::size_t k = 0; k < own; ++k) {
            appendPacked(entry, batch.params[1 + sharedCount + e * own + k]);
        }
        if (texts.back().size() + entry.size() > kPackedText) {
            texts.emplace_back();
        }
        texts.back() += entry;
    }
    batch.slotCount = std::bit_ceil(texts.size());
    for (std::string& text : texts) {
        params.emplace_back(std::move(text));
    }
    params.resize(1 + sharedCount + batch.slotCount, Value::null());
    batch.params = std::move(params);
}

// The EXECUTE BLOCK of a packed batch: it takes each text apart, entry by
// entry, into variables of the columns' types, and runs the same INSERT on
// them under a savepoint of its own, as the block of single statements does.
std::string packedBlock(const StatementTarget& target, const Batch& batch,
                        const BlockPrelude* prelude) {
    const std::vector<bool>& shared = batch.shared;
    std::vector<std::string> markers(shared.size());
    std::size_t sharedMarkers = 0;
    for (std::size_t k = 0; k < shared.size(); ++k) {
        markers[k] = shared[k] ? batchMarker(sharedMarkers++) : ":V" + std::to_string(k);
    }
    const auto built =
        buildChangeStatement(target, batch.change, [&](std::size_t k) { return markers[k]; });
    std::string text = blockOpening(prelude);
    std::string declarations;
    std::string decode;
    for (std::size_t k = 0; k < shared.size(); ++k) {
        const std::string type = parameterType(target, target.columns[built->columnOf[k]], true, 0);
        if (shared[k]) {
            text += ", " + markers[k].substr(1) + " " + type + " = ?";
            continue;
        }
        const std::string v = markers[k].substr(1);
        declarations += "declare " + v + " " + type + ";\n";
        decode += "L = cast(substring(C from P + 1 for 5) as integer);\n"
                  "if (substring(C from P for 1) = 'N') then " +
                  v + " = null; else " + v + " = substring(C from P + 6 for L);\nP = P + 6 + L;\n";
    }
    for (std::size_t c = 0; c < batch.slotCount; ++c) {
        text += ", C" + std::to_string(c) + " varchar(" + std::to_string(kPackedText) +
                ") character set none = ?";
    }
    text += ")\nreturns (FAILED integer, AFFECTED integer)\nas\ndeclare I integer = 0;\n"
            "declare P integer;\ndeclare Q integer;\ndeclare L integer;\n"
            "declare C varchar(" +
            std::to_string(kPackedText) + ") character set none;\n" + declarations +
            bodyOpening(prelude);
    // With every value shared the texts are empty, and the count alone runs
    // the entries.
    const std::string more = decode.empty() ? "I < N" : "I < N and P <= Q";
    for (std::size_t c = 0; c < batch.slotCount; ++c) {
        text += "C = C" + std::to_string(c) +
                ";\nP = 1;\nQ = coalesce(octet_length(C), 0);\nwhile (" + more + ") do begin\n" +
                decode + "begin\n" + built->command.text +
                ";\nwhen any do begin FAILED = I; AFFECTED = -1; suspend; exit; end\nend\n"
                "I = I + 1;\nend\n";
    }
    text += "FAILED = -1;\nsuspend;\nend";
    return text;
}

// An integer stands for a scaled number's unscaled digits and for a
// BOOLEAN's truth, and a row key is bytes: the server reads them so only
// from a parameter of the column's own type.
bool takesOwnTypes(const StatementTarget& target, const ChangeStatement& first) {
    return std::none_of(first.columnOf.begin(), first.columnOf.end(), [&](std::size_t index) {
        const Column& column = target.columns[index];
        const bool integer = column.type == Column::Short || column.type == Column::Long ||
                             column.type == Column::Int64;
        return column.rowKey || column.type == Column::Boolean || (integer && column.scale != 0);
    });
}

} // namespace

std::optional<BlockPrelude> blockPrelude(const StatementTarget& target, const ChangeAt& changeAt,
                                         std::size_t count) {
    BlockPrelude prelude;
    for (std::size_t k = 0; k < count; ++k) {
        const Change change = changeAt(k);
        if (change.kind != Change::Kind::Insertion) {
            return std::nullopt;
        }
        const std::size_t first = prelude.params.size();
        std::optional<ChangeStatement> built;
        try {
            built = buildChangeStatement(
                target, change, [&](std::size_t j) { return ":H" + std::to_string(first + j); });
        } catch (const Error&) {
            built.reset();
        }
        if (!built) {
            return std::nullopt;
        }
        for (std::size_t j = 0; j < built->columnOf.size(); ++j) {
            prelude.parameters +=
                "H" + std::to_string(first + j) + " " +
                parameterType(target, target.columns[built->columnOf[j]], true, 0) + " = ?, ";
        }
        prelude.statements += "begin\n" + built->command.text + ";\nwhen any do begin FAILED = " +
                              std::to_string(-2 - static_cast<long long>(k)) +
                              "; AFFECTED = -1; suspend; exit; end\nend\n";
        prelude.ownTypes = prelude.ownTypes && takesOwnTypes(target, *built);
        for (Value& value : built->command.params) {
            prelude.params.push_back(std::move(value));
        }
        ++prelude.contexts;
    }
    return prelude;
}

bool hasRoomFor(const Batch& batch, const BlockPrelude& prelude) {
    const bool update = !batch.packed && batch.change.kind == Change::Kind::Modification;
    return batch.slotCount * (update ? 2 : 1) + prelude.contexts <= kContexts &&
           batch.params.size() + prelude.params.size() <= kParameters;
}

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
    batch.ownTypes = takesOwnTypes(target, *statement);

    // The following entries of the same plan join the batch: their
    // statements have the first one's text, and only their values are taken.
    StatementPlan plan;
    planChangeStatement(target, batch.change, plan);
    StatementPlan next;
    const BatchShape shape = shapeOf(target, batch, *statement);
    PackedTexts texts;
    batch.packed = startsPacked(target, batch.change, *statement, texts);
    const std::size_t capacity =
        batch.packed ? batchSize * kPackedPerSlot : batchCapacity(shape, batchSize);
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
        if (batch.packed && !packEntry(target, *statement, batch.params, texts)) {
            batch.params.resize(batch.params.size() - shape.parameters);
            break;
        }
        ++batch.entries;
    }

    if (batch.packed) {
        batch.slotCount = batch.entries;
        share(batch, shape.parameters);
        packValues(batch);
        return batch;
    }
    batch.width = writtenTextWidth(target.columns, *statement, batch.params, batch.entries);
    // Slots come in powers of two, so that few shapes are prepared; the
    // unused ones are sent as nulls and skipped.
    batch.slotCount = std::min(capacity, std::bit_ceil(batch.entries));
    share(batch, shape.parameters);
    return batch;
}

const std::string& BatchBlocks::blockFor(const StatementTarget& target, const Batch& batch,
                                         const BlockPrelude* prelude) {
    std::string key = (prelude ? prelude->parameters + prelude->statements : std::string()) +
                      (batch.packed ? "packed " : "") + std::to_string(batch.slotCount) + " " +
                      std::to_string(batch.width) + " ";
    for (const bool one : batch.shared) {
        key += one ? '1' : '0';
    }
    key += " " + batch.text;
    if (const auto found = blocks_.find(key); found != blocks_.end()) {
        return found->second;
    }
    if (batch.packed) {
        return blocks_.emplace(key, packedBlock(target, batch, prelude)).first->second;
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
    return blocks_.emplace(key, batchBlock(statements, countsRows, types, prelude)).first->second;
}

} // namespace db
