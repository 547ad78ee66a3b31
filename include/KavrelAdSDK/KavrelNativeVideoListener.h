#pragma once

#include <KavrelAdSDK/KavrelError.h>

#include <cstdint>
#include <memory>

class KavrelBaseNativeAdData;

// What the library tells a publisher about the video of one native ad. Every method is optional. Unlike
// the ad listeners, these calls are made synchronously, on the main thread, where the player reports
// them; the first argument is always the ad data object whose video it is. The ad data holds the
// listener strongly until it is destroyed.
class KavrelNativeVideoListener {
 public:
  virtual ~KavrelNativeVideoListener() = default;

  virtual void onVideoLoad(const std::shared_ptr<KavrelBaseNativeAdData>& /*adData*/) {}
  virtual void onVideoStart(const std::shared_ptr<KavrelBaseNativeAdData>& /*adData*/) {}
  // Only for a pause the publisher asked for (`pauseVideo`).
  virtual void onVideoPause(const std::shared_ptr<KavrelBaseNativeAdData>& /*adData*/) {}
  virtual void onVideoResume(const std::shared_ptr<KavrelBaseNativeAdData>& /*adData*/) {}
  virtual void onVideoProgress(const std::shared_ptr<KavrelBaseNativeAdData>& /*adData*/,
                               int64_t /*currentMs*/, int64_t /*durationMs*/) {}
  virtual void onVideoComplete(const std::shared_ptr<KavrelBaseNativeAdData>& /*adData*/) {}
  virtual void onVideoError(const std::shared_ptr<KavrelBaseNativeAdData>& /*adData*/,
                            const std::shared_ptr<const KavrelError>& /*error*/) {}
};
