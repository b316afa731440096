/*
 * Prepares SQL texts on one attachment, binds values to them and decodes what comes back. A run
 * goes through prepare, which finds or builds the entry for the text, then bind, which fills the
 * entry's input buffer and returns the description that matches it, then the execution or the
 * cursor. The buffers belong to the entry and are reused, so a run must finish with them before
 * the same text is bound again. A call with a known number of integers skips this path the first
 * time and uses buffers of its own.
 */
#include "db/StatementCache.h"

#include "db/Error.h"

#include <algorithm>

namespace db {

using Firebird::IMessageMetadata;
using Firebird::ITransaction;

namespace {

// Longest text a VARCHAR can hold; text BLOBs up to this size come inline.
constexpr unsigned kInlineLength = 32765;
// Bytes of a long text that a first fetch asks for: a content line is almost
// always shorter, and a row of this size comes in batches of hundreds.
constexpr unsigned kNarrowLength = 1024;

// The low byte is the character set and the byte above it the collation, which does not change the
// width, so it is masked off. Sets not listed count as one byte per character.
unsigned bytesPerCharacter(unsigned charSet) {
    switch (charSet & 0xFF) {
    case 3: // UNICODE_FSS
        return 3;
    case 4: // UTF8
        return 4;
    case 5: // SJIS_0208
    case 6: // EUCJ_0208
        return 2;
    default:
        return 1;
    }
}

bool sameShape(const std::vector<fb::Item>& a, const std::vector<fb::Item>& b) {
    // Given both ends, std::equal also compares the counts, so lists of different sizes are
    // unequal instead of being read past the end.
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const fb::Item& x, const fb::Item& y) {
            return x.type == y.type && x.length == y.length && x.subType == y.subType &&
                   x.scale == y.scale && x.charSet == y.charSet;
        });
}

// A longer text converted to a shorter VARCHAR loses trailing blanks without
// an error: a text that fills the short VARCHAR exactly may have lost some.
bool allNarrowTextsWhole(const Prepared& prepared, const ResultSet& result) {
    for (const auto& row : result.rows) {
        for (const std::size_t i : prepared.narrowed) {
            const Value& value = row[i];
            const Column& column = prepared.columns[i];
            // In a UTF8 column the limit is 1024 / 4 = 256 characters: a text of 255 is surely
            // whole, one of 256 may have been cut and counts as such even if it was not. NULLs
            // have no text to lose and are passed over.
            if (value.kind() == Value::Kind::Text &&
                column.characterCount(value.text()) >=
                    kNarrowLength / bytesPerCharacter(column.charSet)) {
                return false;
            }
        }
    }
    return true;
}

// Column `index` of a statement's output as the server describes it.
Column describedColumn(IMessageMetadata* output, const fb::Item& item, unsigned index,
                       fb::Status& status) {
    Column column;
    column.name = output->getAlias(&status, index);
    column.field = output->getField(&status, index);
    column.relation = output->getRelation(&status, index);
    column.type = item.type;
    column.subType = item.subType;
    column.length = item.length;
    column.scale = item.scale;
    column.charSet = item.charSet;
    column.nullable = output->isNullable(&status, index);
    if (column.isDeclaredText()) {
        // The described length is in bytes: 400 bytes of UTF8 make 100 characters.
        column.charLength = item.length / bytesPerCharacter(item.charSet);
    }
    // A column without an alias goes by the name of its field.
    if (column.name.empty()) {
        column.name = column.field;
    }
    return column;
}

// The output described again with the columns at `indexes` as nullable
// VARCHARs of `length` bytes in the connection's character set.
IMessageMetadata* asVarchars(IMessageMetadata* output, const std::vector<std::size_t>& indexes,
                             unsigned length, fb::Status& status) {
    // The builder starts from the existing description, so columns not in `indexes` keep theirs.
    // The caller takes over the reference that is returned.
    fb::Ref<Firebird::IMetadataBuilder> builder(output->getBuilder(&status));
    for (const std::size_t i : indexes) {
        const auto index = static_cast<unsigned>(i);
        // The low bit of a type marks it as nullable; without it a NULL could not be delivered.
        builder->setType(&status, index, Column::Varying | 1);
        builder->setSubType(&status, index, 0);
        builder->setLength(&status, index, length);
    }
    return builder->getMetadata(&status);
}

