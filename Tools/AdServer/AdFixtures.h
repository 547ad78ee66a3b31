#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Sources/Proto/ad_response.pb.h"

// Canned ads of the reference ad server, one slot per format, shared with the tests and benchmarks that
// need a realistic answer. Every ad carries the material its format shows, an impression event and the
// usual click and progress events; tracking URLs point back at `trackingOrigin` ("https://host[:port]")
// under "/track/<adId>/<event>".
//
// Pure functions; any thread.
namespace kavrel::tools::fixtures {

namespace pb = kavrel::ad::response::v1_1;

// The slot ids the ad endpoint answers with a fixture, one per format.
inline constexpr const char* kSplashSlotId = "fixture_splash";
inline constexpr const char* kBannerSlotId = "fixture_banner";
inline constexpr const char* kInterstitialSlotId = "fixture_interstitial";
inline constexpr const char* kNativeSelfRenderSlotId = "fixture_native_self_render";
inline constexpr const char* kNativeTemplateSlotId = "fixture_native_template";
inline constexpr const char* kRewardVideoSlotId = "fixture_reward_video";

// The six slot ids above, in this order: splash, banner, interstitial, native self-render, native
// template, reward video.
std::vector<std::string> fixtureSlotIds();

// The ad type number (the schema's AdType) a fixture slot serves; nothing for any other slot id.
std::optional<int> adTypeForSlotId(std::string_view slotId);

// One typical ad of `adType` (1..6): id `adId`, material of its format, display settings, click target,
// app information, tracking block with macros and, for reward video, reward information.
pb::Ad typicalAd(int adType, std::string_view adId, std::string_view trackingOrigin);

// The answer to a load of `slotId`: code 0 with the slot's ad in `data.ad` for the single formats, two
// (self-render) or three (template) ads in `data.ads` for the native formats; code 90202 (unknown slot)
// and no data for any other slot id. `requestId` is echoed.
pb::AdResponse responseForSlotId(std::string_view slotId, std::string_view requestId,
                                 std::string_view trackingOrigin);

// A bare answer with a result code and message and no data.
pb::AdResponse codeResponse(int32_t code, std::string_view message, std::string_view requestId);

}  // namespace kavrel::tools::fixtures
