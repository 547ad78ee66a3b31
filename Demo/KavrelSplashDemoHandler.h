#pragma once

#include <KavrelAdSDK/KavrelSplashAd.h>
#include <KavrelAdSDK/KavrelSplashAdListener.h>

#include <memory>
#include <string>

#include "Demo/KavrelDemoLog.h"
#include "Platform/UI/ViewController.h"

// The full-screen host a splash is shown in: a black view controller presented over the app.
class KavrelSplashHostViewController : public kavrel::platform::ui::ViewController {
 public:
  static std::shared_ptr<KavrelSplashHostViewController> create();
  const char* className() const override { return "KavrelSplashHostViewController"; }
  void viewDidLoad() override;
};

// Loads one splash sized to the presenter's window (the main screen when the presenter has none yet),
// presents the host over the presenter once the ad is ready and shows the ad in the host's view; logs
// every callback and destroys the ad (dismissing the host) once it failed, was skipped or closed.
// Main thread only. Owns the ad and the host; holds the presenter weakly.
class KavrelSplashDemoHandler : public KavrelSplashAdListener,
                                public std::enable_shared_from_this<KavrelSplashDemoHandler> {
 public:
  static std::shared_ptr<KavrelSplashDemoHandler> initWithSlotId(const std::string& slotId,
                                                                 KavrelDemoLogFunction log);

  void loadAndShowFromViewController(
      const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController);
  void pause();
  void resume();
  void destroy();
  KavrelSplashAd* ad() const { return ad_.get(); }
  const std::shared_ptr<KavrelSplashHostViewController>& hostViewController() const { return host_; }

  void onAdLoaded() override;
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) override;
  void onAdShow() override;
  void onAdShowFailed(const std::shared_ptr<const KavrelError>& error) override;
  void onAdClicked() override;
  void onAdClosed() override;
  void onAdSkipped() override;
  void onAdCountdown(int64_t remainingSeconds) override;

  KavrelSplashDemoHandler(std::string slotId, KavrelDemoLogFunction log)
      : slotId_(std::move(slotId)), log_(std::move(log)) {}

 private:
  void log(const std::string& text) const {
    if (log_) log_(text);
  }
  void logAndDestroy(const std::string& text);

  std::string slotId_;
  KavrelDemoLogFunction log_;
  std::weak_ptr<kavrel::platform::ui::ViewController> presenter_;
  std::shared_ptr<KavrelSplashHostViewController> host_;
  std::unique_ptr<KavrelSplashAd> ad_;
};