// The attachment's own character set, for texts sent without a statement
// that describes their parameters: the server then converts them as it
// converts the texts of a described message.
constexpr unsigned kConnectionCharSet = 127;

// A message of `params` in their own types, each text as long as it is.
IMessageMetadata* describedInput(const std::vector<Value>& params, fb::Status& status) {
    fb::Ref<Firebird::IMetadataBuilder> builder(
        fb::master()->getMetadataBuilder(&status, static_cast<unsigned>(params.size())));
    for (unsigned i = 0; i < params.size(); ++i) {
        fb::Item item = fb::naturalItem(params[i]);
        if (item.type == Column::Varying) {
            // An empty text is still described as one byte long; its real length travels with the
            // value.
            item.length = std::max<unsigned>(1, static_cast<unsigned>(params[i].text().size()));
            item.charSet = kConnectionCharSet;
        } else if (item.type == Column::Null) {
            // A NULL has no type of its own, so it goes as a nullable VARCHAR of one byte, the
            // smallest description that can carry it.
            item.type = Column::Varying;
            item.length = 1;
        }
        builder->setType(&status, i, item.type | 1);
        builder->setSubType(&status, i, item.subType);
        builder->setLength(&status, i, item.length);
        builder->setScale(&status, i, item.scale);
        builder->setCharSet(&status, i, item.charSet);
    }
    return builder->getMetadata(&status);
}

// Describes a row of `integers` nullable INTEGERs, four bytes each, for a statement that was never
// prepared and so has no description to ask for.
IMessageMetadata* integerOutput(unsigned integers, fb::Status& status) {
    fb::Ref<Firebird::IMetadataBuilder> builder(
        fb::master()->getMetadataBuilder(&status, integers));
    for (unsigned i = 0; i < integers; ++i) {
        builder->setType(&status, i, Column::Long | 1);
        builder->setLength(&status, i, 4);
    }
    return builder->getMetadata(&status);
}

} // namespace

StatementCache::~StatementCache() {
    fb::Status status;
    for (auto& [text, prepared] : statements_) {
        // The try is inside the loop so that one statement that cannot be freed does not keep the
        // others from being freed.
        try {
            prepared->statement->free(&status);
            // A successful free() also gives up the interface, so the pointer is let go here;
            // releasing it a second time would touch an object already gone.
            prepared->statement.release();
        } catch (const Firebird::FbException&) {
            // The attachment is going away; its statements go with it.
        }
    }
}

