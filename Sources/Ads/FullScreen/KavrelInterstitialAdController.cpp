/*
 * Specializes the full-screen controller for interstitials: construction gives the base the
 * interstitial ad type, listener name and a false flag, and the request step loads through the
 * loader's interstitial entry.
 */
#include "Sources/Ads/FullScreen/KavrelInterstitialAdController.h"

#include <KavrelAdSDK/KavrelAdType.h>
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>

#include "Sources/Loading/KavrelAdLoader.h"

std::shared_ptr<KavrelInterstitialAdController> KavrelInterstitialAdController::create(
    std::shared_ptr<const KavrelInterstitialAdSlot> slot) {
  // Built with new rather than make_shared because the constructor is protected.
  return std::shared_ptr<KavrelInterstitialAdController>(new KavrelInterstitialAdController(std::move(slot)));
}

KavrelInterstitialAdController::KavrelInterstitialAdController(
    std::shared_ptr<const KavrelInterstitialAdSlot> slot)
    : KavrelFullScreenAdController(slot, {KavrelAdTypeInterstitial, "KavrelInterstitialAdListener", false}),
      slot_(std::move(slot)) {}

std::shared_ptr<KavrelAdLoadTask> KavrelInterstitialAdController::requestAd(
    const std::shared_ptr<const KavrelSdkConfig>& config, const std::string& loadId,
    KavrelAdLoadListSuccessBlock success, KavrelAdLoadFailureBlock failure) {
  // The list success block goes through the base's singleAdSuccess before the loader receives it.
  return KavrelAdLoader::loadInterstitialAdWithSlot(slot_, config, loadId,
                                                    singleAdSuccess(std::move(success)), std::move(failure));
}
