/*
 * Puts the running program's path in element 0, which the returned list therefore has even when
 * `args` was empty.
 */
#include "platform/ProgramArguments.h"

#include <utility>

namespace platform {

std::vector<std::string> withRunningProgram(std::vector<std::string> args, std::string program) {
    if (args.empty()) {
        args.push_back(std::move(program));
    } else if (!program.empty()) {
        args[0] = std::move(program);
    }
    return args;
}

} // namespace platform
