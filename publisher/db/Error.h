#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace db {

// A failure of the database layer: the text the user sees and, for errors
// raised by the server or the client library, the error codes of its status
// vector (empty for failures detected by this layer itself).
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, std::vector<std::intptr_t> codes = {});

    const std::vector<std::intptr_t>& codes() const { return codes_; }
    bool hasCode(std::intptr_t code) const;

private:
    std::vector<std::intptr_t> codes_;
};

// The server's code for a lock conflict that outlasted the transaction's lock
// time-out ("lock time-out on wait transaction").
inline constexpr std::intptr_t kLockTimeoutCode = 335544510;

// The error codes after which the attachment no longer exists on the server
// (an administrator's shutdown, the database shut down) or the connection to
// it is broken.
const std::vector<std::intptr_t>& attachmentEndingCodes();
// True for an error with one of those codes.
bool endsAttachment(const Error& error);
// True for an error that trying again later may mend: the server could not
// be reached, the connection broke or the database was shut down, or a lock
// conflict outlasted the lock time-out. A refused login or a missing
// database file is no such error.
bool mayPassWithTime(const Error& error);

// A failure reported as a status code by an operation that does not throw
// (the data module's transaction operations), turned back into an error.
class StatusError : public Error {
public:
    StatusError(const std::string& message, std::int32_t status);

    std::int32_t status() const { return status_; }

private:
    std::int32_t status_;
};

} // namespace db
