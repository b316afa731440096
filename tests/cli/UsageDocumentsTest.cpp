// paldrin-cli's --help, its manual page and the README show one synopsis and
// one list of options: the program prints both from its option table, and
// the two documents must follow it.

#include "ChildProcess.h"
#include "CliFolder.h"

#include <gtest/gtest.h>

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

} // namespace
