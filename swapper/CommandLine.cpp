/*
 * Cuts a command line into arguments in one left-to-right pass, with a single index carrying the
 * position from the skipped separators through each argument.
 */
#include "swapper/CommandLine.h"

#include <utility>

namespace corvell {

namespace {

bool isSeparator(wchar_t c) {
    return c >= 1 && c <= 32;
}

} // namespace

std::vector<std::wstring> splitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> arguments;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && isSeparator(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            return arguments;
        }
        std::wstring argument;
        bool quoted = false;
        for (; i < line.size() && (quoted || !isSeparator(line[i])); ++i) {
            // Quotes toggle in mid-argument too, so a"b c"d gives the single argument ab cd.
            if (line[i] == L'"') {
                quoted = !quoted;
            } else {
                argument.push_back(line[i]);
            }
        }
        arguments.push_back(std::move(argument));
    }
}

} // namespace corvell
