#pragma once

#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelBannerAdListener.h>
#include <KavrelAdSDK/KavrelBannerAdSlot.h>

#include <memory>
#include <string>

namespace kavrel::platform::ui {
class View;
}
class KavrelBannerAdController;
class KavrelBannerAdListener;
struct KavrelBannerAdInternal;

// A banner: a self-sized view you place in your own layout. Build a slot, create the ad, set a listener,
// `load`, and on `onAdLoaded` add `bannerView()` to a view of yours. From then on the banner runs by
// itself: once its view is in a window it watches for exposure and replaces its ad in place at the slot's
// refresh interval (at least 15 s; not while the app is in the background or refresh is paused). When the
// view of the view controller hosting it is released, the banner destroys itself. It loads only once:
// later ads arrive by refresh.
//
// `load`, `destroy`, `setListener`, pause/resume and the reads on any thread; the view is used on the
// main thread. The ad owns its controller; the listener is held weakly. A null slot makes an ad whose
// loads fail.
class KavrelBannerAd : public std::enable_shared_from_this<KavrelBannerAd> {
 public:
  static std::shared_ptr<KavrelBannerAd> create(std::shared_ptr<const KavrelBannerAdSlot> slot);
  ~KavrelBannerAd();
  KavrelBannerAd(const KavrelBannerAd&) = delete;
  KavrelBannerAd& operator=(const KavrelBannerAd&) = delete;

  const std::string& slotId() const;
  // The view to place; null before the first successful load, after a failed load and after destroy.
  std::shared_ptr<kavrel::platform::ui::View> bannerView() const;
  // Loaded or on screen, not refreshing.
  bool isReady() const;
  // On screen (it has been in a window), refreshing included.
  bool isShowing() const;
  // Request, load, ad and slot ids of the ad on screen (no ecpm).
  std::shared_ptr<const KavrelAdMeta> getAdMeta() const;
  void setListener(const std::shared_ptr<KavrelBannerAdListener>& listener);
  void load();
  // Stops and restarts the refresh timer; a refresh under way finishes.
  void pauseRefresh();
  void resumeRefresh();
  // Final. The view stays where you put it, empty.
  void destroy();

 private:
  friend struct KavrelBannerAdInternal;
  explicit KavrelBannerAd(std::shared_ptr<KavrelBannerAdController> controller);

  std::shared_ptr<KavrelBannerAdController> controller_;
};
