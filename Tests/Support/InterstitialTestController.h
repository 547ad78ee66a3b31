#pragma once

#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>

#include <memory>
#include <string>

#include "Sources/Ads/Controller/KavrelBaseAdController.h"
#include "Sources/Loading/KavrelAdLoader.h"

namespace kavrel::test {

// An interstitial controller as a format would write it: only the loader entry and the names. The
// server-bound suites load through it.
class InterstitialTestController : public KavrelBaseAdController {
 public:
  explicit InterstitialTestController(const std::string& slotId)
      : KavrelBaseAdController(slotId),
        slot_(KavrelInterstitialAdSlot::builder()->withSlotId(slotId)->build()) {}

 protected:
  std::string monitorAdType() const override { return "interstitial"; }
  std::string listenerProtocolName() const override { return "KavrelInterstitialAdListener"; }
  std::shared_ptr<KavrelAdLoadTask> requestAd(const std::shared_ptr<const KavrelSdkConfig>& config,
                                              const std::string& loadId, KavrelAdLoadListSuccessBlock success,
                                              KavrelAdLoadFailureBlock failure) override {
    return KavrelAdLoader::loadInterstitialAdWithSlot(
        slot_, config, loadId, singleAdSuccess(std::move(success)), std::move(failure));
  }

 private:
  std::shared_ptr<const KavrelInterstitialAdSlot> slot_;
};

}  // namespace kavrel::test
