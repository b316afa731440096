#include "run/EnvironmentSettings.h"

#include "db/Provider.h"
#include "platform/System.h"
#include "run/UDM.h"
#include "text/Number.h"

namespace {

constexpr int kLargestSetting = 999'999'999;

int settingOf(const VariableLookup& lookup, const char* name, int fallback) {
    const auto value = lookup(name);
    return value ? text::numberInRange(*value, 1, kLargestSetting).value_or(fallback) : fallback;
}

} // namespace

EnvironmentSettings readEnvironmentSettings(const VariableLookup& lookup) {
    const VariableLookup read = lookup ? lookup : VariableLookup(platform::environmentVariable);
    return {settingOf(read, kLockTimeoutVariable, kDefaultLockTimeout),
            static_cast<std::size_t>(settingOf(read, kBatchSizeVariable,
                                               static_cast<int>(db::Provider::kDefaultBatchSize)))};
}

void applySettings(TDM& dm, const EnvironmentSettings& settings) {
    dm.setLockTimeout(settings.lockTimeout);
    dm.dspQuery.setBatchSize(settings.batchSize);
    dm.dspDados.setBatchSize(settings.batchSize);
}
