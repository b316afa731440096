#pragma once

#include <string>
#include <string_view>

namespace db {

// The first table named after FROM in a statement (upper-cased unless
// quoted), or the empty text when there is none.
std::string firstTableAfterFrom(std::string_view sql);

// An identifier between double quotes, inner quotes doubled.
std::string quotedIdentifier(std::string_view name);

} // namespace db
