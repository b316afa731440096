#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

// Splits the whole list file into its entries. CR LF, LF and CR each end an
// entry; a last entry without a line end counts, and a line end at the very
// end starts no further entry. An empty line in the middle is an empty entry.
std::vector<std::string> splitListEntries(std::string_view wholeListFile);

} // namespace text
