#pragma once

#include <KavrelAdSDK/KavrelInterstitialAd.h>

#include <memory>
#include <string>

#include "Demo/KavrelDemoLog.h"

namespace kavrel::platform::ui {
class ViewController;
}

// Loads one interstitial in the given display mode ("fullscreen" or "half_screen", the latter as a card
// 0.8 of the screen wide and 0.65 high), shows it as soon as it is ready and logs every callback. The ad
// is destroyed after a failed load, a failed show or its close. Main thread only. Owns the ad; holds the
// presenting view controller weakly.
class KavrelInterstitialDemoHandler : public KavrelInterstitialAdListener,
                                      public std::enable_shared_from_this<KavrelInterstitialDemoHandler> {
 public:
  static std::shared_ptr<KavrelInterstitialDemoHandler> initWithSlotId(const std::string& slotId,
                                                                       const std::string& displayMode,
                                                                       KavrelDemoLogFunction log);

  void loadAndShowFromViewController(
      const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController);
  void destroy();
  KavrelInterstitialAd* ad() const { return ad_.get(); }

  void onAdLoaded() override;
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) override;
  void onAdShow() override;
  void onAdShowFailed(const std::shared_ptr<const KavrelError>& error) override;
  void onAdClicked() override;
  void onAdClosed() override;

  explicit KavrelInterstitialDemoHandler(KavrelDemoLogFunction log) : log_(std::move(log)) {}

 private:
  void log(const std::string& text) const {
    if (log_) log_(text);
  }

  KavrelDemoLogFunction log_;
  std::weak_ptr<kavrel::platform::ui::ViewController> viewController_;
  std::unique_ptr<KavrelInterstitialAd> ad_;
};
