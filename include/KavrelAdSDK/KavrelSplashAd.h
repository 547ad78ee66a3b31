#pragma once

#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelSplashAdListener.h>
#include <KavrelAdSDK/KavrelSplashAdSlot.h>

#include <memory>
#include <string>

namespace kavrel::platform::ui {
class View;
}
class KavrelSplashAdController;

// A splash ad for the app's launch screen. Build a slot, create the ad, set a listener, `load`, and once
// `onAdLoaded` arrived show it in a container view of yours (usually covering the launch screen),
// optionally with a brand view placed in the template's brand area. The ad closes and ends itself (as if
// destroyed) when its countdown or video ends, on a skip or on a click; it cannot be loaded again.
//
// `load`, `destroy`, `setListener` and the reads on any thread; the show, pause and resume on the main
// thread. The listener is held weakly. A null slot makes an ad whose loads fail.
class KavrelSplashAd {
 public:
  explicit KavrelSplashAd(std::shared_ptr<const KavrelSplashAdSlot> slot);
  ~KavrelSplashAd();
  KavrelSplashAd(const KavrelSplashAd&) = delete;
  KavrelSplashAd& operator=(const KavrelSplashAd&) = delete;

  const std::string& slotId() const;
  bool isReady() const;
  bool isShowing() const;
  void setListener(const std::shared_ptr<KavrelSplashAdListener>& listener);
  // Request, load, ad and slot ids of the loaded ad (no ecpm).
  std::shared_ptr<const KavrelAdMeta> getAdMeta() const;
  void load();
  void showInContainer(const std::shared_ptr<kavrel::platform::ui::View>& container);
  void showInContainer(const std::shared_ptr<kavrel::platform::ui::View>& container,
                       const std::shared_ptr<kavrel::platform::ui::View>& brandView);
  // Pause and resume the countdown, video and shake-to-click of the ad on screen (e.g. around a sheet
  // of your own).
  void onPause();
  void onResume();
  void destroy();

 private:
  std::shared_ptr<KavrelSplashAdController> controller_;
};
