#pragma once

#include <KavrelAdSDK/KavrelNativeSelfRenderAdData.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdListener.h>

#include <memory>

#include "Sources/Ads/Native/KavrelBaseNativeAdController.h"
#include "Sources/Ads/Native/KavrelNativeAdRendererCallbacks.h"

class KavrelNativeSelfRenderAdSlot;

// The native self-render controller: loads the slot's ads ("native_self_render"), wraps each into a
// KavrelNativeSelfRenderAdData with its own self-render renderer, and relays show, show failure and
// click reports to the publisher's listener (a show failure first asks the frequency manager to take
// back its load; a show first stamps the last-show time). Threads as in the base.
class KavrelNativeSelfRenderAdController
    : public KavrelTypedNativeAdController<KavrelNativeSelfRenderAdListener, KavrelNativeSelfRenderAdData>,
      public KavrelNativeSelfRenderAdRendererCallback {
 public:
  static std::shared_ptr<KavrelNativeSelfRenderAdController> create(
      std::shared_ptr<const KavrelNativeSelfRenderAdSlot> slot);
  explicit KavrelNativeSelfRenderAdController(std::shared_ptr<const KavrelNativeSelfRenderAdSlot> slot);

  // --- reports of the renderer and the ad data objects ---
  void nativeSelfRenderAdRendererDidShowAd(
      const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData) override;
  void nativeSelfRenderAdRendererDidFailToShowAd(const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData,
                                                 const std::shared_ptr<const KavrelError>& error) override;
  void nativeSelfRenderAdRendererDidClickAd(
      const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData) override;
  void nativeSelfRenderAdRendererDidClickCreative(
      const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData) override;

 protected:
  std::string monitorAdType() const override;
  const char* listenerProtocolName() const override { return "KavrelNativeSelfRenderAdListener"; }
  std::shared_ptr<KavrelAdLoadTask> requestAd(const std::shared_ptr<const KavrelSdkConfig>& config,
                                              const std::string& loadId, KavrelAdLoadListSuccessBlock success,
                                              KavrelAdLoadFailureBlock failure) override;
  std::shared_ptr<KavrelBaseNativeAdData> wrapAd(
      const std::shared_ptr<const KavrelAdResponseData>& ad) override;

 private:
  const std::shared_ptr<const KavrelNativeSelfRenderAdSlot> slot_;
};
