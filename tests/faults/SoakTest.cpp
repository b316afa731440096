// Several paldrin-cli processes publish at once, round after round, into two
// server databases, one with the reference keys and one with tables without
// any; between rounds their files are edited at random, and during a round
// publishers and the server itself are killed outright. After every round
// each database must hold one header per repository key, identifiers given
// once, content rows numbered 1..n that are exactly the version named by the
// header's time stamp, no content rows without a header, and no file older
// than it was.
//
// It runs for about a minute; PALDRIN_SOAK_SECONDS sets another length (run
// build/bin/soak_tests directly beyond CTest's time-out). The seed of its
// random choices is printed; PALDRIN_SOAK_SEED replays them. It kills and
// restarts the shared test server, so CTest runs it alone.

#include "CliFolder.h"
#include "RequireServer.h"
#include "ScriptServer.h"
#include "VersionedFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace {

using clitest::ChildProcess;
using clitest::CliFolder;
using testsupport::TestDatabase;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kFiles = 6;
constexpr int kPublishers = 3;
constexpr int kMaxLines = 3000;
constexpr auto kRunDeadline = std::chrono::seconds(240);
// The chance, per round, that the server is killed, and per publisher that
// it is.
constexpr double kServerKillChance = 0.3;
constexpr double kPublisherKillChance = 0.35;

std::optional<long long> setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::stoll(value);
}

clitest::ProcessOutcome serverScript(const std::string& command) {
    return faulttest::serverScript(command, std::chrono::seconds(120));
}

// Starts the server again however the test ends, so that the tests after
// this one, and the databases' removal, find it running.
class ServerGuard {
public:
    ~ServerGuard() {
        if (killed_) {
            serverScript("start");
        }
    }
    void kill(pid_t pid) {
        killed_ = true;
        ::kill(pid, SIGKILL);
    }
    void start() {
        const auto outcome = serverScript("start");
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
        killed_ = false;
    }

private:
    bool killed_ = false;
};

std::string fileName(int file) {
    return "f" + std::to_string(file) + ".txt";
}

std::string fileKey(int file) {
    return "APP\\F" + std::to_string(file) + ".TXT";
}

// Every version of every file ever written; version n has the time stamp
// faulttest::versionStamp(n), so a stored stamp names its version.
class Versions {
public:
    explicit Versions(std::mt19937_64& random) : random_(random), files_(kFiles + 1) {}

    // A new version of the file: the newest one with random edits.
    int edit(int file) {
        auto& versions = files_[file];
        std::vector<std::string> lines =
            versions.empty() ? std::vector<std::string>{} : versions.back();
        const int number = static_cast<int>(versions.size()) + 1;
        auto text = [&](std::size_t at) {
            return "file " + std::to_string(file) + " version " + std::to_string(number) +
                   " line " + std::to_string(at) + " " + std::string(pick(1, 60), '.');
        };
        if (lines.empty() || pick(0, 9) == 0) {
            lines.assign(static_cast<std::size_t>(pick(0, kMaxLines)), {});
            for (std::size_t i = 0; i < lines.size(); ++i) {
                lines[i] = text(i);
            }
        } else {
            for (int edits = pick(1, 6); edits > 0; --edits) {
                const auto at = static_cast<std::size_t>(pick(0, static_cast<int>(lines.size())));
                const auto span = static_cast<std::size_t>(pick(1, 400));
                switch (pick(0, 2)) {
                case 0: // change lines
                    for (std::size_t i = at; i < std::min(lines.size(), at + span); ++i) {
                        lines[i] = text(i);
                    }
                    break;
                case 1: // cut lines
                    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                lines.begin() +
                                    static_cast<std::ptrdiff_t>(std::min(lines.size(), at + span)));
                    break;
                default: // insert lines
                    for (std::size_t i = 0; i < span && lines.size() < kMaxLines; ++i) {
                        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), text(at + i));
                    }
                }
            }
        }
        versions.push_back(std::move(lines));
        return number;
    }

    int newest(int file) const { return static_cast<int>(files_[file].size()); }
    const std::vector<std::string>& lines(int file, int version) const {
        return files_[file].at(static_cast<std::size_t>(version - 1));
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

private:
    std::mt19937_64& random_;
    std::vector<std::vector<std::vector<std::string>>> files_;
};

// One publisher's folder: the files it lists and the version of each that it holds.
struct Publisher {
    std::unique_ptr<CliFolder> folder = std::make_unique<CliFolder>();
    std::map<int, int> held;
};

