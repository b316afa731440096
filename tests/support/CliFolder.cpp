/*
 * Prepares a folder in which paldrin-cli can run and starts the program there. The free functions
 * build plain values: the bytes of a published file and an argument vector. The folder object
 * copies the executable in when it is constructed, so a test can write the list and the files
 * beside it before the first start.
 */
#include "CliFolder.h"

namespace clitest {

std::string publishedFile(const std::string& name, const std::string& stamp,
                          const std::vector<std::string>& lines) {
    std::string bytes = name + ";" + stamp + "\r\n";
    for (const auto& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

std::vector<std::string> launchArguments(const std::string& server, const std::string& database,
                                         const std::string& user, const std::string& password,
                                         const std::string& folder) {
    // The order differs from the parameters: the folder goes ahead of the launch token, while user
    // and password come last.
    return {"Publicador", server, database, folder, PALDRIN_LAUNCH_TOKEN, user, password};
}

CliFolder::CliFolder() {
    std::filesystem::copy_file(PALDRIN_CLI_PATH, path() / "paldrin-cli");
}

void CliFolder::write(const std::string& relative, const std::string& bytes) const {
    folder_.write(relative, bytes);
}

void CliFolder::writeList(const std::vector<std::string>& entries) const {
    std::string bytes;
    for (const auto& entry : entries) {
        bytes += entry + "\r\n";
    }
    write("ListaArquivos.txt", bytes);
}

std::unique_ptr<ChildProcess> CliFolder::start(const std::vector<std::string>& arguments,
                                               std::chrono::milliseconds deadline,
                                               const Environment& environment) {
    // The counter rises before use, so the first start gets lock-1 and the second lock-2.
    const auto lock = path() / ("lock-" + std::to_string(++starts_));
    std::filesystem::create_directories(lock);
    Environment variables{{"FIREBIRD_LOCK", lock.string()}};
    // The caller's entries go after FIREBIRD_LOCK and leave that entry in the list.
    variables.insert(variables.end(), environment.begin(), environment.end());
    return std::make_unique<ChildProcess>(path() / "paldrin-cli", arguments, variables, deadline);
}

ProcessOutcome CliFolder::run(const std::vector<std::string>& arguments,
                              std::chrono::milliseconds deadline, const Environment& environment) {
    // The temporary pointer lives until the end of this statement, so the child object is
    // destroyed only after wait() has returned its outcome.
    return start(arguments, deadline, environment)->wait();
}

} // namespace clitest
