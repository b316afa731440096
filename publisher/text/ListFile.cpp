/*
 * Splits a list text at its line ends in one pass, keeping empty lines as empty entries.
 */
#include "text/ListFile.h"

namespace text {

std::vector<std::string> splitListEntries(std::string_view wholeListFile) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < wholeListFile.size()) {
        const std::size_t end = wholeListFile.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            entries.emplace_back(wholeListFile.substr(start));
            break;
        }
        entries.emplace_back(wholeListFile.substr(start, end - start));
        start = end + 1;
        // CR LF must count as one line end, or each such line would add an empty entry: a CR LF LF
        // b gives a, an empty entry and b.
        if (wholeListFile[end] == '\r' && start < wholeListFile.size() &&
            wholeListFile[start] == '\n') {
            ++start;
        }
    }
    return entries;
}

} // namespace text
