/*
 * Builds the argument list from argv, with the target of the /proc/self/exe link as element 0 when
 * that link can be read.
 */
#include "platform/ProgramArguments.h"

#include "text/CommandLine.h"

#include <climits>
#include <unistd.h>

namespace platform {

std::string runningProgramPath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink() neither ends the text with a zero nor reports cutting it, so a completely filled
    // buffer counts as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) {
        return {};
    }
    return std::string(path, static_cast<std::size_t>(n));
}

std::vector<std::string> programArguments(int argc, char** argv) {
    return withRunningProgram(std::vector<std::string>(argv, argv + argc), runningProgramPath());
}

std::string programFolder(const std::vector<std::string>& args) {
    return text::executableFolder(text::argumentAt(args, 0), text::PathStyle::Posix);
}

} // namespace platform
