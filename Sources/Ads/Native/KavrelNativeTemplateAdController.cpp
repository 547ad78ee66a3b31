/*
 * Native template controller built on the typed native base: it issues the load request for its
 * slot, wraps each returned ad into template ad data wired to a fresh renderer and to this
 * controller as render callback, and turns the ad data's render, show and click reports into
 * listener calls posted through the base. A render failure first calls recoverFrequencyForAdData,
 * and a show first calls recordAdShow, before the listener is told.
 */
#include "Sources/Ads/Native/KavrelNativeTemplateAdController.h"

#include <KavrelAdSDK/KavrelNativeTemplateAdSlot.h>

#include "Sources/Ads/Native/KavrelNativeAdDataAccess.h"
#include "Sources/Ads/Native/KavrelNativeTemplateAdRenderer.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"

using View = kavrel::platform::ui::View;

std::shared_ptr<KavrelNativeTemplateAdController> KavrelNativeTemplateAdController::create(
    std::shared_ptr<const KavrelNativeTemplateAdSlot> slot) {
  return std::make_shared<KavrelNativeTemplateAdController>(std::move(slot));
}

KavrelNativeTemplateAdController::KavrelNativeTemplateAdController(
    std::shared_ptr<const KavrelNativeTemplateAdSlot> slot)
    : KavrelTypedNativeAdController(slot ? slot->slotId() : std::string(), slot ? slot->adCount() : 0),
      slot_(std::move(slot)) {}

std::string KavrelNativeTemplateAdController::monitorAdType() const {
  return KavrelMonitorAdTypeNativeTemplate;
}

std::shared_ptr<KavrelAdLoadTask> KavrelNativeTemplateAdController::requestAd(
    const std::shared_ptr<const KavrelSdkConfig>& config, const std::string& loadId,
    KavrelAdLoadListSuccessBlock success, KavrelAdLoadFailureBlock failure) {
  return KavrelAdLoader::loadNativeTemplateAdWithSlot(slot_, config, loadId, std::move(success),
                                                      std::move(failure));
}

std::shared_ptr<KavrelBaseNativeAdData> KavrelNativeTemplateAdController::wrapAd(
    const std::shared_ptr<const KavrelAdResponseData>& ad) {
  auto adData = KavrelNativeAdDataAccess::makeTemplateAdData(ad);
  // Each ad gets its own renderer, so ads from one load never share an engine or views.
  KavrelNativeAdDataAccess::setRenderer(*adData, KavrelNativeTemplateAdRenderer::create());
  // The ad data keeps this callback weakly, so its reports stop once the controller is gone;
  // shared_from_this needs the controller to be owned by a shared_ptr, which create provides.
  KavrelNativeAdDataAccess::setRenderCallback(
      *adData, std::static_pointer_cast<KavrelNativeTemplateAdController>(shared_from_this()));
  return adData;
}

void KavrelNativeTemplateAdController::nativeTemplateAdRendererDidRenderAdView(
    const std::shared_ptr<KavrelNativeTemplateAdData>& adData, const std::shared_ptr<View>&) {
  postToListener("onNativeRenderSuccess",
                 [adData](KavrelNativeTemplateAdListener& l) { l.onNativeRenderSuccess(adData); });
}

void KavrelNativeTemplateAdController::nativeTemplateAdRendererDidFailToRender(
    const std::shared_ptr<KavrelNativeTemplateAdData>& adData,
    const std::shared_ptr<const KavrelError>& error) {
  recoverFrequencyForAdData(adData, error);
  postToListener("onNativeRenderFail",
                 [adData, error](KavrelNativeTemplateAdListener& l) { l.onNativeRenderFail(adData, error); });
}

void KavrelNativeTemplateAdController::nativeTemplateAdRendererDidShowAd(
    const std::shared_ptr<KavrelNativeTemplateAdData>& adData) {
  recordAdShow();
  postToListener("onAdShow", [adData](KavrelNativeTemplateAdListener& l) { l.onAdShow(adData); });
}

void KavrelNativeTemplateAdController::nativeTemplateAdRendererDidClickAd(
    const std::shared_ptr<KavrelNativeTemplateAdData>& adData) {
  postToListener("onAdClicked", [adData](KavrelNativeTemplateAdListener& l) { l.onAdClicked(adData); });
}

void KavrelNativeTemplateAdController::nativeTemplateAdRendererDidClickCreative(
    const std::shared_ptr<KavrelNativeTemplateAdData>& adData) {
  postToListener("onAdCreativeClicked",
                 [adData](KavrelNativeTemplateAdListener& l) { l.onAdCreativeClicked(adData); });
}
