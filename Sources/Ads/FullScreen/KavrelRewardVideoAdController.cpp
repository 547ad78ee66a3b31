/*
 * Specializes the full-screen controller for reward video: the constructor gives the base the
 * reward-video ad type, listener name and a true flag for reward and skip, and the request step
 * loads through the loader's reward-video entry.
 */
#include "Sources/Ads/FullScreen/KavrelRewardVideoAdController.h"

#include <KavrelAdSDK/KavrelAdType.h>
#include <KavrelAdSDK/KavrelRewardVideoAdSlot.h>

#include "Sources/Loading/KavrelAdLoader.h"

std::shared_ptr<KavrelRewardVideoAdController> KavrelRewardVideoAdController::create(
    std::shared_ptr<const KavrelRewardVideoAdSlot> slot) {
  // Built with new rather than make_shared because the constructor is protected.
  return std::shared_ptr<KavrelRewardVideoAdController>(new KavrelRewardVideoAdController(std::move(slot)));
}

KavrelRewardVideoAdController::KavrelRewardVideoAdController(
    std::shared_ptr<const KavrelRewardVideoAdSlot> slot)
    : KavrelFullScreenAdController(slot, {KavrelAdTypeRewardVideo, "KavrelRewardVideoAdListener", true}),
      slot_(std::move(slot)) {}

std::shared_ptr<KavrelAdLoadTask> KavrelRewardVideoAdController::requestAd(
    const std::shared_ptr<const KavrelSdkConfig>& config, const std::string& loadId,
    KavrelAdLoadListSuccessBlock success, KavrelAdLoadFailureBlock failure) {
  return KavrelAdLoader::loadRewardVideoAdWithSlot(slot_, config, loadId, singleAdSuccess(std::move(success)),
                                                   std::move(failure));
}
