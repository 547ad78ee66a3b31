/*
 * Self-render controller on top of the typed native controller. It supplies the monitor ad type
 * and requests ads through the loader with its slot. Each returned response is wrapped into ad
 * data that carries a new renderer and this controller as its render callback. Renderer reports
 * become listener posts: a show records the show first, and a failed show first recovers the
 * frequency count.
 */
#include "Sources/Ads/Native/KavrelNativeSelfRenderAdController.h"

#include <KavrelAdSDK/KavrelNativeSelfRenderAdSlot.h>

#include "Sources/Ads/Native/KavrelNativeAdDataAccess.h"
#include "Sources/Ads/Native/KavrelNativeSelfRenderAdRenderer.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"

using Listener = KavrelNativeSelfRenderAdListener;

std::shared_ptr<KavrelNativeSelfRenderAdController> KavrelNativeSelfRenderAdController::create(
    std::shared_ptr<const KavrelNativeSelfRenderAdSlot> slot) {
  return std::make_shared<KavrelNativeSelfRenderAdController>(std::move(slot));
}

KavrelNativeSelfRenderAdController::KavrelNativeSelfRenderAdController(
    std::shared_ptr<const KavrelNativeSelfRenderAdSlot> slot)
    : KavrelTypedNativeAdController(slot ? slot->slotId() : std::string(), slot ? slot->adCount() : 0),
      slot_(std::move(slot)) {}

std::string KavrelNativeSelfRenderAdController::monitorAdType() const {
  return KavrelMonitorAdTypeNativeSelfRender;
}

std::shared_ptr<KavrelAdLoadTask> KavrelNativeSelfRenderAdController::requestAd(
    const std::shared_ptr<const KavrelSdkConfig>& config, const std::string& loadId,
    KavrelAdLoadListSuccessBlock success, KavrelAdLoadFailureBlock failure) {
  return KavrelAdLoader::loadNativeSelfRenderAdWithSlot(slot_, config, loadId, std::move(success),
                                                        std::move(failure));
}

std::shared_ptr<KavrelBaseNativeAdData> KavrelNativeSelfRenderAdController::wrapAd(
    const std::shared_ptr<const KavrelAdResponseData>& ad) {
  auto adData = KavrelNativeAdDataAccess::makeSelfRenderAdData(ad);
  // Every wrapped ad gets its own renderer, so no renderer state is shared between ads.
  KavrelNativeAdDataAccess::setRenderer(*adData, KavrelNativeSelfRenderAdRenderer::create());
  // shared_from_this needs the controller to be shared-owned, which create provides.
  KavrelNativeAdDataAccess::setRenderCallback(
      *adData, std::static_pointer_cast<KavrelNativeSelfRenderAdController>(shared_from_this()));
  return adData;
}

void KavrelNativeSelfRenderAdController::nativeSelfRenderAdRendererDidShowAd(
    const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData) {
  recordAdShow();
  postToListener("onAdShow", [adData](Listener& l) { l.onAdShow(adData); });
}

void KavrelNativeSelfRenderAdController::nativeSelfRenderAdRendererDidFailToShowAd(
    const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData,
    const std::shared_ptr<const KavrelError>& error) {
  recoverFrequencyForAdData(adData, error);
  postToListener("onAdShowFailed", [adData, error](Listener& l) { l.onAdShowFailed(adData, error); });
}

void KavrelNativeSelfRenderAdController::nativeSelfRenderAdRendererDidClickAd(
    const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData) {
  // Only the listener is told here.
  postToListener("onAdClicked", [adData](Listener& l) { l.onAdClicked(adData); });
}

void KavrelNativeSelfRenderAdController::nativeSelfRenderAdRendererDidClickCreative(
    const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData) {
  postToListener("onAdCreativeClicked", [adData](Listener& l) { l.onAdCreativeClicked(adData); });
}
