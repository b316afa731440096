#pragma once

#include "db/Connection.h"
#include "db/Error.h"
#include "db/Provider.h"
#include "db/RowSet.h"
#include "db/Statement.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

// Status codes of the transaction operations: Windows' S_OK and E_UNEXPECTED.
inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusUnexpected = static_cast<std::int32_t>(0x8000FFFF);

// The data module: the program's one connection, the two chains of statement,
// provider and row set, the credentials, and the transaction operations.
class TDM {
public:
    TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;
    ~TDM();

    db::Connection conexao;
    db::Statement query;
    db::Provider dspQuery;
    db::RowSet cds;
    db::Statement qDados;
    db::Provider dspDados;
    db::RowSet cdsDados;
    std::string Usuario;
    std::string Senha;
    // The reason the last transaction operation returned a failure status.
    std::string lastFailure;
    // True when that failure was a lock conflict that outlasted the lock
    // time-out: another publisher held the repository tables.
    bool lastFailureWasLockTimeout = false;
    // True when that failure ended the attachment (the connection broke, or
    // was closed because the server did not answer): a commit may then have
    // been carried out by the server without its answer arriving.
    bool lastFailureLostConnection = false;

    // Each returns kStatusOk or kStatusUnexpected and never throws. The
    // transaction reserves REPOSITORIO and REPOSITORIO_DADOS for protected
    // write, so that writers of the repository take turns.
    std::int32_t IniciaTransacao(std::uint32_t transactionId);
    std::int32_t DesfazTransacao(std::uint32_t transactionId);
    std::int32_t ConfirmaTransacao(std::uint32_t transactionId);

    // Whether trying again later may mend `failure`, which a call of this
    // module's connection raised: the server did not answer within the
    // time-out, could not be reached or dropped the connection, or another
    // publisher held the repository tables.
    bool mayPassWithTime(const std::exception& failure);

    // Seconds a file's transaction waits for another publisher that holds the
    // repository tables; kDefaultLockTimeout unless set. Positive.
    int lockTimeout() const { return lockTimeout_; }
    void setLockTimeout(int seconds);
    // Seconds the server may leave one request unanswered, connecting
    // included, before the call is cancelled; 0 for no bound. Unless set,
    // kServerSilenceBeyondLockTimeout more than the lock time-out. Set before
    // the connection's watch is ticked.
    int serverTimeout() const;
    void setServerTimeout(int seconds);

private:
    // Hands the bound on the server's silence to the connection and its watch.
    void applyServerTimeout();

    int lockTimeout_ = 0;
    std::optional<int> serverTimeout_;
};

// Seconds a writing transaction waits for another publisher's reservation of
// the repository tables, unless the program sets another time-out.
inline constexpr int kDefaultLockTimeout = 60;
// Without a bound of its own, the server may stay silent this many seconds
// longer than the lock time-out: a wait for another publisher, which happens
// inside one call, always ends as a lock time-out first, and a server or
// network that has stopped answering still ends the run.
inline constexpr int kServerSilenceBeyondLockTimeout = 60;

// Raises db::StatusError for a failure status; does nothing for kStatusOk.
// The message is the operating system's description of the code, or
// "OLE error 8000FFFF" where the system has none.
void checkStatus(std::int32_t status);

// The status for a program's main to return. A program that gave up an
// attachment the client library was still making ends here instead, without
// the library's clean-up, which would wait for that attachment without end.
int programEnd(int status);
