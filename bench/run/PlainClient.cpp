/*
 * Wraps Firebird's object interface in owning classes and turns the library's errors into
 * std::runtime_error. An Attachment opens or creates a database, a Transaction starts on it, and a
 * Statement prepared on it exchanges parameters and rows through raw message buffers, at offsets
 * read from the metadata. Parameters are set first, then the statement is executed or opened, and
 * columns are read after a successful fetch. Statements and transactions must end before their
 * attachment does. Destructors swallow library errors and release the interface instead.
 */
#include "PlainClient.h"

#include "db/Firebird.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace plain {

namespace {

Firebird::IMaster* master() {
    return Firebird::fb_get_master_interface();
}

// Runs f with a status that throws; the library's exception becomes a
// std::runtime_error with its text.
template <class F> decltype(auto) call(F&& f) {
    // Each call has a status object of its own, so an error from one call cannot show up in the
    // next.
    Firebird::IStatus* raw = master()->getStatus();
    Firebird::ThrowStatusWrapper status(raw);
    try {
        // A void result cannot be kept in a variable, so that case has its own branch. In the
        // other, the result is held while the status is disposed.
        if constexpr (std::is_void_v<decltype(f(&status))>) {
            f(&status);
            raw->dispose();
        } else {
            decltype(auto) result = f(&status);
            raw->dispose();
            return result;
        }
    } catch (const Firebird::FbException& failure) {
        // runtime_error copies the text, so it outlives this buffer and the status.
        char text[1024];
        master()->getUtilInterface()->formatStatus(text, sizeof text, failure.getStatus());
        raw->dispose();
        throw std::runtime_error(text);
    }
}

db::fb::UniqueXpb credentials(Firebird::ThrowStatusWrapper* status, const std::string& user,
                              const std::string& password) {
    db::fb::UniqueXpb dpb(master()->getUtilInterface()->getXpbBuilder(
        status, Firebird::IXpbBuilder::DPB, nullptr, 0));
    dpb->insertString(status, isc_dpb_user_name, user.c_str());
    // An empty password is left out rather than sent as an empty string.
    if (!password.empty()) {
        dpb->insertString(status, isc_dpb_password, password.c_str());
    }
    // The same dialect 3 is passed when statements are executed and prepared.
    dpb->insertInt(status, isc_dpb_sql_dialect, 3);
    return dpb;
}

// Reads up to `count` decimal digits and stops early at the end of the text. For "20240101000000",
// from 4 and count 2 give "01", which is 1. Characters are not checked, so the caller must pass
// digits.
int digits(std::string_view text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count && i < text.size(); ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

Attachment::Attachment(const std::string& database, const std::string& user,
                       const std::string& password, Open open) {
    attachment_ = call([&](Firebird::ThrowStatusWrapper* status) {
        const db::fb::UniqueXpb dpb = credentials(status, user, password);
        Firebird::IProvider* provider = master()->getDispatcher();
        Firebird::IAttachment* result = nullptr;
        try {
            // Page size and character set are fixed at creation, so only this branch adds them to
            // the parameters.
            if (open == Open::Create) {
                dpb->insertInt(status, isc_dpb_page_size, 8192);
                dpb->insertString(status, isc_dpb_set_db_charset, "NONE");
                result = provider->createDatabase(
                    status, database.c_str(), dpb->getBufferLength(status), dpb->getBuffer(status));
            } else {
                result = provider->attachDatabase(
                    status, database.c_str(), dpb->getBufferLength(status), dpb->getBuffer(status));
            }
        } catch (...) {
            // The provider reference is given back on failure as well; rethrowing lets call()
            // translate the error.
            provider->release();
            throw;
        }
        provider->release();
        return result;
    });
}

Attachment::~Attachment() {
    // Null after drop(), when nothing is left to detach.
    if (attachment_ == nullptr) {
        return;
    }
    try {
        // A successful detach also gives up the interface, so release() is needed only when it
        // throws.
        call([&](Firebird::ThrowStatusWrapper* status) { attachment_->detach(status); });
    } catch (const std::exception&) {
        attachment_->release();
    }
}

void Attachment::drop() {
    call([&](Firebird::ThrowStatusWrapper* status) { attachment_->dropDatabase(status); });
    // Reached only if the drop succeeded, which used up the interface. After a failure the pointer
    // stays and the destructor detaches.
    attachment_ = nullptr;
}

void Attachment::executeImmediate(const std::string& sql) {
    // If the statement throws, this transaction's destructor rolls it back.
    Transaction transaction(*this, false);
    call([&](Firebird::ThrowStatusWrapper* status) {
        attachment_->execute(status, transaction.get(), 0, sql.c_str(), 3, nullptr, nullptr,
                             nullptr, nullptr);
    });
    transaction.commit();
}

Transaction::Transaction(Attachment& attachment, bool readOnly) {
    // Read committed with record versions reads the last committed version of a row instead of
    // waiting for a writer. With wait, a conflicting update waits for the other transaction rather
    // than failing at once.
    const unsigned char tpb[] = {
        isc_tpb_version3, static_cast<unsigned char>(readOnly ? isc_tpb_read : isc_tpb_write),
        isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};
    transaction_ = call([&](Firebird::ThrowStatusWrapper* status) {
        return attachment.get()->startTransaction(status, sizeof tpb, tpb);
    });
}

Transaction::~Transaction() {
    // Still set unless commit() succeeded, so leaving a scope early undoes the work.
    if (transaction_ != nullptr) {
        try {
            call([&](Firebird::ThrowStatusWrapper* status) { transaction_->rollback(status); });
        } catch (const std::exception&) {
            transaction_->release();
        }
    }
}

void Transaction::commit() {
    call([&](Firebird::ThrowStatusWrapper* status) { transaction_->commit(status); });
    transaction_ = nullptr;
}

std::vector<Statement::Field> Statement::layout(Firebird::IMessageMetadata* metadata) {
    return call([&](Firebird::ThrowStatusWrapper* status) {
        std::vector<Field> fields(metadata->getCount(status));
        for (unsigned i = 0; i < fields.size(); ++i) {
            // The lowest bit of a type code only marks a nullable column. Clearing it lets 448 and
            // 449 both compare equal to SQL_VARYING.
            fields[i] = {metadata->getType(status, i) & ~1u, metadata->getOffset(status, i),
                         metadata->getNullOffset(status, i), metadata->getLength(status, i)};
        }
        return fields;
    });
}

Statement::Statement(Attachment& attachment, const std::string& sql) {
    // Prepared in a transaction of its own: a prepared statement outlives it.
    Transaction transaction(attachment, true);
    call([&](Firebird::ThrowStatusWrapper* status) {
        statement_ = attachment.get()->prepare(status, transaction.get(), 0, sql.c_str(), 3,
                                               Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        input_ = statement_->getInputMetadata(status);
        output_ = statement_->getOutputMetadata(status);
        // The zero fill also clears the null flags, so a parameter that was never set goes out as
        // a zero value, not as null.
        inBuffer_.assign(input_->getMessageLength(status), 0);
        outBuffer_.assign(output_->getMessageLength(status), 0);
    });
    transaction.commit();
    in_ = layout(input_);
    out_ = layout(output_);
}

Statement::~Statement() {
    // The cursor belongs to the statement, so it is closed before the statement is freed.
    close();
    input_->release();
    output_->release();
    try {
        call([&](Firebird::ThrowStatusWrapper* status) { statement_->free(status); });
    } catch (const std::exception&) {
        statement_->release();
    }
}

// Indexes count from 0, and at() throws for one out of range. The parameter must be a 32-bit
// integer, as its type is not checked. memcpy avoids relying on the buffer's alignment.
void Statement::setInteger(unsigned index, std::int32_t value) {
    const Field& field = in_.at(index);
    std::memset(&inBuffer_[field.nullOffset], 0, sizeof(short));
    std::memcpy(&inBuffer_[field.offset], &value, sizeof value);
}

void Statement::setText(unsigned index, std::string_view value) {
    const Field& field = in_.at(index);
    // Refuses text longer than the declared length, which would run over the fields after it.
    if (field.type != SQL_VARYING || value.size() > field.length) {
        throw std::runtime_error("parameter " + std::to_string(index) + " takes no such text");
    }
    std::memset(&inBuffer_[field.nullOffset], 0, sizeof(short));
    const auto length = static_cast<unsigned short>(value.size());
    // A VARCHAR is a two-byte length followed by its bytes: "abc" stores 3, then three bytes at
    // offset + 2. Leftovers of a longer earlier value are ignored.
    std::memcpy(&inBuffer_[field.offset], &length, sizeof length);
    std::memcpy(&inBuffer_[field.offset + sizeof length], value.data(), value.size());
}

// Takes the stamp as year, month, day, hours, minutes and seconds without separators:
// "20240101123000" becomes 2024-01-01 12:30:00, with a zero fraction.
void Statement::setStamp(unsigned index, std::string_view stamp) {
    Firebird::IUtil* util = master()->getUtilInterface();
    ISC_TIMESTAMP value;
    value.timestamp_date =
        util->encodeDate(digits(stamp, 0, 4), digits(stamp, 4, 2), digits(stamp, 6, 2));
    value.timestamp_time =
        util->encodeTime(digits(stamp, 8, 2), digits(stamp, 10, 2), digits(stamp, 12, 2), 0);
    setStamp(index, value);
}

void Statement::setStamp(unsigned index, const ISC_TIMESTAMP& value) {
    const Field& field = in_.at(index);
    std::memset(&inBuffer_[field.nullOffset], 0, sizeof(short));
    std::memcpy(&inBuffer_[field.offset], &value, sizeof value);
}

void Statement::execute(Transaction& transaction) {
    call([&](Firebird::ThrowStatusWrapper* status) {
        statement_->execute(status, transaction.get(), input_, inBuffer_.data(), nullptr, nullptr);
    });
}

// The count is asked for right after executing, while it still refers to this execution.
std::uint64_t Statement::executeCounted(Transaction& transaction) {
    execute(transaction);
    return call([&](Firebird::ThrowStatusWrapper* status) {
        return statement_->getAffectedRecords(status);
    });
}

void Statement::open(Transaction& transaction) {
    // Lets the same statement be opened again with new parameters.
    close();
    cursor_ = call([&](Firebird::ThrowStatusWrapper* status) {
        return statement_->openCursor(status, transaction.get(), input_, inBuffer_.data(), output_,
                                      0);
    });
}

// Returns false at the end of the rows, while errors throw. Each row overwrites the last one in
// the buffer. open() must come first.
bool Statement::fetch() {
    return call([&](Firebird::ThrowStatusWrapper* status) {
        return cursor_->fetchNext(status, outBuffer_.data()) == Firebird::IStatus::RESULT_OK;
    });
}

// Does nothing without an open cursor, so open() and the destructor can call it unconditionally.
void Statement::close() {
    if (cursor_ != nullptr) {
        try {
            call([&](Firebird::ThrowStatusWrapper* status) { cursor_->close(status); });
        } catch (const std::exception&) {
            cursor_->release();
        }
        cursor_ = nullptr;
    }
}

// The other readers do not look at this flag, so ask here first for a column that may be null.
bool Statement::isNull(unsigned index) const {
    short flag;
    std::memcpy(&flag, &outBuffer_[out_.at(index).nullOffset], sizeof flag);
    return flag != 0;
}

std::int32_t Statement::integer(unsigned index) const {
    std::int32_t value;
    std::memcpy(&value, &outBuffer_[out_.at(index).offset], sizeof value);
    return value;
}

// The view points into the row buffer: copy the text if it must outlast the next fetch.
std::string_view Statement::text(unsigned index) const {
    const Field& field = out_.at(index);
    unsigned short length;
    std::memcpy(&length, &outBuffer_[field.offset], sizeof length);
    return {reinterpret_cast<const char*>(&outBuffer_[field.offset + sizeof length]), length};
}

ISC_TIMESTAMP Statement::timestamp(unsigned index) const {
    ISC_TIMESTAMP value;
    std::memcpy(&value, &outBuffer_[out_.at(index).offset], sizeof value);
    return value;
}

// Turns a timestamp back into the 14-digit form that setStamp reads, zero-padded, and drops
// fractions of a second.
std::string formatStamp(const ISC_TIMESTAMP& value) {
    Firebird::IUtil* util = master()->getUtilInterface();
    unsigned year, month, day, hours, minutes, seconds, fractions;
    util->decodeDate(value.timestamp_date, &year, &month, &day);
    util->decodeTime(value.timestamp_time, &hours, &minutes, &seconds, &fractions);
    char text[32];
    std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", year, month, day, hours, minutes,
                  seconds);
    return text;
}

} // namespace plain
