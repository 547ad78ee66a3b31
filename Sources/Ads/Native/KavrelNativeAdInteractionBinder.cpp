/*
 * Implements the tracking helper of a native renderer. Every impression and click report first
 * calls bindAdData. That call keeps one track engine per bound ad data, and it builds a new engine
 * from the ad's response and its recorded metadata whenever a different ad data arrives. Show
 * start and show success bypass the engine and go to the lifecycle monitor, and each is
 * deduplicated by load id in its own field. Click contexts are built fresh on every call from the
 * same metadata.
 */
#include "Sources/Ads/Native/KavrelNativeAdInteractionBinder.h"

#include <KavrelAdSDK/KavrelBaseNativeAdData.h>

#include "Sources/Ads/Native/KavrelNativeAdDataAccess.h"
#include "Sources/Click/KavrelAdClickContextFactory.h"
#include "Sources/Loading/KavrelNativeAdMetadataStore.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"
#include "Sources/Tracking/KavrelTrackEngine.h"

namespace {

// Click contexts always use this ad type, not the one resolved from metadata.
constexpr const char* kAdTypeNative = "native";

// Both helpers yield nullopt when no metadata was recorded, so the engine, the monitor and the
// click context then receive no ids.
std::optional<std::string> metadataSlotId(const std::shared_ptr<const KavrelNativeAdLoadMetadata>& metadata) {
  return metadata ? std::optional<std::string>(metadata->slotId()) : std::nullopt;
}
std::optional<std::string> metadataLoadId(const std::shared_ptr<const KavrelNativeAdLoadMetadata>& metadata) {
  return metadata ? std::optional<std::string>(metadata->loadId()) : std::nullopt;
}

}  // namespace

KavrelNativeAdInteractionBinder::KavrelNativeAdInteractionBinder(std::string fallbackAdType)
    : fallbackAdType_(std::move(fallbackAdType)) {}

std::string KavrelNativeAdInteractionBinder::resolveAdTypeForMetadata(
    const std::shared_ptr<const KavrelNativeAdLoadMetadata>& metadata) const {
  // An empty recorded ad type counts as missing; for example, a metadata adType of "" with a
  // fallback of "f" gives "f".
  return metadata && !metadata->adType().empty() ? metadata->adType() : fallbackAdType_;
}

void KavrelNativeAdInteractionBinder::bindAdData(const std::shared_ptr<KavrelBaseNativeAdData>& adData) {
  // Reuse needs all three conditions: a non-null ad data, the same object as the weakly held one
  // while it is still alive, and an existing engine. Otherwise the engine is replaced below.
  if (adData && boundAdData_.lock() == adData && trackEngine_) return;
  boundAdData_ = adData;
  auto ad = KavrelNativeAdDataAccess::adData(adData);
  // A null ad data, or one without a loaded ad, leaves no engine, so the report that follows does
  // nothing.
  if (!ad) {
    trackEngine_ = nullptr;
    return;
  }
  auto metadata = KavrelNativeAdMetadataStore::metadataForAdData(adData);
  trackEngine_ = KavrelTrackEngine::createWithAdData(ad, resolveAdTypeForMetadata(metadata),
                                                     metadataSlotId(metadata), metadataLoadId(metadata));
}

void KavrelNativeAdInteractionBinder::reportImpressionForAdData(
    const std::shared_ptr<KavrelBaseNativeAdData>& adData) {
  bindAdData(adData);
  // Binding first means the first report for an ad data is what creates its engine.
  if (trackEngine_) trackEngine_->reportImpression();
}

void KavrelNativeAdInteractionBinder::reportClickForAdData(
    const std::shared_ptr<KavrelBaseNativeAdData>& adData, const std::string& source) {
  bindAdData(adData);
  if (trackEngine_) trackEngine_->reportClickWithSource(source);
}

void KavrelNativeAdInteractionBinder::reportClickSuccessForAdData(
    const std::shared_ptr<KavrelBaseNativeAdData>& adData, const std::string& source) {
  bindAdData(adData);
  if (trackEngine_) trackEngine_->reportClickSuccessWithSource(source);
}

void KavrelNativeAdInteractionBinder::reportClickFailForAdData(
    const std::shared_ptr<KavrelBaseNativeAdData>& adData, const std::string& source) {
  bindAdData(adData);
  if (trackEngine_) trackEngine_->reportClickFailWithSource(source);
}

void KavrelNativeAdInteractionBinder::reportShowStartForAdData(
    const std::shared_ptr<KavrelBaseNativeAdData>& adData) {
  auto metadata = KavrelNativeAdMetadataStore::metadataForAdData(adData);
  auto loadId = metadataLoadId(metadata);
  // Skips when the load id matches the last one reported. Without a load id the check fails and
  // every call reports. Example: the ids "a", "a", "b" report twice, once for "a" and once for
  // "b".
  if (loadId && loadId == showStartedLoadId_) return;
  KavrelAdLifecycleMonitor::trackShowStartWithAdType(resolveAdTypeForMetadata(metadata),
                                                     metadataSlotId(metadata), loadId,
                                                     KavrelNativeAdDataAccess::adData(adData));
  // Stored after the report; storing nullopt means a later call without an id still reports.
  showStartedLoadId_ = loadId;
}

void KavrelNativeAdInteractionBinder::reportShowSuccessForAdData(
    const std::shared_ptr<KavrelBaseNativeAdData>& adData) {
  auto metadata = KavrelNativeAdMetadataStore::metadataForAdData(adData);
  auto loadId = metadataLoadId(metadata);
  // Uses its own field, so a show start for a load never suppresses the show success of that same
  // load.
  if (loadId && loadId == showResultLoadId_) return;
  KavrelAdLifecycleMonitor::trackShowSuccessWithAdType(resolveAdTypeForMetadata(metadata),
                                                       metadataSlotId(metadata), loadId,
                                                       KavrelNativeAdDataAccess::adData(adData));
  showResultLoadId_ = loadId;
}

std::shared_ptr<const KavrelClickContext> KavrelNativeAdInteractionBinder::buildClickContextForAdData(
    const std::shared_ptr<KavrelBaseNativeAdData>& adData, const std::string& area,
    const std::string& source) {
  auto metadata = KavrelNativeAdMetadataStore::metadataForAdData(adData);
  auto ad = KavrelNativeAdDataAccess::adData(adData);
  // The request id comes from the loaded ad and is nullopt when there is no loaded ad.
  return KavrelAdClickContextFactory::contextFromAdResponse(
      ad, std::string(kAdTypeNative), metadataSlotId(metadata), metadataLoadId(metadata),
      ad ? ad->requestId() : std::nullopt, area, source);
}
