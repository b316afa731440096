#include "db/Session.h"

#include "db/ConnectionParams.h"
#include "text/TextRules.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace db {

using Firebird::IMessageMetadata;
using Firebird::ITransaction;

namespace {

// Longest text a VARCHAR can hold; text BLOBs up to this size come inline.
constexpr unsigned kInlineLength = 32765;
// Bytes of a long text that a first fetch asks for: a content line is almost
// always shorter, and a row of this size comes in batches of hundreds.
constexpr unsigned kNarrowLength = 1024;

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
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const fb::Item& x, const fb::Item& y) {
            return x.type == y.type && x.length == y.length && x.subType == y.subType &&
                   x.scale == y.scale && x.charSet == y.charSet;
        });
}

static_assert(kLockTimeoutCode == isc_lock_timeout);

// A longer text converted to a shorter VARCHAR loses trailing blanks without
// an error: a text that fills the short VARCHAR exactly may have lost some.
bool allNarrowTextsWhole(const Prepared& prepared, const ResultSet& result) {
    for (const auto& row : result.rows) {
        for (const std::size_t i : prepared.narrowed) {
            const Value& value = row[i];
            const Column& column = prepared.columns[i];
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
        column.charLength = item.length / bytesPerCharacter(item.charSet);
    }
    if (column.name.empty()) {
        column.name = column.field;
    }
    return column;
}

// The output described again with the columns at `indexes` as nullable
// VARCHARs of `length` bytes in the connection's character set.
IMessageMetadata* asVarchars(IMessageMetadata* output, const std::vector<std::size_t>& indexes,
                             unsigned length, fb::Status& status) {
    fb::Ref<Firebird::IMetadataBuilder> builder(output->getBuilder(&status));
    for (const std::size_t i : indexes) {
        const auto index = static_cast<unsigned>(i);
        builder->setType(&status, index, Column::Varying | 1);
        builder->setSubType(&status, index, 0);
        builder->setLength(&status, index, length);
    }
    return builder->getMetadata(&status);
}

// The attachment's coercion rules (isc_dpb_set_bind), which the 3.0 headers lack.
constexpr unsigned char kDpbSetBind = 93;
constexpr const char* kFirebird4TypesAsText =
    "INT128 TO VARCHAR; DECFLOAT TO VARCHAR; TIME ZONE TO VARCHAR";

// A setting in whole seconds; 0 when empty, not a number or not positive.
int secondsSetting(const ConnectionParams& params, std::string_view name) {
    const std::string value = text::trim(params.get(name));
    if (value.empty() || value.size() > 9 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::stoi(value);
}

// What attachmentLeftBehind() tells.
std::atomic<bool> leftBehind{false};

// An attachment being made on a thread of its own, and what became of it.
struct PendingAttachment {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // Set once nobody waits any more: the thread then detaches what it got.
    bool abandoned = false;
    Firebird::IAttachment* attachment = nullptr;
    std::optional<Error> failure;
};

void attachInto(const std::shared_ptr<PendingAttachment>& pending, const std::string& database,
                const std::vector<unsigned char>& dpb) {
    Firebird::IAttachment* attachment = nullptr;
    std::optional<Error> failure;
    try {
        fb::Status status;
        fb::Ref<Firebird::IProvider> provider(fb::master()->getDispatcher());
        attachment = provider->attachDatabase(&status, database.c_str(),
                                              static_cast<unsigned>(dpb.size()), dpb.data());
    } catch (const Firebird::FbException& e) {
        failure = fb::toError(e.getStatus());
    }
    std::unique_lock lock(pending->mutex);
    if (pending->abandoned) {
        lock.unlock();
        if (attachment) {
            try {
                fb::Status status;
                attachment->detach(&status);
            } catch (const Firebird::FbException&) {
                attachment->release();
            }
        }
        return;
    }
    pending->attachment = attachment;
    pending->failure = std::move(failure);
    pending->done = true;
    pending->finished.notify_all();
}

// Attaches as one call that the watch bounds like every other. While the
// handshake waits on a server that does not answer, there is no attachment
// whose call could be cancelled, so the attachment is made on a thread of
// its own, which is left to finish (or never) by itself once the watch has a
// cause: a time-out or a stop. The connection's thread ticks the watch
// meanwhile, so the bound holds even where nothing else ticks it.
Firebird::IAttachment* attachWatched(const std::string& database,
                                     const std::vector<unsigned char>& dpb, CallWatch& watch) {
    constexpr std::chrono::milliseconds kLook{50};
    const CallWatch::Scope call(watch);
    const auto pending = std::make_shared<PendingAttachment>();
    std::thread(attachInto, pending, database, dpb).detach();
    std::unique_lock lock(pending->mutex);
    while (!pending->finished.wait_for(lock, kLook, [&] { return pending->done; })) {
        lock.unlock();
        watch.tick();
        const auto cause = watch.cause();
        lock.lock();
        if (cause && !pending->done) {
            pending->abandoned = true;
            leftBehind = true;
            throw Error(watch.describe(*cause));
        }
    }
    if (pending->failure) {
        throw *pending->failure;
    }
    return pending->attachment;
}

} // namespace

bool attachmentLeftBehind() {
    return leftBehind;
}

Session::Session(const std::string& database, const ConnectionParams& params, CallWatch& watch)
    : watch_(watch) {
    const std::string dialect = text::trim(params.get("SQLDialect"));
    if (dialect == "1" || dialect == "2") {
        dialect_ = static_cast<unsigned>(dialect[0] - '0');
    }
    commitRetain_ = params.isTrue("CommitRetain");
    wait_ = !params.contains("WaitOnLocks") || params.isTrue("WaitOnLocks");
    lockTimeout_ = secondsSetting(params, "LockTimeout");
    const std::string isolation = params.get("Interbase TransIsolation");
    if (text::equalsIgnoringAsciiCase(isolation, "repeatableread")) {
        isolation_ = {isc_tpb_concurrency};
    } else if (text::equalsIgnoringAsciiCase(isolation, "dirtyread")) {
        isolation_ = {isc_tpb_read_committed, isc_tpb_no_rec_version};
    } else {
        isolation_ = {isc_tpb_read_committed, isc_tpb_rec_version};
    }

    const std::vector<unsigned char> dpb = fb::guarded([&] {
        fb::Status status;
        const fb::UniqueXpb builder = fb::newXpb(status, Firebird::IXpbBuilder::DPB);
        const auto addText = [&](unsigned char tag, const std::string& value) {
            if (!value.empty()) {
                builder->insertString(&status, tag, value.c_str());
            }
        };
        addText(isc_dpb_user_name, params.get("User_Name"));
        addText(isc_dpb_password, params.get("Password"));
        addText(isc_dpb_sql_role_name, params.get("RoleName"));
        addText(isc_dpb_lc_ctype, text::trim(params.get("ServerCharSet")));
        builder->insertInt(&status, isc_dpb_sql_dialect, static_cast<int>(dialect_));
        // Firebird 4's own types reach this 3.0 client as text; servers before
        // 4.0 ignore the tag.
        builder->insertString(&status, kDpbSetBind, kFirebird4TypesAsText);
        // The library's own bound on reaching the server; the watch bounds
        // the rest of the handshake.
        if (const int connectTimeout = secondsSetting(params, "ConnectTimeout")) {
            builder->insertInt(&status, isc_dpb_connect_timeout, connectTimeout);
        }
        const unsigned char* bytes = builder->getBuffer(&status);
        return std::vector<unsigned char>(bytes, bytes + builder->getBufferLength(&status));
    });
    attachment_.reset(attachWatched(database, dpb, watch_));
    watch_.attached(attachment_.get());
}

Session::~Session() {
    watch_.detached();
    fb::Status status;
    for (auto& [text, prepared] : statements_) {
        try {
            prepared->statement->free(&status);
            prepared->statement.release();
        } catch (const Firebird::FbException&) {
            // The attachment is going away; its statements go with it.
        }
    }
    statements_.clear();
    explicit_ = Transaction();
    try {
        attachment_->detach(&status);
        attachment_.release();
    } catch (const Firebird::FbException&) {
        // A lost connection cannot be detached; the reference is dropped.
    }
}

void Session::noteFailure(const Firebird::IStatus* status) {
    if (lost_) {
        return;
    }
    Error error = fb::toError(status);
    if (!endsAttachment(error)) {
        return;
    }
    lost_ = std::move(error);
    try {
        fb::Status abortStatus;
        attachment_->cancelOperation(&abortStatus, fb_cancel_abort);
    } catch (const Firebird::FbException&) {
        // Nothing more can be done with the connection either way.
    }
}

std::vector<unsigned char>
Session::transactionParameters(bool write, const std::vector<std::string>& protectedWrite) const {
    std::vector<unsigned char> tpb;
    tpb.reserve(8);
    tpb.push_back(isc_tpb_version3);
    tpb.push_back(write ? isc_tpb_write : isc_tpb_read);
    for (const unsigned char tag : isolation_) {
        tpb.push_back(tag);
    }
    tpb.push_back(wait_ ? isc_tpb_wait : isc_tpb_nowait);
    if (wait_ && lockTimeout_ > 0) {
        tpb.push_back(isc_tpb_lock_timeout);
        tpb.push_back(4);
        for (int shift = 0; shift < 32; shift += 8) {
            tpb.push_back(static_cast<unsigned char>(lockTimeout_ >> shift));
        }
    }
    for (const std::string& table : protectedWrite) {
        if (table.empty() || table.size() > 255) {
            throw Error("Cannot reserve the table \"" + table + "\"");
        }
        tpb.push_back(isc_tpb_lock_write);
        tpb.push_back(static_cast<unsigned char>(table.size()));
        tpb.insert(tpb.end(), table.begin(), table.end());
        tpb.push_back(isc_tpb_protected);
    }
    return tpb;
}

Transaction Session::begin(bool write, const std::vector<std::string>& protectedWrite) {
    return Transaction(*this, transactionParameters(write, protectedWrite));
}

void Session::start(bool write, const std::vector<std::string>& protectedWrite) {
    if (explicit_.active()) {
        throw Error("A transaction is already active");
    }
    explicit_ = begin(write, protectedWrite);
}

void Session::commit() {
    if (commitRetain_) {
        explicit_.commitRetaining();
    } else {
        explicit_.commit();
    }
}

void Session::rollback() {
    explicit_.rollback();
}

Prepared& Session::prepare(const std::string& sql, ITransaction* transaction) {
    if (const auto found = statements_.find(sql); found != statements_.end()) {
        return *found->second;
    }

    auto prepared = std::make_unique<Prepared>();
    fb::Status status;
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

IMessageMetadata* Session::bind(Prepared& prepared, const std::vector<Value>& params,
                                ITransaction* transaction) {
    if (params.size() != prepared.inputItems.size()) {
        throw Error("The statement takes " + std::to_string(prepared.inputItems.size()) +
                    " parameters, " + std::to_string(params.size()) + " given");
    }
    const fb::BlobContext blobs{attachment_.get(), transaction};

    bool allFit = true;
    for (std::size_t i = 0; i < params.size() && allFit; ++i) {
        allFit = fb::fits(params[i], prepared.inputItems[i]);
    }
    if (allFit) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            fb::encode(prepared.inputBuffer.data(), prepared.inputItems[i], params[i], blobs);
        }
        return prepared.input.get();
    }

    std::vector<fb::Item> shape(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        shape[i] = fb::fits(params[i], prepared.inputItems[i]) ? prepared.inputItems[i]
                                                               : fb::naturalItem(params[i]);
    }
    fb::Status status;
    if (!prepared.customInput || !sameShape(shape, prepared.customShape)) {
        fb::Ref<Firebird::IMetadataBuilder> builder(prepared.input->getBuilder(&status));
        for (unsigned i = 0; i < shape.size(); ++i) {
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
    buffer.resize(
        std::max<std::size_t>(buffer.size(), prepared.customInput->getMessageLength(&status)));
    for (std::size_t i = 0; i < params.size(); ++i) {
        fb::encode(buffer.data(), prepared.customItems[i], params[i], blobs);
    }
    return prepared.customInput.get();
}

void Session::fetchRows(Prepared& prepared, IMessageMetadata* input, IMessageMetadata* output,
                        const std::vector<fb::Item>& items, ITransaction* transaction,
                        ResultSet& result) {
    fb::Status status;
    std::vector<unsigned char>& buffer = prepared.outputBuffer;
    buffer.resize(std::max<std::size_t>(buffer.size(), output->getMessageLength(&status)));
    const fb::BlobContext blobs{attachment_.get(), transaction};

    fb::Ref<Firebird::IResultSet> cursor(prepared.statement->openCursor(
        &status, transaction, input, prepared.inputBuffer.data(), output, 0));
    while (cursor->fetchNext(&status, buffer.data()) == Firebird::IStatus::RESULT_OK) {
        std::vector<Value> row;
        row.reserve(items.size());
        for (const fb::Item& item : items) {
            row.push_back(fb::decode(buffer.data(), item, blobs));
        }
        result.rows.push_back(std::move(row));
    }
    cursor->close(&status);
    cursor.release();
}

ResultSet Session::fetch(const std::string& sql, const std::vector<Value>& params) {
    ++statementsRun_;
    return inTransaction(false, [&](ITransaction* transaction) {
        Prepared& prepared = prepare(sql, transaction);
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
                // A cancelled read, or one on an attachment gone, is not
                // read again another way.
                if (endsAttachment(fb::toError(e.getStatus())) || watch_.cause()) {
                    throw;
                }
                result.rows.clear();
                return false;
            }
        };
        if (prepared.narrowOutput && !prepared.narrowFailed) {
            if (tryFetch(prepared.narrowOutput.get(), prepared.narrowItems) &&
                allNarrowTextsWhole(prepared, result)) {
                return result;
            }
            prepared.narrowFailed = true;
            result.rows.clear();
        }
        if (prepared.inlineOutput && tryFetch(prepared.inlineOutput.get(), prepared.inlineItems)) {
            return result;
        }
        fetchRows(prepared, input, prepared.output.get(), prepared.outputItems, transaction,
                  result);
        return result;
    });
}

