/*
 * Builds the app-wide frequency caps and answers per-type day caps from the table, treating an
 * empty or unlisted type as uncapped.
 */
#include "Sources/Core/Frequency/KavrelAdFrequencyGlobalConfig.h"

#include "Sources/Core/Frequency/KavrelFreqControlConfig.h"

std::shared_ptr<const KavrelAdFrequencyGlobalConfig> KavrelAdFrequencyGlobalConfig::create(
    int64_t appDayLimit, int64_t appMonthLimit, TypeDayLimits typeDayLimits) {
  // new is used because the constructor is private. The fields are filled before the object is
  // handed out as const.
  std::shared_ptr<KavrelAdFrequencyGlobalConfig> config(new KavrelAdFrequencyGlobalConfig());
  config->appDayLimit_ = appDayLimit;
  config->appMonthLimit_ = appMonthLimit;
  config->typeDayLimits_ = std::move(typeDayLimits);
  return config;
}

std::shared_ptr<const KavrelAdFrequencyGlobalConfig> KavrelAdFrequencyGlobalConfig::defaultConfig() {
  return create(KavrelFreqControlUnlimited, KavrelFreqControlUnlimited);
}

int64_t KavrelAdFrequencyGlobalConfig::dayLimitForAdType(std::string_view adType) const {
  if (adType.empty()) return KavrelFreqControlUnlimited;
  // The transparent comparator lets find take the string_view directly, without building a
  // std::string key.
  auto it = typeDayLimits_.find(adType);
  return it == typeDayLimits_.end() ? KavrelFreqControlUnlimited : it->second;
}
