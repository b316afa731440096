#include "platform/System.h"

#include <cstdlib>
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
    if (columns && !columns->empty() && columns->size() <= 4 &&
        columns->find_first_not_of("0123456789") == std::string::npos && std::stoi(*columns) > 0) {
        return std::stoi(*columns);
    }
    return 80;
}

} // namespace platform
