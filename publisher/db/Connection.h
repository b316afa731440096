#pragma once

#include "db/CallWatch.h"
#include "db/ConnectionParams.h"
#include "db/Error.h"
#include "db/TableFacts.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace db {

class Session;

// One attachment to a database, with its named settings, the one transaction
// that the program starts and ends explicitly, the statements prepared on it
// (kept for reuse by their text until the attachment ends) and what it
// learnt of the tables' columns.
class Connection {
public:
    Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    ConnectionParams& params() { return params_; }
    const ConnectionParams& params() const { return params_; }

    // Attaches with "DataBase", "User_Name", "Password", "RoleName",
    // "SQLDialect" and "ServerCharSet" (sent only when not empty), and
    // "ConnectTimeout" (seconds the server may take to let the connection
    // in; the library's own default when empty). The call watch bounds the
    // attach as it bounds every call (a time-out of an earlier connection is
    // forgotten first). Opening an open connection does nothing. Throws
    // db::Error.
    void open();
    // Detaches whatever the state; never commits. Clears the count of active
    // transactions.
    void close();
    bool connected() const { return session_ != nullptr; }

    int activeTransactions() const;
    // Starts the transaction ("Interbase TransIsolation", "WaitOnLocks",
    // and "LockTimeout": the seconds a lock conflict is waited for before
    // the statement or the reservation fails with a lock time-out; no limit
    // when empty or 0);
    // refused while one is active or the connection is closed. A read-only
    // one refuses every write made in it. The tables in `protectedWrite` are
    // reserved for it: another transaction that writes or reserves them
    // waits (or fails without "WaitOnLocks") until this one ends, while
    // readers go on.
    enum class Access { ReadWrite, ReadOnly };
    void startTransaction(Access access = Access::ReadWrite,
                          const std::vector<std::string>& protectedWrite = {});
    // End the active transaction ("CommitRetain" keeps it going after a
    // commit). A refusal by the server throws and leaves it counted as active.
    void commit();
    void rollback();

    // Number of statements kept prepared on the attachment.
    std::size_t preparedStatements() const;
    // Number of statements run on the attachment, queries included: what a
    // run costs the server, beside the transactions and fetches around them.
    std::uint64_t statementsRun() const;

    // The attachment itself, for the statements of this layer.
    Session& session();
    // What the open attachment's system tables tell of the tables written.
    TableFacts& tableFacts();

    // What another thread may do while this connection waits on the server.
    CallWatch& callWatch() { return watch_; }

private:
    ConnectionParams params_;
    CallWatch watch_;
    std::unique_ptr<Session> session_;
    std::optional<TableFacts> tables_; // while open
};

// True once an attachment was given up while the client library was still
// making it (a server that fell silent in the handshake). The library's own
// clean-up at the end of the program waits for it without end, so such a
// program ends without it (platform::endAtOnce).
bool attachmentLeftBehind();

} // namespace db
