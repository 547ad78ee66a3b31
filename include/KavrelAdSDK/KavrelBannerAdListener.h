#pragma once

#include <KavrelAdSDK/KavrelError.h>

#include <memory>

class KavrelBannerAd;

// What the library tells a publisher about a banner. Every method is optional. The ad argument is the
// banner the call is about.
//
// Calls arrive on the main thread, each in a main-queue turn of its own, through the safe callback
// dispatcher (what a method throws is caught and reported, never passed on). After the first successful
// load, load errors reach the publisher only through `onAdRefreshFailed`. `onAdDestroyed` comes once, and
// only for a banner destroyed while it was on screen (it had been in a window); nothing follows it.
// `onAdClosed` is never sent: a banner that closes itself (its close button, its page's close call, its
// host screen going away) is destroyed. The banner holds its listener weakly: the publisher keeps it alive.
class KavrelBannerAdListener {
 public:
  virtual ~KavrelBannerAdListener() = default;

  // The banner view holds the ad; add it to your layout.
  virtual void onAdLoaded(const std::shared_ptr<KavrelBannerAd>& /*ad*/) {}
  virtual void onAdLoadFailed(const std::shared_ptr<const KavrelError>& /*error*/) {}
  // The ad on screen was seen (once per ad, the first and every refreshed one).
  virtual void onAdShow(const std::shared_ptr<KavrelBannerAd>& /*ad*/) {}
  virtual void onAdClicked(const std::shared_ptr<KavrelBannerAd>& /*ad*/) {}
  virtual void onAdClosed(const std::shared_ptr<KavrelBannerAd>& /*ad*/) {}
  virtual void onAdDestroyed(const std::shared_ptr<KavrelBannerAd>& /*ad*/) {}
  // A new ad replaced the one on screen in the same view.
  virtual void onAdRefreshed(const std::shared_ptr<KavrelBannerAd>& /*ad*/) {}
  // A refresh failed; the ad on screen stays.
  virtual void onAdRefreshFailed(const std::shared_ptr<const KavrelError>& /*error*/) {}
};
