/*
 * Runs a transaction from start to commit or rollback, with transaction_ being set as the sign
 * that it is active. The explicit calls check that first and report failure by throwing, while
 * destruction and move assignment share a rollback that swallows Firebird's errors.
 */
#include "db/Transaction.h"

#include "db/Attachment.h"
#include "db/Error.h"

namespace db {

Transaction::Transaction(Attachment& attachment, const std::vector<unsigned char>& parameters)
    : attachment_(&attachment) {
    attachment.guarded([&] {
        fb::Status status;
        transaction_.reset(attachment.get()->startTransaction(
            &status, static_cast<unsigned>(parameters.size()), parameters.data()));
    });
}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        // Must come before attachment_ changes, as the old transaction is rolled back through its
        // own attachment.
        rollbackQuietly();
        attachment_ = other.attachment_;
        transaction_ = std::move(other.transaction_);
    }
    return *this;
}

Transaction::~Transaction() {
    rollbackQuietly();
}

void Transaction::requireActive() const {
    if (!transaction_) {
        throw Error("No transaction is active");
    }
}

void Transaction::commit() {
    requireActive();
    attachment_->guarded([&] {
        fb::Status status;
        transaction_->commit(&status);
        // Skipped when commit throws, which is what keeps a refused transaction active.
        transaction_.release();
    });
}

void Transaction::commitRetaining() {
    requireActive();
    attachment_->guarded([&] {
        fb::Status status;
        transaction_->commitRetaining(&status);
    });
}

void Transaction::rollback() {
    requireActive();
    attachment_->guarded(
        [&] {
            fb::Status status;
            transaction_->rollback(&status);
            transaction_.release();
        },
        CallWatch::Scope::Purpose::CleanUp);
}

void Transaction::rollbackQuietly() noexcept {
    // Also protects a default-constructed object, whose attachment_ is null.
    if (!transaction_) {
        return;
    }
    try {
        const CallWatch::Scope call(attachment_->watch(), CallWatch::Scope::Purpose::CleanUp);
        fb::Status status;
        transaction_->rollback(&status);
        transaction_.release();
    } catch (const Firebird::FbException&) {
        // Lost with the attachment, or refused: the server rolls it back.
    }
    // After a failed rollback the handle is still held and is dropped here.
    transaction_.reset();
}

} // namespace db
