// The publisher's and the swapper's command-line splitters follow the same
// rules, the one on 8-bit text and the other on UTF-16: they must split every
// command line alike. Arguments put back in quotes split the same again.
#include "FuzzCheck.h"

#include "text/CommandLine.h"

#include "swapper/CommandLine.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bytes above 127 become characters beyond Latin-1, so the swapper also sees
// real UTF-16 text; separators and quotes keep their codes.
wchar_t widen(char c) {
    const auto code = static_cast<unsigned char>(c);
    return static_cast<wchar_t>(code < 0x80 ? code : 0x400 + code);
}

std::wstring widen(std::string_view s) {
    std::wstring wide;
    for (const char c : s) {
        wide += widen(c);
    }
    return wide;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> args = text::splitCommandLine(raw);

    // A byte 0 ends the publisher's command line; Windows hands the swapper
    // none, so it sees the line up to there.
    const std::string_view line = raw.substr(0, raw.find('\0'));
    FUZZ_CHECK(text::splitCommandLine(line) == args);
    const std::vector<std::wstring> wideArgs = corvell::splitCommandLine(widen(line));
    FUZZ_CHECK(wideArgs.size() == args.size());
    for (std::size_t i = 0; i < args.size() && i < wideArgs.size(); ++i) {
        FUZZ_CHECK(wideArgs[i] == widen(args[i]));
    }

    std::string quoted;
    for (const std::string& arg : args) {
        FUZZ_CHECK(arg.find('"') == std::string::npos);
        quoted += " \"" + arg + "\"";
    }
    FUZZ_CHECK(text::splitCommandLine(quoted) == args);
    return 0;
}
