#include "platform/ProgramArguments.h"

#include "text/CommandLine.h"

#include <windows.h>

namespace platform {

std::string runningProgramPath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The arguments that the C run-time hands to main are split by other rules
// (backslashes before quotes), so the raw command line is split here.
std::vector<std::string> programArguments(int, char**) {
    return withRunningProgram(text::splitCommandLine(GetCommandLineA()), runningProgramPath());
}

std::string programFolder(const std::vector<std::string>& args) {
    return text::executableFolder(text::argumentAt(args, 0), text::PathStyle::Windows);
}

} // namespace platform