// Finds the entry by the exact text, so two texts that differ in a blank are prepared separately.
// The transaction is used only when the text is new. The reference returned stays good while the
// cache grows, because the map holds pointers to the entries.
Prepared& StatementCache::prepare(const std::string& sql, ITransaction* transaction) {
    if (const auto found = statements_.find(sql); found != statements_.end()) {
        return *found->second;
    }

    // The entry joins the map only at the end: if a step below throws, nothing half-built is kept
    // and the next call prepares the text afresh.
    auto prepared = std::make_unique<Prepared>();
    fb::Status status;
    // The prefetch flag brings the type and both descriptions along with the prepare, so that
    // asking for them below needs no further round trips.
    prepared->statement.reset(
        attachment_->prepare(&status, transaction, static_cast<unsigned>(sql.size()), sql.c_str(),
                             dialect_, Firebird::IStatement::PREPARE_PREFETCH_METADATA));
    prepared->type = prepared->statement->getType(&status);

    prepared->input.reset(prepared->statement->getInputMetadata(&status));
    prepared->inputItems = fb::itemsOf(prepared->input.get());
    prepared->inputBuffer.resize(prepared->input->getMessageLength(&status));

    IMessageMetadata* output = prepared->statement->getOutputMetadata(&status);
    prepared->output.reset(output);
    prepared->outputItems = fb::itemsOf(output);
    prepared->outputBuffer.resize(output->getMessageLength(&status));

    std::vector<std::size_t> textBlobs;
    for (unsigned i = 0; i < prepared->outputItems.size(); ++i) {
        Column column = describedColumn(output, prepared->outputItems[i], i, status);
        if (column.isTextBlob()) {
            textBlobs.push_back(i);
        }
        // Text BLOBs go into both lists, long VARCHARs only into the narrowed one, since they
        // already arrive inside the row. A VARCHAR of 1024 bytes stays as it is, one of 1025 is
        // narrowed.
        if (column.isTextBlob() ||
            (column.type == Column::Varying && column.length > kNarrowLength)) {
            prepared->narrowed.push_back(i);
        }
        prepared->columns.push_back(std::move(column));
    }
    if (!textBlobs.empty()) {
        prepared->inlineOutput.reset(asVarchars(output, textBlobs, kInlineLength, status));
        prepared->inlineItems = fb::itemsOf(prepared->inlineOutput.get());
    }
    if (!prepared->narrowed.empty()) {
        prepared->narrowOutput.reset(asVarchars(output, prepared->narrowed, kNarrowLength, status));
        prepared->narrowItems = fb::itemsOf(prepared->narrowOutput.get());
    }

    return *statements_.emplace(sql, std::move(prepared)).first->second;
}

// Writes the values into the entry's input buffer and returns the description they were written
// by. The two belong together: the caller must pass both to the execution before the next bind,
// which may overwrite the buffer and replace the description. The entry keeps ownership of the
// description.
IMessageMetadata* StatementCache::bind(Prepared& prepared, const std::vector<Value>& params,
                                       ITransaction* transaction) {
    // Checked first because the loops below index both lists by the same position.
    if (params.size() != prepared.inputItems.size()) {
        throw Error("The statement takes " + std::to_string(prepared.inputItems.size()) +
                    " parameters, " + std::to_string(params.size()) + " given");
    }
    const fb::BlobContext blobs{attachment_, transaction};

    bool allFit = true;
    for (std::size_t i = 0; i < params.size() && allFit; ++i) {
        allFit = fb::fits(params[i], prepared.inputItems[i]);
    }
    // The usual case: the values go in as the server described the parameters, and no new
    // description is built.
    if (allFit) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            fb::encode(prepared.inputBuffer.data(), prepared.inputItems[i], params[i], blobs);
        }
        return prepared.input.get();
    }

    std::vector<fb::Item> shape(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        // Only the values that do not fit take their own type; the rest keep the type that the
        // server described.
        shape[i] = fb::fits(params[i], prepared.inputItems[i]) ? prepared.inputItems[i]
                                                               : fb::naturalItem(params[i]);
    }
    fb::Status status;
    // Building a description is skipped while the shape stays the same. A text longer than the
    // last one may change the length in its item, and then the description is built again.
    if (!prepared.customInput || !sameShape(shape, prepared.customShape)) {
        fb::Ref<Firebird::IMetadataBuilder> builder(prepared.input->getBuilder(&status));
        for (unsigned i = 0; i < shape.size(); ++i) {
            // The builder was copied from the statement's input, so a parameter that fits is
            // already described correctly.
            if (fb::fits(params[i], prepared.inputItems[i])) {
                continue;
            }
            builder->setType(&status, i, shape[i].type | 1);
            builder->setSubType(&status, i, shape[i].subType);
            builder->setLength(&status, i, shape[i].length);
            builder->setScale(&status, i, shape[i].scale);
            builder->setCharSet(&status, i, shape[i].charSet);
        }
        prepared.customInput.reset(builder->getMetadata(&status));
        prepared.customItems = fb::itemsOf(prepared.customInput.get());
        prepared.customShape = std::move(shape);
    }
    std::vector<unsigned char>& buffer = prepared.inputBuffer;
    // The buffer only grows, so it still has room for the statement's own input when later values
    // fit again.
    buffer.resize(
        std::max<std::size_t>(buffer.size(), prepared.customInput->getMessageLength(&status)));
    for (std::size_t i = 0; i < params.size(); ++i) {
        // The items come from the finished description, not from the shape, because a changed type
        // or length moves the places of the values in the message.
        fb::encode(buffer.data(), prepared.customItems[i], params[i], blobs);
    }
    return prepared.customInput.get();
}

