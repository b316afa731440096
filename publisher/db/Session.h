#pragma once

// The live side of a Connection: attachment, explicit transaction, short
// transactions, and the statements prepared on the attachment.

#include "db/CallWatch.h"
#include "db/Column.h"
#include "db/Firebird.h"
#include "db/Message.h"
#include "db/ResultSet.h"
#include "db/TableFacts.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace db {

class ConnectionParams;

// A statement prepared once and kept for reuse, with its message buffers.
struct Prepared {
    fb::Ref<Firebird::IStatement> statement;
    unsigned type = 0;
    fb::Ref<Firebird::IMessageMetadata> input;
    std::vector<fb::Item> inputItems;
    fb::Ref<Firebird::IMessageMetadata> output;
    std::vector<fb::Item> outputItems;
    // The output with text BLOBs described as long VARCHARs, so that the
    // server delivers them inside the row; empty when there are none.
    fb::Ref<Firebird::IMessageMetadata> inlineOutput;
    std::vector<fb::Item> inlineItems;
    // The output with long texts described as short VARCHARs: the client
    // library asks for rows in batches sized by the described row, so short
    // rows come in far fewer round trips. Empty when no text is long; given
    // up for the statement once a text did not fit.
    fb::Ref<Firebird::IMessageMetadata> narrowOutput;
    std::vector<fb::Item> narrowItems;
    std::vector<std::size_t> narrowed;
    bool narrowFailed = false;
    std::vector<Column> columns;
    std::vector<unsigned char> inputBuffer;
    std::vector<unsigned char> outputBuffer;
    // Input described anew for values that do not fit the described types;
    // reused while the next values need the same description.
    std::vector<fb::Item> customShape;
    fb::Ref<Firebird::IMessageMetadata> customInput;
    std::vector<fb::Item> customItems;
};

class Session {
public:
    // `watch` hears of the attachment and of every call made on it.
    Session(const std::string& database, const ConnectionParams& params, CallWatch& watch);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Rolls back, frees the statements and detaches, ignoring failures.
    ~Session();

    Firebird::IAttachment* attachment() const { return attachment_.get(); }
    Firebird::ITransaction* transaction() const { return transaction_.get(); }
    int activeTransactions() const { return active_; }

    // Starts the explicit transaction, reserving `protectedWrite` for it.
    void start(bool write = true, const std::vector<std::string>& protectedWrite = {});
    void commit();
    void rollback();

    Prepared& prepare(const std::string& sql, Firebird::ITransaction* transaction);
    std::size_t preparedCount() const { return statements_.size(); }
    std::uint64_t statementsRun() const { return statementsRun_; }

    // Runs f(transaction) in the explicit transaction when one is active,
    // otherwise in a short transaction of its own, committed when f returns
    // and rolled back when it throws.
    template <class F> decltype(auto) inTransaction(bool write, F&& f) {
        if (transaction_) {
            return f(transaction_.get());
        }
        ShortTransaction shortTransaction(*this, write);
        try {
            if constexpr (std::is_void_v<decltype(f(shortTransaction.get()))>) {
                f(shortTransaction.get());
                shortTransaction.commit();
            } else {
                decltype(auto) result = f(shortTransaction.get());
                shortTransaction.commit();
                return result;
            }
        } catch (const Firebird::FbException& e) {
            // Before the short transaction's rollback, which must not wait
            // on a connection that is gone.
            noteFailure(e.getStatus());
            throw;
        }
    }

    // Every row of a query, in the explicit transaction or a short read one.
    ResultSet fetch(const std::string& sql, const std::vector<Value>& params);
    // Executes a statement in the explicit transaction, or in a short one
    // committed on success; returns the number of rows it affected, or 0
    // without asking when `countRows` is false (a round trip over a network).
    std::int64_t execute(const std::string& sql, const std::vector<Value>& params,
                         bool countRows = true);
    // Executes a statement that returns one row of values (an EXECUTE BLOCK
    // without SUSPEND), the execution and the row in one round trip.
    std::vector<Value> call(const std::string& sql, const std::vector<Value>& params);

    // The columns of the tables written on this attachment.
    TableFacts& tableFacts() { return tables_; }

private:
    class ShortTransaction {
    public:
        ShortTransaction(Session& session, bool write);
        ~ShortTransaction();
        Firebird::ITransaction* get() const { return transaction_.get(); }
        void commit();

    private:
        fb::Ref<Firebird::ITransaction> transaction_;
    };

    // Runs f, turning the library's exceptions into db::Error and noting a
    // lost attachment; fails at once when it is already lost, or when the
    // watch ended the work (a clean-up is still made).
    template <class F>
    decltype(auto) guarded(F&& f,
                           CallWatch::Scope::Purpose purpose = CallWatch::Scope::Purpose::Work) {
        if (lost_) {
            throw *lost_;
        }
        const CallWatch::Scope call(watch_, purpose);
        try {
            return std::forward<F>(f)();
        } catch (const Firebird::FbException& e) {
            noteFailure(e.getStatus());
            throw fb::toError(e.getStatus());
        }
    }
    // Closes this side of the connection when the failure says the attachment
    // is gone; true then.
    bool noteFailure(const Firebird::IStatus* status);

    std::vector<unsigned char>
    transactionParameters(bool write, const std::vector<std::string>& protectedWrite = {}) const;
    Firebird::IMessageMetadata* bind(Prepared& prepared, const std::vector<Value>& params,
                                     Firebird::ITransaction* transaction);
    void fetchRows(Prepared& prepared, Firebird::IMessageMetadata* input,
                   Firebird::IMessageMetadata* output, const std::vector<fb::Item>& items,
                   Firebird::ITransaction* transaction, ResultSet& result);

    fb::Ref<Firebird::IAttachment> attachment_;
    fb::Ref<Firebird::ITransaction> transaction_;
    int active_ = 0;
    std::uint64_t statementsRun_ = 0;
    unsigned dialect_ = 3;
    bool commitRetain_ = false;
    std::vector<unsigned char> isolation_;
    bool wait_ = true;
    // Seconds a lock conflict is waited for; 0 waits until the other ends.
    int lockTimeout_ = 0;
    CallWatch& watch_;
    std::unordered_map<std::string, std::unique_ptr<Prepared>> statements_;
    TableFacts tables_{*this};
    // Set once the server ended the attachment (an administrator's shutdown,
    // the database shut down) or the connection broke. This side of the
    // connection is closed then: a server may keep such a connection open
    // without ever answering, and a later call would wait forever. Every
    // call from then on fails at once with the reason of the loss.
    std::optional<Error> lost_;
};

} // namespace db
