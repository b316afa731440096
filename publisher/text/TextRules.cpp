#include "text/TextRules.h"

namespace text {

std::string trim(std::string_view s) {
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && isBlankOrControl(s[first])) {
        ++first;
    }
    while (last > first && isBlankOrControl(s[last - 1])) {
        --last;
    }
    return std::string(s.substr(first, last - first));
}

std::string upperAscii(std::string_view s) {
    std::string result(s);
    for (char& c : result) {
        c = upperAscii(c);
    }
    return result;
}

std::string ExtraiCampo(std::string_view line, std::string_view separator, int index) {
    if (index < 0) {
        return {};
    }
    // Each byte is compared as a one-byte text with the whole separator, so
    // only a separator of exactly one byte can ever match.
    if (separator.size() != 1) {
        return index == 0 ? std::string(line) : std::string();
    }
    const char sep = separator.front();
    int count = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == sep) {
            if (count == index) {
                return std::string(line.substr(start, i - start));
            }
            ++count;
            start = i + 1;
        }
    }
    return {};
}

} // namespace text
