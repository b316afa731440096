// paldrin-cli's --help, its manual page and the README show one synopsis and
// one list of options: the program prints both from its option table, and
// the two documents must follow it.

#include "ChildProcess.h"
#include "CliFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using clitest::ChildProcess;
using clitest::CliFolder;

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text from the line `first` up to the next line that starts with
// `next`, without either.
std::string section(const std::string& text, const std::string& first, const std::string& next) {
    const std::size_t start = text.find("\n" + first + "\n");
    if (start == std::string::npos) {
        ADD_FAILURE() << "no line " << first;
        return {};
    }
    const std::size_t begin = start + first.size() + 2;
    return text.substr(begin, text.find("\n" + next, begin) - begin);
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;) {
        result.push_back(word);
    }
    return result;
}

// The options a line names: its words that begin with '-', without a comma.
void addOptions(const std::string& line, std::vector<std::string>& options) {
    for (const std::string& word : words(line)) {
        if (word.size() > 1 && word[0] == '-') {
            options.push_back(word.back() == ',' ? word.substr(0, word.size() - 1) : word);
        }
    }
}

// The options of --help's list, in their order: "  -h, --help   print ..."
// gives -h and --help; their descriptions stand further in.
std::vector<std::string> optionsOfTheHelp(const std::string& help) {
    std::vector<std::string> options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) == 0 || line.rfind("      --", 0) == 0) {
            addOptions(line.substr(0, line.find("  ", line.find('-'))), options);
        }
    }
    return options;
}

// The options of the manual page's OPTIONS section, in their order: the tag
// of each paragraph, the line after ".TP" (.BR \-h ", " \-\-help).
std::vector<std::string> optionsOfTheManual(const std::string& roff) {
    std::vector<std::string> options;
    std::istringstream lines(section(roff, ".SH OPTIONS", ".SH "));
    bool tag = false;
    for (std::string line; std::getline(lines, line);) {
        if (tag) {
            for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) {
                line.erase(at, 1);
            }
            addOptions(line, options);
        }
        tag = line == ".TP";
    }
    return options;
}

// The statuses of the lines of `text` that begin with two blanks and a
// number followed by a lower-case word, as --help and the Windows README
// list them.
std::vector<int> listedStatuses(const std::string& text) {
    std::vector<int> statuses;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t end = line.find_first_not_of("0123456789", 2);
        if (line.rfind("  ", 0) == 0 && end != 2 && end != std::string::npos &&
            line.find_first_not_of(' ', end) != std::string::npos &&
            std::islower(static_cast<unsigned char>(line[line.find_first_not_of(' ', end)]))) {
            statuses.push_back(std::stoi(line.substr(2, end - 2)));
        }
    }
    return statuses;
}

// The statuses of the manual page's EXIT STATUS section: the tag of each
// paragraph, ".B N" after ".TP".
std::vector<int> statusesOfTheManual(const std::string& roff) {
    std::vector<int> statuses;
    std::istringstream lines(section(roff, ".SH EXIT STATUS", ".SH "));
    bool tag = false;
    for (std::string line; std::getline(lines, line);) {
        if (tag && line.rfind(".B ", 0) == 0) {
            statuses.push_back(std::stoi(line.substr(3)));
        }
        tag = line == ".TP";
    }
    return statuses;
}

// The statuses of the README's table: its rows "| N | meaning |".
std::vector<int> statusesOfTheTable(const std::string& markdown) {
    std::vector<int> statuses;
    std::istringstream lines(markdown.substr(markdown.find("\nExit status:")));
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 2 && line.rfind("| ", 0) == 0 && std::isdigit(line[2])) {
            statuses.push_back(std::stoi(line.substr(2)));
        }
    }
    return statuses;
}

class UsageDocumentsTest : public testing::Test {
protected:
    void SetUp() override {
        const auto outcome = folder.run({"--help"});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        help = outcome.out;
        ChildProcess man("/usr/bin/man", {"-l", PALDRIN_SOURCE_DIR "/doc/man/paldrin-cli.1"},
                         {{"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "80"}, {"MAN_KEEP_FORMATTING", {}}},
                         std::chrono::seconds(60));
        const auto page = man.wait();
        ASSERT_EQ(page.exitCode, 0) << page.err;
        manual = page.out;
        roff = fileText(PALDRIN_SOURCE_DIR "/doc/man/paldrin-cli.1");
        readme = section(fileText(PALDRIN_SOURCE_DIR "/README.md"), "## paldrin-cli", "## ");
    }

    CliFolder folder;
    std::string help;
    std::string manual; // as man shows it
    std::string roff;
    std::string readme;
};

TEST_F(UsageDocumentsTest, OneSynopsis) {
    std::vector<std::string> printed = words(help.substr(0, help.find("\n\n")));
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.front(), "usage:");
    printed.erase(printed.begin());
    EXPECT_EQ(words(section(manual, "SYNOPSIS", "DESCRIPTION")), printed);
    EXPECT_EQ(words(readme.substr(0, readme.find("\n\n", 1))), printed);
}

TEST_F(UsageDocumentsTest, OneListOfOptions) {
    const std::vector<std::string> printed = optionsOfTheHelp(help);
    ASSERT_GE(printed.size(), 7u) << help;
    EXPECT_EQ(optionsOfTheManual(roff), printed);
    for (const std::string& option : printed) {
        EXPECT_NE(readme.find("`" + option), std::string::npos) << option;
    }
}

TEST_F(UsageDocumentsTest, OneListOfExitStatuses) {
    const std::string printed = help.substr(help.find("\nExit status"));
    const std::vector<int> statuses = listedStatuses(printed.substr(0, printed.find("\n\n")));
    EXPECT_EQ(statuses, (std::vector<int>{0, 1, 2, 75, 130, 143})) << help;
    EXPECT_EQ(statusesOfTheManual(roff), statuses);
    EXPECT_EQ(statusesOfTheTable(readme), statuses);
    // SIGTERM cannot reach a Windows program from outside.
    std::vector<int> onWindows(statuses.begin(), statuses.end() - 1);
    const std::string windowsReadme =
        fileText(PALDRIN_SOURCE_DIR "/publisher/win32/release/README.txt.in");
    EXPECT_EQ(listedStatuses(windowsReadme.substr(windowsReadme.find("exit statuses"))), onWindows);
}

} // namespace
