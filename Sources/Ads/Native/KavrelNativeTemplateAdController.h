#pragma once

#include <KavrelAdSDK/KavrelNativeTemplateAdData.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdListener.h>

#include <memory>

#include "Sources/Ads/Native/KavrelBaseNativeAdController.h"
#include "Sources/Ads/Native/KavrelNativeAdRendererCallbacks.h"

class KavrelNativeTemplateAdSlot;

// The native template controller: loads the slot's ads ("native_template"), wraps each into a
// KavrelNativeTemplateAdData with its own template renderer, and relays the ad data objects' render,
// show and click reports to the publisher's listener (a render failure first asks the frequency manager
// to take back its load; a show first stamps the last-show time). Threads as in the base.
class KavrelNativeTemplateAdController
    : public KavrelTypedNativeAdController<KavrelNativeTemplateAdListener, KavrelNativeTemplateAdData>,
      public KavrelNativeTemplateAdRendererCallback {
 public:
  static std::shared_ptr<KavrelNativeTemplateAdController> create(
      std::shared_ptr<const KavrelNativeTemplateAdSlot> slot);
  explicit KavrelNativeTemplateAdController(std::shared_ptr<const KavrelNativeTemplateAdSlot> slot);

  // --- reports of the ad data objects ---
  void nativeTemplateAdRendererDidRenderAdView(
      const std::shared_ptr<KavrelNativeTemplateAdData>& adData,
      const std::shared_ptr<kavrel::platform::ui::View>& view) override;
  void nativeTemplateAdRendererDidFailToRender(const std::shared_ptr<KavrelNativeTemplateAdData>& adData,
                                               const std::shared_ptr<const KavrelError>& error) override;
  void nativeTemplateAdRendererDidShowAd(const std::shared_ptr<KavrelNativeTemplateAdData>& adData) override;
  void nativeTemplateAdRendererDidClickAd(const std::shared_ptr<KavrelNativeTemplateAdData>& adData) override;
  void nativeTemplateAdRendererDidClickCreative(
      const std::shared_ptr<KavrelNativeTemplateAdData>& adData) override;

 protected:
  std::string monitorAdType() const override;
  const char* listenerProtocolName() const override { return "KavrelNativeTemplateAdListener"; }
  std::shared_ptr<KavrelAdLoadTask> requestAd(const std::shared_ptr<const KavrelSdkConfig>& config,
                                              const std::string& loadId, KavrelAdLoadListSuccessBlock success,
                                              KavrelAdLoadFailureBlock failure) override;
  std::shared_ptr<KavrelBaseNativeAdData> wrapAd(
      const std::shared_ptr<const KavrelAdResponseData>& ad) override;

 private:
  const std::shared_ptr<const KavrelNativeTemplateAdSlot> slot_;
};
