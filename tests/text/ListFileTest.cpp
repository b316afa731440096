/*
 * Checks with one table that CR LF, CR and LF each end an entry of a list file, and that blanks
 * and the byte 1A stay in the entry.
 */
#include "text/ListFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Entries = std::vector<std::string>;

// CR LF is one end but LF CR is two, so "\n\r" gives two empty entries.
TEST(SplitListEntries, EveryLineEndClosesOneEntry) {
    const struct {
        std::string file;
        Entries entries;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\n", {"a"}},
        {"a\r", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\n\n", {"a", ""}},
        {"\r\n", {""}},
        {"\n\r", {"", ""}},
        {"a\r\rb", {"a", "", "b"}},
        {" sub\\file.txt \t\r\n", {" sub\\file.txt \t"}},
        {"x\x1ay\n", {"x\x1ay"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::splitListEntries(c.file), c.entries) << testing::PrintToString(c.file);
    }
}

} // namespace
