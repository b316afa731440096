#include "db/Attachment.h"

namespace db {

Attachment::Attachment(Firebird::IAttachment* attachment, CallWatch& watch)
    : attachment_(attachment), watch_(watch) {}

Attachment::~Attachment() {
    try {
        fb::Status status;
        attachment_->detach(&status);
        attachment_.release();
    } catch (const Firebird::FbException&) {
        // A lost connection cannot be detached; the reference is dropped.
    }
}

void Attachment::noteFailure(const Firebird::IStatus* status) {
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

} // namespace db
