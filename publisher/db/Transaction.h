#pragma once

#include "db/Firebird.h"

#include <vector>

namespace db {

class Attachment;
class Session;

// One transaction on a session's attachment, handed out by the session:
// rolled back when it goes unless it was committed or rolled back before.
// Its calls pass the attachment's guard, as every other call does.
class Transaction {
public:
    // No transaction.
    Transaction() = default;
    Transaction(Transaction&& other) noexcept = default;
    // Rolls back the transaction held before taking the other one.
    Transaction& operator=(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // Rolls back, ignoring failures: nothing of an uncommitted transaction
    // stays, whether or not the server still answers.
    ~Transaction();

    bool active() const { return static_cast<bool>(transaction_); }
    Firebird::ITransaction* get() const { return transaction_.get(); }

    // Throws db::Error; a refused commit or rollback leaves the transaction
    // active. Committing "retaining" keeps it going, with what it reserved.
    void commit();
    void commitRetaining();
    void rollback();

private:
    friend class Session;
    // Starts a transaction with the parameter block `parameters`.
    Transaction(Attachment& attachment, const std::vector<unsigned char>& parameters);

    void requireActive() const;
    void rollbackQuietly() noexcept;

    Attachment* attachment_ = nullptr;
    fb::Ref<Firebird::ITransaction> transaction_;
};

} // namespace db
