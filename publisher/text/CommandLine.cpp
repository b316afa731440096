/*
 * Cuts a raw command line into arguments and derives folder prefixes from paths. It works purely
 * on the bytes given and never asks the file system, so a folder returned here need not exist.
 */
#include "text/CommandLine.h"

#include "text/Ascii.h"

namespace text {

std::vector<std::string> splitCommandLine(std::string_view raw) {
    // Without a byte 0, find gives npos and substr keeps the whole text.
    raw = raw.substr(0, raw.find('\0'));
    std::vector<std::string> args;
    std::size_t i = 0;
    for (;;) {
        while (i < raw.size() && isBlankOrControl(raw[i])) {
            ++i;
        }
        if (i == raw.size()) {
            return args;
        }
        std::string arg;
        // Quotes may open and close inside an argument: a"b c"d becomes the single argument ab cd.
        while (i < raw.size() && !isBlankOrControl(raw[i])) {
            if (raw[i] == '"') {
                const std::size_t close = raw.find('"', i + 1);
                // An unclosed quote takes in everything up to the end of the line, blanks
                // included.
                const std::size_t stop = close == std::string_view::npos ? raw.size() : close;
                arg.append(raw.substr(i + 1, stop - i - 1));
                i = close == std::string_view::npos ? raw.size() : close + 1;
            } else {
                arg.push_back(raw[i]);
                ++i;
            }
        }
        args.push_back(std::move(arg));
    }
}

std::string argumentAt(const std::vector<std::string>& args, std::size_t i) {
    return i < args.size() ? args[i] : std::string();
}

std::string programFolder(std::string_view programPath, PathStyle style) {
    const std::size_t last =
        style == PathStyle::Windows ? programPath.find_last_of("\\:") : programPath.rfind('/');
    if (last == std::string_view::npos) {
        return {};
    }
    return std::string(programPath.substr(0, last + 1));
}

std::string asProgramFolder(std::string_view folder, PathStyle style) {
    // A drive on its own names its current folder there.
    const std::string_view separators = style == PathStyle::Windows ? "\\/:" : "/";
    std::string result(folder);
    // Empty text stays empty, since a lone separator would name the root folder.
    if (!result.empty() && separators.find(result.back()) == std::string_view::npos) {
        result += style == PathStyle::Windows ? '\\' : '/';
    }
    return result;
}

} // namespace text
