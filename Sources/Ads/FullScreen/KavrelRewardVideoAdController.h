#pragma once

#include <memory>

#include "Sources/Ads/FullScreen/KavrelFullScreenAdController.h"

class KavrelRewardVideoAdSlot;

// The reward-video controller: the full-screen controller with reward and skip, loading through the
// reward-video entry of the ad loader. Made with `create`.
class KavrelRewardVideoAdController : public KavrelFullScreenAdController {
 public:
  static std::shared_ptr<KavrelRewardVideoAdController> create(
      std::shared_ptr<const KavrelRewardVideoAdSlot> slot);

 protected:
  explicit KavrelRewardVideoAdController(std::shared_ptr<const KavrelRewardVideoAdSlot> slot);
  std::shared_ptr<KavrelAdLoadTask> requestAd(const std::shared_ptr<const KavrelSdkConfig>& config,
                                              const std::string& loadId, KavrelAdLoadListSuccessBlock success,
                                              KavrelAdLoadFailureBlock failure) override;

 private:
  std::shared_ptr<const KavrelRewardVideoAdSlot> slot_;
};
