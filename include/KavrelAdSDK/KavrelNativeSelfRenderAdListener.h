#pragma once

#include <KavrelAdSDK/KavrelError.h>

#include <memory>
#include <vector>

class KavrelNativeSelfRenderAdData;

// What the library tells a publisher about a native self-render ad object and the ads it loaded. Same
// delivery rules as KavrelNativeTemplateAdListener. The library never sends onAdClosed.
class KavrelNativeSelfRenderAdListener {
 public:
  virtual ~KavrelNativeSelfRenderAdListener() = default;

  virtual void onAdLoaded(const std::vector<std::shared_ptr<KavrelNativeSelfRenderAdData>>& /*ads*/) {}
  virtual void onAdLoadFailed(const std::shared_ptr<const KavrelError>& /*error*/) {}
  virtual void onAdShow(const std::shared_ptr<KavrelNativeSelfRenderAdData>& /*ad*/) {}
  virtual void onAdShowFailed(const std::shared_ptr<KavrelNativeSelfRenderAdData>& /*ad*/,
                              const std::shared_ptr<const KavrelError>& /*error*/) {}
  virtual void onAdClicked(const std::shared_ptr<KavrelNativeSelfRenderAdData>& /*ad*/) {}
  virtual void onAdClosed(const std::shared_ptr<KavrelNativeSelfRenderAdData>& /*ad*/) {}
  virtual void onAdCreativeClicked(const std::shared_ptr<KavrelNativeSelfRenderAdData>& /*ad*/) {}
};
