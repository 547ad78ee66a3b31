#pragma once

#include <KavrelAdSDK/KavrelError.h>

#include <memory>
#include <vector>

class KavrelNativeTemplateAdData;

// What the library tells a publisher about a native template ad object and the ads it loaded. Every
// method is optional. Calls arrive on the main thread, each in a main-queue turn of its own, through the
// safe callback dispatcher; after the ad object is destroyed nothing more arrives. Held weakly.
//
// The library never sends onAdShowFailed or onAdClosed of this listener.
class KavrelNativeTemplateAdListener {
 public:
  virtual ~KavrelNativeTemplateAdListener() = default;

  // One or more ads, in the order of the response.
  virtual void onAdLoaded(const std::vector<std::shared_ptr<KavrelNativeTemplateAdData>>& /*ads*/) {}
  virtual void onAdLoadFailed(const std::shared_ptr<const KavrelError>& /*error*/) {}
  virtual void onNativeRenderSuccess(const std::shared_ptr<KavrelNativeTemplateAdData>& /*ad*/) {}
  virtual void onNativeRenderFail(const std::shared_ptr<KavrelNativeTemplateAdData>& /*ad*/,
                                  const std::shared_ptr<const KavrelError>& /*error*/) {}
  virtual void onAdShow(const std::shared_ptr<KavrelNativeTemplateAdData>& /*ad*/) {}
  virtual void onAdShowFailed(const std::shared_ptr<KavrelNativeTemplateAdData>& /*ad*/,
                              const std::shared_ptr<const KavrelError>& /*error*/) {}
  virtual void onAdClicked(const std::shared_ptr<KavrelNativeTemplateAdData>& /*ad*/) {}
  virtual void onAdClosed(const std::shared_ptr<KavrelNativeTemplateAdData>& /*ad*/) {}
  virtual void onAdCreativeClicked(const std::shared_ptr<KavrelNativeTemplateAdData>& /*ad*/) {}
};
