#include "db/Session.h"

#include "db/ConnectionParams.h"
#include "text/Number.h"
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

using Firebird::ITransaction;

namespace {

// Stops the build if the constant kept on this side ever differs from the library's code.
static_assert(kLockTimeoutCode == isc_lock_timeout);

// The attachment's coercion rules (isc_dpb_set_bind), which the 3.0 headers lack.
constexpr unsigned char kDpbSetBind = 93;
constexpr const char* kFirebird4TypesAsText =
    "INT128 TO VARCHAR; DECFLOAT TO VARCHAR; TIME ZONE TO VARCHAR";

// Nine digits at most, as the settings have always taken.
constexpr int kLargestSeconds = 999'999'999;

// A setting in whole seconds; 0 when empty, not a number or not positive.
int secondsSetting(const ConnectionParams& params, std::string_view name) {
    return text::numberInRange(text::trim(params.get(name)), 0, kLargestSeconds).value_or(0);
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
    attachment_.emplace(attachWatched(database, dpb, watch_), watch_);
    watch_.attached(attachment_->get());
    statements_.emplace(attachment_->get(), dialect_);
}

Session::~Session() {
    watch_.detached();
    statements_.reset();
    explicit_ = Transaction();
    attachment_.reset();
}

std::vector<unsigned char>
Session::transactionParameters(bool write, const std::vector<std::string>& protectedWrite) const {
    std::vector<unsigned char> tpb;
    tpb.reserve(8);
    // The version has to be the first byte of a transaction parameter block.
    tpb.push_back(isc_tpb_version3);
    tpb.push_back(write ? isc_tpb_write : isc_tpb_read);
    for (const unsigned char tag : isolation_) {
        tpb.push_back(tag);
    }
    tpb.push_back(wait_ ? isc_tpb_wait : isc_tpb_nowait);
    // A timeout has a meaning only for a transaction that waits, so it is ignored with WaitOnLocks
    // off.
    if (wait_ && lockTimeout_ > 0) {
        tpb.push_back(isc_tpb_lock_timeout);
        tpb.push_back(4);
        // The value follows its length of 4, lowest byte first: 300 seconds become 44, 1, 0, 0,
        // since 1 * 256 + 44 = 300.
        for (int shift = 0; shift < 32; shift += 8) {
            tpb.push_back(static_cast<unsigned char>(lockTimeout_ >> shift));
        }
    }
    for (const std::string& table : protectedWrite) {
        // The length of the name is sent in a single byte, hence the limit of 255.
        if (table.empty() || table.size() > 255) {
            throw Error("Cannot reserve the table \"" + table + "\"");
        }
        // Each reservation is the lock kind, the counted name and then the sharing mode; protected
        // keeps other transactions from writing to the table meanwhile.
        tpb.push_back(isc_tpb_lock_write);
        tpb.push_back(static_cast<unsigned char>(table.size()));
        tpb.insert(tpb.end(), table.begin(), table.end());
        tpb.push_back(isc_tpb_protected);
    }
    return tpb;
}

Transaction Session::begin(bool write, const std::vector<std::string>& protectedWrite) {
    return Transaction(*attachment_, transactionParameters(write, protectedWrite));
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

} // namespace db
