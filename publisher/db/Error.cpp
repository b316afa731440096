/*
 * Sorts failures by the status codes they carry: one matching code is enough to put an error in a
 * group, and an error without codes belongs to none.
 */
#include "db/Error.h"

#include <firebird/Interface.h>

#include <algorithm>

namespace db {

Error::Error(const std::string& message, std::vector<std::intptr_t> codes)
    : std::runtime_error(message), codes_(std::move(codes)) {}

bool Error::hasCode(std::intptr_t code) const {
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

const std::vector<std::intptr_t>& attachmentEndingCodes() {
    static const std::vector<std::intptr_t> codes{isc_att_shutdown,  isc_shutdown,
                                                  isc_network_error, isc_net_read_err,
                                                  isc_net_write_err, isc_lost_db_connection};
    return codes;
}

bool endsAttachment(const Error& error) {
    const auto& codes = attachmentEndingCodes();
    return std::any_of(codes.begin(), codes.end(),
                       [&](std::intptr_t code) { return error.hasCode(code); });
}

// The wider of the two tests: a lock time-out passes here, though it leaves the attachment usable
// and endsAttachment is false for it.
bool mayPassWithTime(const Error& error) {
    static const std::vector<std::intptr_t> reachingCodes{
        isc_net_connect_err, isc_net_connect_listen_err, isc_net_lookup_err, kLockTimeoutCode};
    return endsAttachment(error) ||
           std::any_of(reachingCodes.begin(), reachingCodes.end(),
                       [&](std::intptr_t code) { return error.hasCode(code); });
}

// The status is not handed on as a code, so hasCode and both group tests are false for this error
// whatever its status.
StatusError::StatusError(const std::string& message, std::int32_t status)
    : Error(message), status_(status) {}

} // namespace db