// One database with its publishers and what it must hold.
struct Side {
    const char* name;
    std::unique_ptr<TestDatabase> db;
    std::vector<std::string> arguments;
    std::vector<Publisher> publishers;
    std::vector<int> stored = std::vector<int>(kFiles + 1, 0); // 0: not published yet
};

// Between rounds: each publisher lists some of the files, each at the
// version it held, at the newest, or at a new one.
void editFiles(Side& side, Versions& versions) {
    for (Publisher& publisher : side.publishers) {
        std::map<int, int> held;
        for (int file = 1; file <= kFiles; ++file) {
            if (versions.pick(0, 3) == 0) {
                continue;
            }
            const auto before = publisher.held.find(file);
            const int choice = versions.pick(0, 2);
            if (choice == 0 && before != publisher.held.end()) {
                held[file] = before->second;
            } else if (choice == 1 && versions.newest(file) > 0) {
                held[file] = versions.newest(file);
            } else {
                held[file] = versions.edit(file);
            }
        }
        std::vector<std::string> entries;
        for (const auto& [file, version] : held) {
            if (publisher.held[file] != version) {
                publisher.folder->write(fileName(file),
                                        clitest::publishedFile(fileName(file),
                                                               faulttest::versionStamp(version),
                                                               versions.lines(file, version)));
            }
            entries.push_back(fileName(file));
        }
        publisher.held = held;
        publisher.folder->writeList(entries);
    }
}

// The invariants, after a round; records the version each file now holds.
void checkDatabase(Side& side, const Versions& versions, int round) {
    SCOPED_TRACE(std::string(side.name) + " tables, after round " + std::to_string(round));
    TestDatabase& db = *side.db;
    EXPECT_TRUE(
        db.query("SELECT ARQUIVO FROM REPOSITORIO GROUP BY ARQUIVO HAVING COUNT(*) > 1").empty())
        << "a repository key with more than one header";
    EXPECT_TRUE(db.query("SELECT ID FROM REPOSITORIO GROUP BY ID HAVING COUNT(*) > 1").empty())
        << "an identifier given twice";

    const auto headers = db.query(
        "SELECT ID, ARQUIVO, EXTRACT(HOUR FROM DATA_HORA) * 3600 + EXTRACT(MINUTE FROM "
        "DATA_HORA) * 60 + CAST(EXTRACT(SECOND FROM DATA_HORA) AS INTEGER) FROM REPOSITORIO");
    const auto rows = db.query("SELECT ID, SEQUENCIA, DADOS FROM REPOSITORIO_DADOS "
                               "ORDER BY ID, SEQUENCIA");
    std::map<std::string, std::vector<std::size_t>> rowsById;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rowsById[rows[i].at(0).value()].push_back(i);
    }

    std::set<std::string> ids;
    for (const auto& header : headers) {
        const std::string id = header.at(0).value();
        const std::string key = header.at(1).value_or("<null>");
        ids.insert(id);
        int file = 0;
        for (int f = 1; f <= kFiles; ++f) {
            file = fileKey(f) == key ? f : file;
        }
        if (file == 0) {
            ADD_FAILURE() << "a header for the unknown key " << key;
            continue;
        }
        const int version = std::stoi(header.at(2).value());
        if (version < 1 || version > versions.newest(file)) {
            ADD_FAILURE() << key << ": a time stamp of no version (" << version << ")";
            continue;
        }
        EXPECT_GE(version, side.stored[file]) << key << " went back to an older version";
        side.stored[file] = version;

        const auto& expected = versions.lines(file, version);
        const auto& found = rowsById[id];
        if (found.size() != expected.size()) {
            ADD_FAILURE() << key << ", version " << version << ": " << found.size()
                          << " content rows instead of " << expected.size();
            continue;
        }
        for (std::size_t n = 0; n < found.size(); ++n) {
            const auto& row = rows[found[n]];
            if (row.at(1).value() != std::to_string(n + 1) ||
                row.at(2).value_or("<null>") != expected[n]) {
                ADD_FAILURE() << key << ", version " << version << ": row " << n + 1 << " holds "
                              << row.at(1).value() << " '" << row.at(2).value_or("<null>")
                              << "' instead of '" << expected[n] << "'";
                break;
            }
        }
    }
    for (const auto& [id, found] : rowsById) {
        EXPECT_TRUE(ids.contains(id))
            << found.size() << " content rows of the identifier " << id << ", which has no header";
    }
}

