#include "db/Error.h"

#include <algorithm>

namespace db {

Error::Error(const std::string& message, std::vector<std::intptr_t> codes)
    : std::runtime_error(message), codes_(std::move(codes)) {}

bool Error::hasCode(std::intptr_t code) const {
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

StatusError::StatusError(const std::string& message, std::int32_t status)
    : Error(message), status_(status) {}

} // namespace db