std::int64_t Session::execute(const std::string& sql, const std::vector<Value>& params,
                              bool countRows) {
    ++statementsRun_;
    return inTransaction(true, [&](ITransaction* transaction) {
        Prepared& prepared = prepare(sql, transaction);
        IMessageMetadata* input = bind(prepared, params, transaction);
        fb::Status status;
        const bool hasOutput = !prepared.outputItems.empty();
        prepared.statement->execute(&status, transaction, input, prepared.inputBuffer.data(),
                                    hasOutput ? prepared.output.get() : nullptr,
                                    hasOutput ? prepared.outputBuffer.data() : nullptr);
        return countRows
                   ? static_cast<std::int64_t>(prepared.statement->getAffectedRecords(&status))
                   : std::int64_t{0};
    });
}

std::vector<Value> Session::call(const std::string& sql, const std::vector<Value>& params) {
    return inTransaction(true, [&](ITransaction* transaction) {
        Prepared& prepared = prepare(sql, transaction);
        IMessageMetadata* input = bind(prepared, params, transaction);
        fb::Status status;
        prepared.statement->execute(&status, transaction, input, prepared.inputBuffer.data(),
                                    prepared.output.get(), prepared.outputBuffer.data());
        const fb::BlobContext blobs{attachment_.get(), transaction};
        std::vector<Value> row;
        row.reserve(prepared.outputItems.size());
        for (const fb::Item& item : prepared.outputItems) {
            row.push_back(fb::decode(prepared.outputBuffer.data(), item, blobs));
        }
        return row;
    });
}

} // namespace db
