#include "run/UDM.h"

#include "db/Error.h"
#include "platform/System.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// The file's transaction reserves both repository tables for protected
// write: publishers running at the same time take turns, each waiting at the
// start of its transaction until the other's has ended, so every decision
// taken inside one sees the other's work committed. Readers are not held up.
const std::vector<std::string> kRepositoryTables = {"REPOSITORIO", "REPOSITORIO_DADOS"};

} // namespace

TDM::TDM()
    : query(conexao), dspQuery(query), cds(dspQuery), qDados(conexao), dspDados(qDados),
      cdsDados(dspDados) {
    db::ConnectionParams& params = conexao.params();
    params["DriverName"] = "Interbase";
    params["Database"] = "database.gdb";
    params["User_Name"] = "sysdba";
    // Every run sets the password before connecting; none is stored here.
    params["Password"] = "";
    params["RoleName"] = "RoleName";
    params["ServerCharSet"] = "";
    params["SQLDialect"] = "3";
    params["ErrorResourceFile"] = "";
    params["LocaleCode"] = "0000";
    params["BlobSize"] = "-1";
    params["CommitRetain"] = "False";
    params["WaitOnLocks"] = "True";
    params["Interbase TransIsolation"] = "ReadCommited";
    params["Trim Char"] = "False";
    // Waiting is bounded: a publisher that holds the tables and never ends
    // (stopped, or its network gone) must not hold every other one forever.
    setLockTimeout(kDefaultLockTimeout);
}

void TDM::setLockTimeout(int seconds) {
    lockTimeout_ = seconds;
    conexao.params()["LockTimeout"] = std::to_string(seconds);
    applyServerTimeout();
}

int TDM::serverTimeout() const {
    return serverTimeout_.value_or(lockTimeout_ + kServerSilenceBeyondLockTimeout);
}

void TDM::setServerTimeout(int seconds) {
    serverTimeout_ = seconds;
    applyServerTimeout();
}

void TDM::applyServerTimeout() {
    const int seconds = serverTimeout();
    conexao.callWatch().setTimeout(std::chrono::seconds(seconds));
    // The library's own bound on reaching the server; empty leaves its default.
    conexao.params()["ConnectTimeout"] = seconds > 0 ? std::to_string(seconds) : "";
}

TDM::~TDM() {
    cdsDados.close();
    cds.close();
    conexao.close();
}

namespace {

// Runs one transaction operation, which never throws: any failure becomes
// kStatusUnexpected, its reason kept in `lastFailure`.
template <class F> std::int32_t statusOf(TDM& dm, F&& operation) {
    dm.lastFailureWasLockTimeout = false;
    dm.lastFailureLostConnection = false;
    std::string& lastFailure = dm.lastFailure;
    try {
        return operation();
    } catch (const db::Error& failure) {
        lastFailure = failure.what();
        dm.lastFailureWasLockTimeout = failure.hasCode(db::kLockTimeoutCode);
        dm.lastFailureLostConnection = db::endsAttachment(failure);
        return kStatusUnexpected;
    } catch (const std::exception& failure) {
        lastFailure = failure.what();
        return kStatusUnexpected;
    } catch (...) {
        return kStatusUnexpected;
    }
}

} // namespace

bool TDM::mayPassWithTime(const std::exception& failure) {
    if (conexao.callWatch().cause() == db::CancelCause::Timeout) {
        return true;
    }
    // A transaction operation's failure is known by what it kept of the error.
    if (dynamic_cast<const db::StatusError*>(&failure)) {
        return lastFailureLostConnection || lastFailureWasLockTimeout;
    }
    const auto* error = dynamic_cast<const db::Error*>(&failure);
    return error && db::mayPassWithTime(*error);
}

std::int32_t TDM::IniciaTransacao(std::uint32_t) {
    return statusOf(*this, [&] {
        if (conexao.activeTransactions() > 0) {
            return kStatusOk;
        }
        if (!conexao.connected()) {
            conexao.open();
        }
        if (!conexao.connected()) {
            return kStatusUnexpected;
        }
        conexao.startTransaction(db::Connection::Access::ReadWrite, kRepositoryTables);
        return kStatusOk;
    });
}

std::int32_t TDM::DesfazTransacao(std::uint32_t) {
    return statusOf(*this, [&] {
        if (conexao.activeTransactions() > 0) {
            conexao.rollback();
        }
        return kStatusOk;
    });
}

std::int32_t TDM::ConfirmaTransacao(std::uint32_t) {
    return statusOf(*this, [&] {
        if (conexao.activeTransactions() > 0) {
            conexao.commit();
        }
        return kStatusOk;
    });
}

void checkStatus(std::int32_t status) {
    if (status == kStatusOk) {
        return;
    }
    const auto code = static_cast<std::uint32_t>(status);
    std::string message = platform::statusDescription(code);
    if (message.empty()) {
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "OLE error %.8X", code);
        message = fallback;
    }
    throw db::StatusError(message, status);
}

int programEnd(int status) {
    if (db::attachmentLeftBehind()) {
        platform::endAtOnce(status);
    }
    return status;
}