// Appends the rows to `result` as they arrive, so a failure part way leaves the earlier ones
// there; fetch clears them before it tries another shape. `items` must be the items of `output`,
// or the values would be read from the wrong places.
void StatementCache::fetchRows(Prepared& prepared, IMessageMetadata* input,
                               IMessageMetadata* output, const std::vector<fb::Item>& items,
                               ITransaction* transaction, ResultSet& result) {
    fb::Status status;
    std::vector<unsigned char>& buffer = prepared.outputBuffer;
    buffer.resize(std::max<std::size_t>(buffer.size(), output->getMessageLength(&status)));
    const fb::BlobContext blobs{attachment_, transaction};

    fb::Ref<Firebird::IResultSet> cursor(prepared.statement->openCursor(
        &status, transaction, input, prepared.inputBuffer.data(), output, 0));
    // One buffer serves all rows, so each row is decoded into values of its own before the next
    // fetch overwrites it.
    while (cursor->fetchNext(&status, buffer.data()) == Firebird::IStatus::RESULT_OK) {
        std::vector<Value> row;
        row.reserve(items.size());
        for (const fb::Item& item : items) {
            row.push_back(fb::decode(buffer.data(), item, blobs));
        }
        result.rows.push_back(std::move(row));
    }
    cursor->close(&status);
    // As with free(), a successful close() has already given up the cursor's interface.
    cursor.release();
}

std::vector<Column> StatementCache::columns(ITransaction* transaction, const std::string& sql) {
    // These are the columns as the server describes them: a text BLOB is still reported as a BLOB,
    // even though fetch may read it as a VARCHAR.
    return prepare(sql, transaction).columns;
}

ResultSet StatementCache::fetch(ITransaction* transaction, const std::string& sql,
                                const std::vector<Value>& params, const CallWatch& watch) {
    Prepared& prepared = prepare(sql, transaction);
    // Binding once is enough for all the tries: they change only the output, and the input buffer
    // stays untouched between them.
    IMessageMetadata* input = bind(prepared, params, transaction);
    ResultSet result;
    result.columns = prepared.columns;
    // Each way of reading is tried in turn until the texts fit: short
    // texts, texts as long as a VARCHAR can be, BLOBs one by one.
    const auto tryFetch = [&](IMessageMetadata* output, const std::vector<fb::Item>& items) {
        try {
            fetchRows(prepared, input, output, items, transaction, result);
            return true;
        } catch (const Firebird::FbException& e) {
            // A cancelled read, or one on an attachment gone, is not read
            // again another way.
            if (endsAttachment(fb::toError(e.getStatus())) || watch.cause()) {
                throw;
            }
            // Drops the rows read before the failure, which the next try would otherwise deliver
            // twice.
            result.rows.clear();
            return false;
        }
    };
    if (prepared.narrowOutput && !prepared.narrowFailed) {
        if (tryFetch(prepared.narrowOutput.get(), prepared.narrowItems) &&
            allNarrowTextsWhole(prepared, result)) {
            return result;
        }
        // Remembered for the statement, so later fetches do not pay for a read likely to be thrown
        // away. With one-byte characters, a BLOB of 3000 bytes ends up here and is then read
        // inline; one of 40000 exceeds the 32765 bytes of that shape too and is read as a BLOB.
        prepared.narrowFailed = true;
        result.rows.clear();
    }
    if (prepared.inlineOutput && tryFetch(prepared.inlineOutput.get(), prepared.inlineItems)) {
        return result;
    }
    // The last resort reads the output as described. It is not wrapped in tryFetch, so a failure
    // here reaches the caller.
    fetchRows(prepared, input, prepared.output.get(), prepared.outputItems, transaction, result);
    return result;
}