TEST(SoakTest, PublishersAndServerKilledAtRandomLeaveEveryFileWhole) {
    PALDRIN_REQUIRE_SERVER();
    PALDRIN_REQUIRE_SCRIPT_SERVER();
    const auto seconds = setting("PALDRIN_SOAK_SECONDS").value_or(60);
    const auto seed = static_cast<std::uint64_t>(
        setting("PALDRIN_SOAK_SEED").value_or(static_cast<long long>(std::random_device{}())));
    std::cout << "soak: " << seconds << " s, seed " << seed << " (PALDRIN_SOAK_SEED=" << seed
              << " replays its choices)" << std::endl;
    std::mt19937_64 random(seed);
    Versions versions(random);

    std::vector<Side> sides(2);
    sides[0].name = "keyed";
    sides[0].db = std::make_unique<TestDatabase>(TestDatabase::Mode::Server);
    sides[1].name = "keyless";
    sides[1].db =
        std::make_unique<TestDatabase>(TestDatabase::Mode::Server, "", TestDatabase::Keys::None);
    // Destroyed before the databases, which are dropped through the server.
    ServerGuard server;
    for (Side& side : sides) {
        side.arguments = faulttest::launchArgumentsFor(*side.db);
        side.publishers.resize(kPublishers);
    }

    // A round lasts as long as its slowest publisher; the kills fall within
    // the last round's length.
    auto roundLength = std::chrono::milliseconds(2000);
    int rounds = 0;
    int publisherKills = 0;
    int serverKills = 0;
    int published = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end && !HasFailure()) {
        ++rounds;
        for (Side& side : sides) {
            editFiles(side, versions);
        }
        struct Running {
            Side* side;
            std::unique_ptr<ChildProcess> child;
            std::optional<std::chrono::milliseconds> killAt;
        };
        std::vector<Running> running;
        auto moment = [&] {
            return std::chrono::milliseconds(
                versions.pick(0, static_cast<int>(roundLength.count())));
        };
        for (Side& side : sides) {
            for (Publisher& publisher : side.publishers) {
                std::optional<std::chrono::milliseconds> killAt;
                if (std::bernoulli_distribution(kPublisherKillChance)(random)) {
                    killAt = moment();
                }
                running.push_back(
                    {&side, publisher.folder->start(side.arguments, kRunDeadline), killAt});
            }
        }
        std::optional<std::chrono::milliseconds> serverKillAt;
        if (std::bernoulli_distribution(kServerKillChance)(random)) {
            serverKillAt = moment();
        }

        const auto started = Clock::now();
        std::vector<std::pair<std::chrono::milliseconds, int>> schedule; // -1: the server
        for (std::size_t i = 0; i < running.size(); ++i) {
            if (running[i].killAt) {
                schedule.emplace_back(*running[i].killAt, static_cast<int>(i));
            }
        }
        if (serverKillAt) {
            schedule.emplace_back(*serverKillAt, -1);
        }
        std::sort(schedule.begin(), schedule.end());
        bool serverKilled = false;
        for (const auto& [at, who] : schedule) {
            std::this_thread::sleep_until(started + at);
            if (who >= 0) {
                running[static_cast<std::size_t>(who)].child->signal(SIGKILL);
                continue;
            }
            const pid_t pid = faulttest::scriptServerPid();
            ASSERT_GT(pid, 0) << "no running server started by scripts/firebird-server.sh";
            server.kill(pid);
            serverKilled = true;
            ++serverKills;
        }

        for (Running& run : running) {
            const auto outcome = run.child->wait();
            ASSERT_FALSE(outcome.timedOut)
                << "a publisher still ran after " << kRunDeadline.count() << " s";
            if (!outcome.exited) {
                ASSERT_EQ(outcome.signal, SIGKILL);
                ++publisherKills;
                if (!serverKilled) {
                    faulttest::waitUntilDetached(*run.side->db, run.child->pid());
                }
            } else if (!serverKilled) {
                // With the server up, a publisher that was left alone ends well.
                EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
                EXPECT_NE(outcome.err.find(", failed 0"), std::string::npos) << outcome.err;
            }
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        if (schedule.empty()) {
            roundLength = std::max(took, std::chrono::milliseconds(200));
        }
        if (serverKilled) {
            server.start();
        }
        ASSERT_FALSE(HasFatalFailure());

        for (Side& side : sides) {
            checkDatabase(side, versions, rounds);
        }
        published = 0;
        for (const Side& side : sides) {
            published += static_cast<int>(
                std::count_if(side.stored.begin(), side.stored.end(), [](int v) { return v > 0; }));
        }
    }
    std::cout << "soak: " << rounds << " rounds, " << publisherKills << " publishers and "
              << serverKills << " times the server killed, " << published
              << " files published in the end, seed " << seed << std::endl;
}

} // namespace
