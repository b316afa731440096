/*
 * Holds the parts that need no system-specific code; the terminal width builds on
 * reportedColumns() and falls back to the environment.
 */
#include "platform/System.h"

#include "text/Number.h"

#include <cstdlib>
#include <utility>

namespace platform {

std::vector<std::string> withRunningProgram(std::vector<std::string> args, std::string program) {
    // An empty list gains an element 0 even when the path is unknown, as empty text.
    if (args.empty()) {
        args.push_back(std::move(program));
    } else if (!program.empty()) {
        args[0] = std::move(program);
    }
    return args;
}

std::optional<std::string> environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

int terminalColumns(std::FILE* stream) {
    if (const auto reported = reportedColumns(stream)) {
        return *reported;
    }
    const auto columns = environmentVariable("COLUMNS");
    // An unset COLUMNS is parsed as empty text.
    return text::numberInRange(columns.value_or(""), 1, 9999).value_or(80);
}

} // namespace platform
