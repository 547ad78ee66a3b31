#include <span>

#include "Platform/Foundation/Error.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAdTracking.h"
#include "Sources/Tracking/KavrelTrackMacroReplacer.h"
#include "Tests/Fuzz/FuzzSupport.h"

// The ad answer path: protobuf parse, conversion into ads, their validity check and the macro replacement
// of every tracking URL they carry. Failures must come back as an error, never as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavrel::platform::foundation::Error error;
  const auto ads = KavrelAdResponseData::responseDataListFromAdResponseData(std::span(data, size), 1, &error);
  if (!ads) {
    KAVREL_FUZZ_CHECK(!error.domain.empty());
    return 0;
  }
  const KavrelTrackMacroReplacer::MacroMap macros = {{"__CLICK_ID__", "c1"}};
  for (const auto& ad : *ads) {
    KAVREL_FUZZ_CHECK(ad != nullptr);
    (void)ad->isValid();
    if (!ad->adTracking()) continue;
    for (int64_t type = KavrelTrackingEventTypeUnspecified; type <= 16; ++type) {
      for (const auto& url : ad->adTracking()->URLsForEventType(type)) {
        (void)KavrelTrackMacroReplacer::replaceURL(url, int64_t{25}, macros);
      }
    }
  }
  return 0;
}
