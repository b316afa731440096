// ExtraiCampo: the fields of a line, joined again by their separator, give
// the line back, and no field holds the separator.
#include "FuzzCheck.h"

#include "text/TextRules.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

// The first byte is the separator, the rest the line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view separator = input.substr(0, 1);
    const std::string_view line = input.substr(1);
    const auto separators = static_cast<int>(std::count(line.begin(), line.end(), separator[0]));

    std::string joined;
    for (int i = 0; i <= separators; ++i) {
        const std::string field = text::ExtraiCampo(line, separator, i);
        FUZZ_CHECK(field.find(separator[0]) == std::string::npos);
        if (i > 0) {
            joined += separator;
        }
        joined += field;
    }
    FUZZ_CHECK(joined == line);
    FUZZ_CHECK(text::ExtraiCampo(line, separator, separators + 1).empty());
    FUZZ_CHECK(text::ExtraiCampo(line, separator, INT_MAX).empty());
    FUZZ_CHECK(text::ExtraiCampo(line, separator, -1).empty());
    FUZZ_CHECK(text::ExtraiCampo(line, separator, INT_MIN).empty());

    // A separator that is not exactly one byte never matches.
    for (const std::string_view other : {std::string_view(), input.substr(0, 2)}) {
        if (other.size() != 1) {
            FUZZ_CHECK(text::ExtraiCampo(line, other, 0) == line);
            FUZZ_CHECK(text::ExtraiCampo(line, other, 1).empty());
        }
    }
    return 0;
}
