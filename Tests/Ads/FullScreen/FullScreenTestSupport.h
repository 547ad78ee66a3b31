#pragma once

#include <KavrelAdSDK/KavrelRewardVideoAd.h>

#include <memory>
#include <string>

#include "Ads/Controller/ControllerTestSupport.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenAdController.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenViewController.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAdResponseParts.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"

// What the suites that show a full-screen ad on a real screen share: the controller of either format over
// the fake loader, an image ad carrying the advertiser's information, and the real screens and templates.
namespace kavrel::test::fullscreen {

class FormatController : public controller::WithFakeLoader<KavrelFullScreenAdController> {
 public:
  FormatController(bool reward, controller::FakeLoader* loader)
      : WithFakeLoader(loader, KavrelRewardVideoAdSlot::builder()->withSlotId(controller::kSlotId)->build(),
                       reward
                           ? KavrelFullScreenFormat{"reward_video", "KavrelRewardVideoAdListener", true}
                           : KavrelFullScreenFormat{"interstitial", "KavrelInterstitialAdListener", false}) {}
};

// An image ad (no video to fetch) of the format with the given advertiser's information; with an end
// card, it follows the video's completion.
inline std::shared_ptr<const KavrelAdResponseData> imageAd(bool reward, const std::string& adId,
                                                           std::shared_ptr<const KavrelAppInfo> appInfo,
                                                           bool endCard) {
  KavrelAdResponseData::Fields fields;
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = adId;
  base.requestId = "req-" + adId;
  base.adType = reward ? 6 : 3;
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  KavrelAdResponseMaterial::Fields material;
  material.creativeType = 1;
  fields.material = KavrelAdResponseMaterial::create(material);
  auto config = KavrelAdConfigBuilder::create();
  if (endCard) config->withAutoEndCard(true);
  fields.adConfig = config->build();
  fields.appInfo = std::move(appInfo);
  return KavrelAdResponseData::create(fields);
}

// Both formats show through the real view controller and its templates.
inline void useRealScreens() {
  KavrelBuiltInTemplateStrategies::registerAll();
  for (const char* type : {"reward_video", "interstitial"}) {
    KavrelFullScreenAdController::setViewFactory(
        type, [type = std::string(type)](const std::string& loadId, const std::string& requestId,
                                         const std::shared_ptr<const KavrelAdSlot>& slot) {
          return KavrelFullScreenViewController::makeForAdType(type, loadId, requestId, slot);
        });
  }
}

}  // namespace kavrel::test::fullscreen
