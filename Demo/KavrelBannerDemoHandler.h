#pragma once

#include <KavrelAdSDK/KavrelBannerAd.h>
#include <KavrelAdSDK/KavrelBannerAdListener.h>

#include <memory>
#include <string>

#include "Demo/KavrelDemoLog.h"

namespace kavrel::platform::ui {
class View;
}

// Loads one auto-refreshing banner, mounts its view across the container (70 points high, centred) on load
// and on every refresh, and logs every callback. The screen destroys it before the next embedded ad.
// Main thread only. Owns the ad object; holds the container weakly.
class KavrelBannerDemoHandler : public KavrelBannerAdListener,
                                public std::enable_shared_from_this<KavrelBannerDemoHandler> {
 public:
  static std::shared_ptr<KavrelBannerDemoHandler> initWithSlotId(const std::string& slotId,
                                                                 KavrelDemoLogFunction log);

  void loadInContainer(const std::shared_ptr<kavrel::platform::ui::View>& container);
  // Stop and restart the auto refresh.
  void pause();
  void resume();
  void destroy();
  const std::shared_ptr<KavrelBannerAd>& ad() const { return ad_; }

  void onAdLoaded(const std::shared_ptr<KavrelBannerAd>& ad) override;
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) override;
  void onAdShow(const std::shared_ptr<KavrelBannerAd>& ad) override;
  void onAdClicked(const std::shared_ptr<KavrelBannerAd>& ad) override;
  void onAdDestroyed(const std::shared_ptr<KavrelBannerAd>& ad) override;
  void onAdRefreshed(const std::shared_ptr<KavrelBannerAd>& ad) override;
  void onAdRefreshFailed(const std::shared_ptr<const KavrelError>& error) override;

  explicit KavrelBannerDemoHandler(KavrelDemoLogFunction log) : log_(std::move(log)) {}

 private:
  void log(const std::string& text) const {
    if (log_) log_(text);
  }
  void attach(const std::shared_ptr<KavrelBannerAd>& ad);

  KavrelDemoLogFunction log_;
  std::weak_ptr<kavrel::platform::ui::View> container_;
  std::shared_ptr<KavrelBannerAd> ad_;
};
