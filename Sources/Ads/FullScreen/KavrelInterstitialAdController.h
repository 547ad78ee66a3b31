#pragma once

#include <memory>

#include "Sources/Ads/FullScreen/KavrelFullScreenAdController.h"

class KavrelInterstitialAdSlot;

// The interstitial controller: the full-screen controller without reward or skip, loading through the
// interstitial entry of the ad loader. Made with `create`.
class KavrelInterstitialAdController : public KavrelFullScreenAdController {
 public:
  static std::shared_ptr<KavrelInterstitialAdController> create(
      std::shared_ptr<const KavrelInterstitialAdSlot> slot);

 protected:
  explicit KavrelInterstitialAdController(std::shared_ptr<const KavrelInterstitialAdSlot> slot);
  std::shared_ptr<KavrelAdLoadTask> requestAd(const std::shared_ptr<const KavrelSdkConfig>& config,
                                              const std::string& loadId, KavrelAdLoadListSuccessBlock success,
                                              KavrelAdLoadFailureBlock failure) override;

 private:
  std::shared_ptr<const KavrelInterstitialAdSlot> slot_;
};
