#pragma once

#include <KavrelAdSDK/KavrelAdListener.h>
#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>

#include <memory>
#include <string>

class KavrelInterstitialAdController;

namespace kavrel::platform::ui {
class ViewController;
}

// The interstitial listener: KavrelAdListener; an interstitial never calls `onAdSkipped`.
class KavrelInterstitialAdListener : public KavrelAdListener {};

// An interstitial ad, shown full screen or as a half-screen or dialog card (the slot's display mode).
// Threads and lifetime as KavrelRewardVideoAd.
class KavrelInterstitialAd {
 public:
  explicit KavrelInterstitialAd(std::shared_ptr<const KavrelInterstitialAdSlot> slot);
  ~KavrelInterstitialAd();
  KavrelInterstitialAd(const KavrelInterstitialAd&) = delete;
  KavrelInterstitialAd& operator=(const KavrelInterstitialAd&) = delete;

  void setListener(const std::shared_ptr<KavrelInterstitialAdListener>& listener);
  void load();
  void showFromViewController(const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController);
  bool isReady() const;
  bool isShowing() const;
  const std::string& slotId() const;
  std::shared_ptr<const KavrelAdMeta> getAdMeta() const;
  void destroy();

 private:
  std::shared_ptr<KavrelInterstitialAdController> controller_;
};
