#pragma once

#include "ChildProcess.h"
#include "TempFolder.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace clitest {

// A published file: the header line "name;stamp", then the content lines,
// every line ended by CR LF.
std::string publishedFile(const std::string& name, const std::string& stamp,
                          const std::vector<std::string>& lines);

// The seven arguments of a start with this build's launch token.
std::vector<std::string> launchArguments(const std::string& server, const std::string& database,
                                         const std::string& user, const std::string& password,
                                         const std::string& folder = "APP");

// A fresh temporary folder holding a copy of paldrin-cli, which looks for its
// list and files beside itself; removed with its contents. A copy rather
// than a link, since the program finds its folder through its resolved path.
class CliFolder {
public:
    CliFolder();
    CliFolder(const CliFolder&) = delete;
    CliFolder& operator=(const CliFolder&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }
    void write(const std::string& relative, const std::string& bytes) const;
    void writeList(const std::vector<std::string>& entries) const;

    // Starts the copy. Every start gets a lock folder of its own for the
    // embedded engine, so a killed child never wedges the next one.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments,
                                        std::chrono::milliseconds deadline,
                                        const Environment& environment = {});
    ProcessOutcome run(const std::vector<std::string>& arguments,
                       std::chrono::milliseconds deadline = std::chrono::seconds(120),
                       const Environment& environment = {});

private:
    TempFolder folder_;
    int starts_ = 0;
};

} // namespace clitest
