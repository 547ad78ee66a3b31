#pragma once

#include <KavrelAdSDK/KavrelError.h>

#include <memory>

// What the library tells a publisher about one ad of the reward-video, interstitial or splash format; the
// listener of each of those formats extends it. Every method is optional: the default does nothing, so
// a listener overrides only what it wants to hear.
//
// Calls arrive on the main thread, each in a main-queue turn of its own, in the order the ad produced
// them, through the safe callback dispatcher (what a method throws is caught and reported, never passed
// on). After the ad is destroyed nothing more arrives. The ad holds its listener weakly: the publisher
// keeps it alive.
class KavrelAdListener {
 public:
  virtual ~KavrelAdListener() = default;

  virtual void onAdLoaded() {}
  virtual void onAdLoadFailed(const std::shared_ptr<const KavrelError>& /*error*/) {}
  virtual void onAdShow() {}
  virtual void onAdShowFailed(const std::shared_ptr<const KavrelError>& /*error*/) {}
  virtual void onAdClicked() {}
  virtual void onAdClosed() {}
  virtual void onAdSkipped() {}
  virtual void onVideoPlayStart() {}
  virtual void onVideoPlayComplete() {}
  virtual void onVideoPlayError(const std::shared_ptr<const KavrelError>& /*error*/) {}
  virtual void onRenderSuccess() {}
  virtual void onRenderFail(const std::shared_ptr<const KavrelError>& /*error*/) {}
};
