/*
 * Checks, on a system with /proc, that argument 0 is replaced by the running program's real path
 * while the others pass unchanged, and that the separators are those of the C locale.
 */
#include "platform/ProgramArguments.h"

#include "platform/SystemSeparators.h"
#include "text/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(ProgramArguments, ArgumentZeroIsTheRunningProgramTheRestAsGiven) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char arg0[] = "platform_tests";
    char caption[] = " Publicar ";
    char empty[] = "";
    char high[] = "\xe7\xe3o";
    char* argv[] = {arg0, caption, empty, high, nullptr};

    EXPECT_EQ(platform::programArguments(4, argv), (Args{self, " Publicar ", "", "\xe7\xe3o"}));
    // A count of 0 still yields one entry, so callers can take the program's folder from it.
    EXPECT_EQ(platform::programArguments(0, argv), Args{self});
    EXPECT_EQ(platform::programFolder(Args{self}),
              std::filesystem::path(self).parent_path().string() + "/");
}

TEST(SystemSeparators, AreTheCLocalesOnThisSystem) {
    const text::LocaleSeparators separators = platform::systemSeparators();
    EXPECT_EQ(separators.date, '/');
    EXPECT_EQ(separators.time, ':');
    EXPECT_EQ(separators.decimal, '.');
}

} // namespace
