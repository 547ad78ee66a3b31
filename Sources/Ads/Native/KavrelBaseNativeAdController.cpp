/*
 * Runs the native load pipeline on the shared load machine: the constructor gives the base the
 * four native states, load starts a run, and on success notifyLoaded wraps each ad, records its
 * metadata, keeps the batch under the machine's lock and hands it to the subclass for delivery.
 * destroy moves the machine to destroyed before releasing the kept objects, so a batch still being
 * wrapped destroys itself instead of reaching the publisher.
 */
#include "Sources/Ads/Native/KavrelBaseNativeAdController.h"

#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelBaseNativeAdData.h>
#include <KavrelAdSDK/KavrelError.h>

#include <algorithm>
#include <utility>

#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigKeys.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Loading/KavrelAdRequestContext.h"
#include "Sources/Loading/KavrelNativeAdMetadataStore.h"

namespace {

constexpr const char* kTag = "NativeAdController";
constexpr int64_t kDefaultNativeTimeoutMs = 5000;
// Error code used when a frequency record is undone without an error of its own.
constexpr int64_t kRenderFailedCode = 30101;

// The machine's four states, in the order idle, loading, loaded, destroyed.
KavrelAdLoadStates nativeStates() {
  return KavrelAdLoadStates{KavrelNativeAdControllerStateIdle, KavrelNativeAdControllerStateLoading,
                            KavrelNativeAdControllerStateLoaded, KavrelNativeAdControllerStateDestroyed};
}

}  // namespace

// A negative ad count is kept as 0, so -2 becomes 0; other values pass through unchanged.
KavrelBaseNativeAdController::KavrelBaseNativeAdController(std::string slotId, int64_t adCount)
    : KavrelAdLoadController(std::move(slotId), nativeStates()), adCount_(std::max<int64_t>(adCount, 0)) {}

void KavrelBaseNativeAdController::load() {
  // A run refused by runLoad is only logged with the current state; nothing else changes.
  if (!runLoad()) KavrelLog::dFormat(kTag, "load ignored: state=%ld, slotId=%@", state(), slotId());
}

bool KavrelBaseNativeAdController::isLoading() const {
  return state() == KavrelNativeAdControllerStateLoading;
}

std::shared_ptr<const KavrelAdMeta> KavrelBaseNativeAdController::adMeta() const {
  return machine().adMeta(true);
}

KavrelBaseNativeAdController::AdDataList KavrelBaseNativeAdController::loadedNativeAds() const {
  // Returns a copy taken under the lock, so callers can iterate it while the controller changes
  // its own list.
  return machine().withLock([&](const KavrelAdLoadMachine::Fields&) { return loadedAds_; });
}

int64_t KavrelBaseNativeAdController::loadTimeoutMs() const {
  auto remote = KavrelRemoteConfigManager::sharedManager();
  // Example: a slot timeout of 3000 returns 3000; a slot value of 0 with a top-level 4000 returns
  // 4000; both 0 and no native key returns 5000.
  if (const int64_t slot = remote->adSlotRequestTimeoutForSlotId(slotId(), 0); slot > 0) return slot;
  if (const int64_t top = remote->longLongForKey(KavrelRemoteConfigKeyRequestTimeout, 0); top > 0) return top;
  // Not replaced by the 5000 ms default when it is 0 or less: the load then runs without a time-out.
  return remote->longLongForKey(KavrelRemoteConfigKeyNativeTimeout, kDefaultNativeTimeoutMs);
}

void KavrelBaseNativeAdController::loadStepLocked(KavrelAdLoadStep step) {
  // Only the destroy step drops the listener; every other step keeps it.
  if (step == KavrelAdLoadStep::Destroyed) clearListenerLocked();
}

void KavrelBaseNativeAdController::notifyLoaded(const KavrelAdLoadMachine::AdList& ads) {
  AdDataList wrapped;
  // A missing load id is stored as an empty string in the metadata.
  const auto loadId = this->loadId().value_or(std::string());
  for (const auto& ad : ads) {
    // Null entries are skipped, so the delivered list can be shorter than the loaded one.
    if (!ad) continue;
    auto adData = wrapAd(ad);
    // This record is what recoverFrequencyForAdData reads later to find the load id from the ad
    // data object alone.
    KavrelNativeAdMetadataStore::putAdData(adData, monitorAdType(), slotId(), loadId);
    wrapped.push_back(std::move(adData));
  }
  // Kept before the publisher hears of them, so a destroy in between still destroys them.
  const bool destroyed = machine().withLock([&](const KavrelAdLoadMachine::Fields& f) {
    if (f.state == KavrelNativeAdControllerStateDestroyed) return true;
    loadedAds_ = wrapped;
    return false;
  });
  if (destroyed) {
    // Destroyed after the lock is released; none of these objects reached the publisher.
    for (const auto& adData : wrapped) adData->destroy();
    return;
  }
  deliverLoaded(wrapped);
}

void KavrelBaseNativeAdController::clearLoadedNativeAds() {
  // Swaps the list out under the lock and destroys the objects after releasing it; a second call
  // finds an empty list and does nothing.
  auto ads = machine().withLock([&](KavrelAdLoadMachine::Fields&) { return std::exchange(loadedAds_, {}); });
  for (const auto& adData : ads) {
    if (adData) adData->destroy();
  }
}

void KavrelBaseNativeAdController::destroy() {
  // Holds a strong reference, when one exists, so the controller outlives both destroy steps of
  // this call.
  auto keep = weak_from_this().lock();
  // DESTROYED first: a batch being wrapped on the main queue meanwhile then destroys its own objects.
  destroyLoad();
  clearLoadedNativeAds();
}

void KavrelBaseNativeAdController::recoverFrequencyForAdData(
    const std::shared_ptr<KavrelBaseNativeAdData>& adData, const std::shared_ptr<const KavrelError>& error) {
  auto metadata = KavrelNativeAdMetadataStore::metadataForAdData(adData);
  // With no metadata record nothing is undone; a null error is recorded as the render failure code
  // 30101.
  if (!metadata) return;
  // The recorded ad type is this controller's own, which `recoverFrequency` uses.
  recoverFrequency(metadata->loadId(), error ? error->code() : kRenderFailedCode);
}

void KavrelBaseNativeAdController::recordAdShow() {
  // The time is kept by the shared tracker, not by this controller.
  KavrelAdRequestContextTracker::sharedTracker()->recordAdShow();
}
