// Several paldrin-cli processes publishing into one server database at the
// same moment, on the reference schema and on tables without any key: every
// file ends as one header row with an identifier of its own and exactly the
// lines of one whole version, the newest that any of them published.

#include "CliFolder.h"
#include "RequireServer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using clitest::CliFolder;
using testsupport::TestDatabase;

constexpr int kFilesEach = 4;
constexpr int kLines = 1000;

enum class FileSets { Disjoint, Overlapping };

struct ConcurrencyCase {
    int publishers;
    TestDatabase::Keys keys;
    FileSets sets;
};

std::string caseName(const ConcurrencyCase& c) {
    return std::to_string(c.publishers) + "Publishers" +
           (c.keys == TestDatabase::Keys::Declared ? "WithKeys" : "WithoutKeys") +
           (c.sets == FileSets::Disjoint ? "Disjoint" : "Overlapping");
}

void PrintTo(const ConcurrencyCase& c, std::ostream* out) {
    *out << caseName(c);
}

// One version of a file as one publisher holds it: the newest version comes
// from the publisher with the highest number, and the line count differs
// between versions, so a later write both extends and cuts.
struct Version {
    std::string stamp;
    std::vector<std::string> lines;
};

Version versionOf(const std::string& name, int publisher) {
    Version version;
    version.stamp = "2024010112000" + std::to_string(publisher);
    const int count = kLines + (publisher % 2 == 0 ? publisher * 7 : -publisher * 5);
    for (int n = 1; n <= count; ++n) {
        version.lines.push_back(name + " v" + std::to_string(publisher) + " line " +
                                std::to_string(n));
    }
    return version;
}

class ConcurrentPublishTest : public testing::TestWithParam<ConcurrencyCase> {};

TEST_P(ConcurrentPublishTest, EveryFileIsOneHeaderRowWithItsOwnLines) {
    PALDRIN_REQUIRE_SERVER();
    const ConcurrencyCase& c = GetParam();
    TestDatabase db(TestDatabase::Mode::Server, "", c.keys);
    const std::string connection = db.connectionString();
    const auto colon = connection.find(':');
    const auto arguments = clitest::launchArguments(
        connection.substr(0, colon), connection.substr(colon + 1), db.user(), db.password());

    // What each file must hold at the end: the version of the highest
    // publisher that has it.
    std::map<std::string, Version> expected;
    std::vector<std::unique_ptr<CliFolder>> folders;
    for (int p = 0; p < c.publishers; ++p) {
        auto& folder = *folders.emplace_back(std::make_unique<CliFolder>());
        std::vector<std::string> entries;
        for (int i = 0; i < kFilesEach; ++i) {
            // Overlapping sets share every file, each publisher starting at
            // another one, so that they meet on new and on stored files.
            const int file =
                c.sets == FileSets::Disjoint ? p * kFilesEach + i : (p + i) % kFilesEach;
            const std::string name = "file" + std::to_string(file) + ".txt";
            const Version version = versionOf(name, p);
            folder.write(name, clitest::publishedFile(name, version.stamp, version.lines));
            entries.push_back(name);
            expected["APP\\FILE" + std::to_string(file) + ".TXT"] = version;
        }
        folder.writeList(entries);
    }

    std::vector<std::unique_ptr<clitest::ChildProcess>> children;
    for (auto& folder : folders) {
        children.push_back(folder->start(arguments, std::chrono::seconds(240)));
    }
    for (auto& child : children) {
        const auto outcome = child->wait();
        ASSERT_FALSE(outcome.timedOut);
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_NE(outcome.err.find(", failed 0"), std::string::npos) << outcome.err;
    }

    const auto headers = db.query("SELECT ID, ARQUIVO, DATA_HORA FROM REPOSITORIO ORDER BY ID");
    ASSERT_EQ(headers.size(), expected.size());
    std::set<std::string> ids;
    std::size_t lines = 0;
    for (const auto& header : headers) {
        const std::string id = header.at(0).value();
        EXPECT_TRUE(ids.insert(id).second) << "identifier " << id << " given twice";
        const std::string key = header.at(1).value();
        const auto found = expected.find(key);
        ASSERT_NE(found, expected.end()) << key;
        const Version& version = found->second;
        const std::string& s = version.stamp;
        EXPECT_EQ(header.at(2).value(), s.substr(0, 4) + "-" + s.substr(4, 2) + "-" +
                                            s.substr(6, 2) + " " + s.substr(8, 2) + ":" +
                                            s.substr(10, 2) + ":" + s.substr(12, 2))
            << key;

        const auto content = db.query(
            "SELECT SEQUENCIA, DADOS FROM REPOSITORIO_DADOS WHERE ID = " + id + " ORDER BY 1");
        ASSERT_EQ(content.size(), version.lines.size()) << key;
        for (std::size_t n = 0; n < content.size(); ++n) {
            ASSERT_EQ(content[n].at(0).value(), std::to_string(n + 1)) << key;
            ASSERT_EQ(content[n].at(1).value(), version.lines[n]) << key;
        }
        lines += content.size();
    }
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM REPOSITORIO_DADOS").at(0).at(0).value(),
              std::to_string(lines))
        << "content rows of no file";
}

std::vector<ConcurrencyCase> allCases() {
    std::vector<ConcurrencyCase> cases;
    for (const int publishers : {2, 4}) {
        for (const auto keys : {TestDatabase::Keys::Declared, TestDatabase::Keys::None}) {
            for (const auto sets : {FileSets::Disjoint, FileSets::Overlapping}) {
                cases.push_back({publishers, keys, sets});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConcurrentPublishTest, testing::ValuesIn(allCases()),
                         [](const auto& info) { return caseName(info.param); });

} // namespace