std::int64_t StatementCache::execute(ITransaction* transaction, const std::string& sql,
                                     const std::vector<Value>& params, bool countRows) {
    Prepared& prepared = prepare(sql, transaction);
    IMessageMetadata* input = bind(prepared, params, transaction);
    fb::Status status;
    // A statement that returns values, such as one with RETURNING, needs somewhere to put them,
    // even though they are not decoded here.
    const bool hasOutput = !prepared.outputItems.empty();
    prepared.statement->execute(&status, transaction, input, prepared.inputBuffer.data(),
                                hasOutput ? prepared.output.get() : nullptr,
                                hasOutput ? prepared.outputBuffer.data() : nullptr);
    return countRows ? static_cast<std::int64_t>(prepared.statement->getAffectedRecords(&status))
                     : std::int64_t{0};
}

std::vector<Value> StatementCache::call(ITransaction* transaction, const std::string& sql,
                                        const std::vector<Value>& params, unsigned integers) {
    // The order of the tests matters, as the last one also records the text. The first call
    // inserts it and runs from the text; the second finds it there and prepares; later ones find
    // it prepared. It is recorded before it runs, so a first run that fails is prepared the next
    // time as well.
    if (integers > 0 && !statements_.count(sql) && ranFromText_.insert(sql).second) {
        return callFromText(transaction, sql, params, integers);
    }
    Prepared& prepared = prepare(sql, transaction);
    IMessageMetadata* input = bind(prepared, params, transaction);
    fb::Status status;
    prepared.statement->execute(&status, transaction, input, prepared.inputBuffer.data(),
                                prepared.output.get(), prepared.outputBuffer.data());
    const fb::BlobContext blobs{attachment_, transaction};
    std::vector<Value> row;
    row.reserve(prepared.outputItems.size());
    for (const fb::Item& item : prepared.outputItems) {
        row.push_back(fb::decode(prepared.outputBuffer.data(), item, blobs));
    }
    return row;
}

// Runs the text without leaving a prepared entry; the descriptions and buffers last for this call
// alone. `integers` must be the number of columns in the row, since no description from the server
// is there to correct it.
std::vector<Value> StatementCache::callFromText(ITransaction* transaction, const std::string& sql,
                                                const std::vector<Value>& params,
                                                unsigned integers) {
    fb::Status status;
    fb::Ref<IMessageMetadata> input(describedInput(params, status));
    const std::vector<fb::Item> inputItems = fb::itemsOf(input.get());
    std::vector<unsigned char> inputBuffer(input->getMessageLength(&status));
    const fb::BlobContext blobs{attachment_, transaction};
    // The description was made from these same values, so the counts agree and each text has room
    // for its full length.
    for (std::size_t i = 0; i < params.size(); ++i) {
        fb::encode(inputBuffer.data(), inputItems[i], params[i], blobs);
    }
    fb::Ref<IMessageMetadata> output(integerOutput(integers, status));
    const std::vector<fb::Item> outputItems = fb::itemsOf(output.get());
    std::vector<unsigned char> outputBuffer(output->getMessageLength(&status));
    attachment_->execute(&status, transaction, static_cast<unsigned>(sql.size()), sql.c_str(),
                         dialect_, input.get(), inputBuffer.data(), output.get(),
                         outputBuffer.data());
    std::vector<Value> row;
    row.reserve(outputItems.size());
    for (const fb::Item& item : outputItems) {
        row.push_back(fb::decode(outputBuffer.data(), item, blobs));
    }
    return row;
}

} // namespace db
