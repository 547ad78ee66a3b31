#include <nlohmann/json.hpp>

#include "Platform/Foundation/URLComponents.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyState.h"
#include "Sources/Core/RemoteConfig/KavrelDomainManager.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigKeys.h"
#include "Tests/Fuzz/FuzzSupport.h"

using nlohmann::json;

namespace {

// Stored frequency state read from any object: what is written back reads back the same.
template <typename State>
void checkRoundTrip(const json& stored) {
  const json first = State::fromStoredJson(stored).storedJson();
  KAVREL_FUZZ_CHECK(State::fromStoredJson(first).storedJson() == first);
}

}  // namespace

// The remote configuration: JSON parse, the typed getters, the endpoint overrides it applies and the
// frequency state kept beside it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const json config = json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (config.is_discarded()) return 0;

  using Keys = KavrelRemoteConfigKeys;
  (void)Keys::reportBatchSize(config, 50);
  (void)Keys::reportIntervalSeconds(config, 30);
  (void)Keys::freqGlobalDayLimit(config);
  (void)Keys::freqGlobalMonthLimit(config);
  (void)Keys::effectiveRefreshIntervalMs(config);
  for (const char* slot : {"", "home", "splash_1"}) {
    (void)Keys::isAdSlotEnabled(config, slot);
    (void)Keys::adSlotRequestTimeout(config, slot, 5000);
    (void)Keys::slotFreqControl(config, slot);
  }
  for (const char* type : {"splash", "banner", "reward_video"}) (void)Keys::freqTypeDayLimit(config, type);

  // An override reaches the transport only as a clean https origin.
  KavrelDomainManager::applyConfig(config);
  for (const std::string& base : {KavrelDomainManager::configBaseURL(), KavrelDomainManager::adBaseURL(),
                                  KavrelDomainManager::logReportBaseURL()}) {
    KAVREL_FUZZ_CHECK(!kavrel::fuzz::hasLineBreakOrNul(base));
    KAVREL_FUZZ_CHECK(kavrel::platform::foundation::URLComponents::parse(base).has_value());
  }
  KavrelDomainManager::resetToDefaults();

  checkRoundTrip<KavrelAdFrequencySlotState>(config);
  checkRoundTrip<KavrelAdFrequencyGlobalState>(config);
  return 0;
}
