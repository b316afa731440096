/*
 * Checks the rule in corvell::existsAsFile that decides whether a path counts as an existing file.
 * A stub gives fixed answers to the three questions the rule may ask: attributes, directory search
 * and opening for reading. Each row states those answers, the expected result and which of the
 * last two questions may be asked.
 */
#include "swapper/WindowsExistence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>

namespace {

using Attributes = corvell::AttributeSource::Attributes;

// Answers as the file services would for one path, and records which of
// them the rule asked.
struct Answers : corvell::AttributeSource {
    std::optional<Attributes> attributesAnswer;
    // Handed out even when attributes are returned; the rows with attributes leave it at 0.
    std::uint32_t attributesError = 0;
    std::optional<Attributes> searchAnswer;
    std::uint32_t openAnswer = 0;
    // Set by the call itself, so the test sees a needless question even if its answer didn't
    // change the result.
    bool searched = false;
    bool opened = false;

    std::optional<Attributes> attributes(const corvell::PathText&, std::uint32_t& error) override {
        error = attributesError;
        return attributesAnswer;
    }
    std::optional<Attributes> search(const corvell::PathText&) override {
        searched = true;
        return searchAnswer;
    }
    std::uint32_t openForReading(const corvell::PathText&) override {
        opened = true;
        return openAnswer;
    }
};

// The first flag marks a directory, the second a link; a link to a directory has both.
constexpr Attributes file{false, false};
constexpr Attributes directory{true, false};
constexpr Attributes linkToFile{false, true};
constexpr Attributes linkToDirectory{true, true};

struct ExistenceCase {
    const char* name;
    std::optional<Attributes> attributes;
    std::uint32_t attributesError;
    // The not-found and invalid-name rows put a file here on purpose: a rule that searched anyway
    // would wrongly report that the path exists.
    std::optional<Attributes> search;
    // The result of opening for reading; 0 means that it succeeded.
    std::uint32_t openError;
    bool exists;
    bool searches;
    bool opens;
};

void PrintTo(const ExistenceCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowsExistence : public testing::TestWithParam<ExistenceCase> {};

TEST_P(WindowsExistence, CountsOnlyFilesAndReadableLinks) {
    const ExistenceCase& c = GetParam();
    Answers answers;
    answers.attributesAnswer = c.attributes;
    answers.attributesError = c.attributesError;
    answers.searchAnswer = c.search;
    answers.openAnswer = c.openError;

    // The stub ignores the path, so this one is never looked up on the machine running the test.
    EXPECT_EQ(corvell::existsAsFile(answers, "C:\\app.exe"), c.exists);
    EXPECT_EQ(answers.searched, c.searches);
    EXPECT_EQ(answers.opened, c.opens);
}

// Errors 2, 3 and 123 settle the matter without a search, while 5 and 32 lead to one, whose answer
// then decides. A link to a file counts if opening gives 0, or 32, since a file in use must exist;
// 5 and 2 make it count as missing. A link to a directory is turned down without being opened.
INSTANTIATE_TEST_SUITE_P(
    Rule, WindowsExistence,
    testing::Values(
        ExistenceCase{"file", file, 0, {}, 0, true, false, false},
        ExistenceCase{"directory", directory, 0, {}, 0, false, false, false},
        ExistenceCase{"file_not_found", {}, 2, file, 0, false, false, false},
        ExistenceCase{"path_not_found", {}, 3, file, 0, false, false, false},
        ExistenceCase{"invalid_name", {}, 123, file, 0, false, false, false},
        ExistenceCase{"access_denied_search_finds_file", {}, 5, file, 0, true, true, false},
        ExistenceCase{
            "access_denied_search_finds_directory", {}, 5, directory, 0, false, true, false},
        ExistenceCase{"sharing_violation_search_finds_nothing", {}, 32, {}, 0, false, true, false},
        ExistenceCase{"link_to_readable_file", linkToFile, 0, {}, 0, true, false, true},
        ExistenceCase{
            "link_to_file_held_by_another_process", linkToFile, 0, {}, 32, true, false, true},
        ExistenceCase{"link_to_file_access_denied", linkToFile, 0, {}, 5, false, false, true},
        ExistenceCase{"dangling_link", linkToFile, 0, {}, 2, false, false, true},
        ExistenceCase{"link_to_directory", linkToDirectory, 0, {}, 0, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
