/*
 * Checks how the lock time-out and the batch size are read from environment variables and handed
 * to the data module. The parameterised test gives readEnvironmentSettings a lookup function in
 * place of the process environment, so a case can present a variable as unset without touching
 * global state. The other tests go through the real environment, and through applySettings on a
 * TDM that is not connected.
 */
#include "run/EnvironmentSettings.h"

#include "run/UDM.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace {

// The cases hold both expectations as int; the batch size is cast to std::size_t only where it is
// compared.
constexpr int kDefaultBatch = static_cast<int>(db::Provider::kDefaultBatchSize);

// One value for both variables, and what each is then taken for.
struct SettingCase {
    const char* name;
    std::optional<std::string> value; // nothing: unset
    int lockTimeout;
    int batchSize;
};

class EnvironmentSettingsTest : public testing::TestWithParam<SettingCase> {};

// Both variables follow one rule: a positive whole number of at most nine
// digits, anything else leaves the default.
TEST_P(EnvironmentSettingsTest, EachVariableTakesAPositiveWholeNumberOrKeepsItsDefault) {
    const SettingCase& c = GetParam();
    for (const char* variable : {kLockTimeoutVariable, kBatchSizeVariable}) {
        const EnvironmentSettings settings =
            readEnvironmentSettings([&](const std::string& name) -> std::optional<std::string> {
                // The variable that is not under test reads as unset, so its default below also
                // shows that one setting does not leak into the other.
                return name == variable ? c.value : std::nullopt;
            });
        // With "7" given to the lock time-out, lockTimeout must be 7 and batchSize the default;
        // the second pass expects the reverse.
        const bool lock = std::string(variable) == kLockTimeoutVariable;
        EXPECT_EQ(settings.lockTimeout, lock ? c.lockTimeout : kDefaultLockTimeout) << variable;
        EXPECT_EQ(settings.batchSize, static_cast<std::size_t>(lock ? kDefaultBatch : c.batchSize))
            << variable;
    }
}

// 1000000000 would fit a 32-bit int, yet is refused for its tenth digit; 999999999 is the largest
// value taken.
INSTANTIATE_TEST_SUITE_P(
    Values, EnvironmentSettingsTest,
    testing::Values(SettingCase{"Unset", std::nullopt, kDefaultLockTimeout, kDefaultBatch},
                    SettingCase{"Empty", "", kDefaultLockTimeout, kDefaultBatch},
                    SettingCase{"Zero", "0", kDefaultLockTimeout, kDefaultBatch},
                    SettingCase{"Negative", "-5", kDefaultLockTimeout, kDefaultBatch},
                    SettingCase{"Plus", "+5", kDefaultLockTimeout, kDefaultBatch},
                    SettingCase{"Blank", " 5", kDefaultLockTimeout, kDefaultBatch},
                    SettingCase{"TrailingJunk", "5s", kDefaultLockTimeout, kDefaultBatch},
                    SettingCase{"Word", "many", kDefaultLockTimeout, kDefaultBatch},
                    SettingCase{"TenDigits", "1000000000", kDefaultLockTimeout, kDefaultBatch},
                    SettingCase{"Huge", "99999999999999999999999", kDefaultLockTimeout,
                                kDefaultBatch},
                    SettingCase{"One", "1", 1, 1}, SettingCase{"Valid", "7", 7, 7},
                    SettingCase{"LeadingZeros", "007", 7, 7},
                    SettingCase{"NineDigits", "999999999", 999999999, 999999999}),
    [](const auto& info) { return std::string(info.param.name); });

// Read by name from the process environment unless told otherwise.
TEST(EnvironmentSettingsReadTest, ReadsTheProcessEnvironment) {
    // The last argument, 1, replaces a value inherited from outside. Both variables are removed
    // right after the read, so later tests in this process do not see them.
    ASSERT_EQ(::setenv(kLockTimeoutVariable, "9", 1), 0);
    ASSERT_EQ(::setenv(kBatchSizeVariable, "3", 1), 0);
    const EnvironmentSettings settings = readEnvironmentSettings();
    ::unsetenv(kLockTimeoutVariable);
    ::unsetenv(kBatchSizeVariable);
    EXPECT_EQ(settings.lockTimeout, 9);
    EXPECT_EQ(settings.batchSize, 3u);
}

// Applied, the lock time-out reaches the connection and the bound on the
// server's silence, and the batch size both providers.
TEST(EnvironmentSettingsApplyTest, TheDataModuleTakesEverySetting) {
    TDM dm;
    EXPECT_EQ(dm.dspQuery.batchSize(), db::Provider::kDefaultBatchSize);
    EXPECT_EQ(dm.dspDados.batchSize(), db::Provider::kDefaultBatchSize);
    applySettings(dm, EnvironmentSettings{7, 1});
    EXPECT_EQ(dm.lockTimeout(), 7);
    EXPECT_EQ(dm.conexao.params().get("LockTimeout"), "7");
    // The bound lies 60 seconds above the lock time-out: 7 + 60 = 67.
    EXPECT_EQ(dm.serverTimeout(), 67);
    EXPECT_EQ(dm.conexao.callWatch().timeout(), std::chrono::seconds(67));
    EXPECT_EQ(dm.dspQuery.batchSize(), 1u);
    EXPECT_EQ(dm.dspDados.batchSize(), 1u);
}

} // namespace
