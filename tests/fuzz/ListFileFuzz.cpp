// The list-file reader against a model that walks the file byte by byte.
#include "FuzzCheck.h"

#include "text/ListFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// CR, LF and CRLF each end one entry, and a blank line gives an empty entry. "a\r\n\nb" gives "a",
// "" and "b": the LF after the CR is skipped as part of the same line end, the next LF ends an
// empty line.
std::vector<std::string> modelEntries(std::string_view file) {
    std::vector<std::string> entries;
    std::string current;
    bool open = false;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\r' || file[i] == '\n') {
            entries.push_back(current);
            current.clear();
            open = false;
            if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') {
                ++i;
            }
        } else {
            current += file[i];
            open = true;
        }
    }
    // Text after the last line end is still an entry, while a final line end adds none: "a" and
    // "a\n" both give one entry, an empty file none.
    if (open) {
        entries.push_back(current);
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(text::splitListEntries(file) == modelEntries(file));
    return 0;
}
