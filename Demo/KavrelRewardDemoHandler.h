#pragma once

#include <KavrelAdSDK/KavrelRewardVideoAd.h>

#include <memory>
#include <string>

#include "Demo/KavrelDemoLog.h"

namespace kavrel::platform::ui {
class ViewController;
}

// Loads one reward-video ad, shows it from the given view controller as soon as it is ready and logs
// every callback. The ad is destroyed after it closed; a failed load or show keeps it until the handler
// is destroyed (the screen does that on the next press). Main thread only. Owns the ad; holds the
// presenting view controller weakly.
class KavrelRewardDemoHandler : public KavrelRewardVideoAdListener,
                                public std::enable_shared_from_this<KavrelRewardDemoHandler> {
 public:
  static std::shared_ptr<KavrelRewardDemoHandler> initWithSlotId(const std::string& slotId,
                                                                 KavrelDemoLogFunction log);

  void loadAndShowFromViewController(
      const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController);
  void destroy();
  // The ad object; null once destroyed.
  KavrelRewardVideoAd* ad() const { return ad_.get(); }

  void onAdLoaded() override;
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) override;
  void onAdShow() override;
  void onAdShowFailed(const std::shared_ptr<const KavrelError>& error) override;
  void onAdClicked() override;
  void onAdClosed() override;
  void onVideoPlayStart() override;
  void onVideoPlayComplete() override;
  void onVideoPlayError(const std::shared_ptr<const KavrelError>& error) override;
  void onRewardVerify(const std::shared_ptr<const KavrelRewardVerifyResult>& result) override;

  explicit KavrelRewardDemoHandler(KavrelDemoLogFunction log) : log_(std::move(log)) {}

 private:
  void log(const std::string& text) const {
    if (log_) log_(text);
  }

  KavrelDemoLogFunction log_;
  std::weak_ptr<kavrel::platform::ui::ViewController> viewController_;
  std::unique_ptr<KavrelRewardVideoAd> ad_;
};
