/*
 * Implements the native ad data object that publishers see. Its read-only fields pass straight
 * through to the loaded ad response, and each one falls back to an empty string, zero, an empty
 * list or null when there is no response or the response lacks the value. The listener slots and
 * the destroyed flag live in a separately allocated State, and one recursive mutex guards all
 * three. The video controls forward to the renderer core that rendererCore() returns, and they do
 * nothing once the object is destroyed. destroy() runs its body at most once: it clears both
 * listeners and then calls onDestroy().
 */
#include <KavrelAdSDK/KavrelBaseNativeAdData.h>

#include <algorithm>
#include <mutex>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Format.h"
#include "Sources/Ads/Native/KavrelNativeAdDataAccess.h"
#include "Sources/Ads/Native/KavrelNativeAdRendererCore.h"
#include "Sources/Model/KavrelAdResponseData.h"

// The lock-guarded part.
struct KavrelBaseNativeAdData::State {
  // Recursive, so a thread that already holds the lock can take it again without deadlocking;
  // every read and write of the three fields below goes through it in this file.
  mutable std::recursive_mutex mutex;
  std::shared_ptr<KavrelNativeVideoListener> videoListener;
  std::shared_ptr<KavrelDownloadListener> downloadListener;
  // Set once by destroy() and never cleared; the video controls and isDestroyed() read it.
  bool destroyed = false;
};

namespace {

// Turns an absent optional into an empty string, so callers cannot tell a missing value from an
// empty one.
std::string orEmpty(const std::optional<std::string>& value) { return value.value_or(std::string()); }

}  // namespace

// adData may be null, and every field accessor then returns its empty default; State is allocated
// here and owned for the object's whole lifetime.
KavrelBaseNativeAdData::KavrelBaseNativeAdData(std::shared_ptr<const KavrelAdResponseData> adData)
    : adData_(std::move(adData)), state_(std::make_unique<State>()) {}

KavrelBaseNativeAdData::~KavrelBaseNativeAdData() = default;

// --- fields -----------------------------------------------------------------------------------------

std::string KavrelBaseNativeAdData::adId() const {
  return adData_ ? orEmpty(adData_->adId()) : std::string();
}
std::optional<int64_t> KavrelBaseNativeAdData::ecpm() const {
  return adData_ ? adData_->ecpm() : std::nullopt;
}
std::string KavrelBaseNativeAdData::title() const { return adData_ ? orEmpty(adData_->title()) : ""; }
std::string KavrelBaseNativeAdData::adDescription() const {
  return adData_ ? orEmpty(adData_->adDescription()) : "";
}
std::string KavrelBaseNativeAdData::imageUrl() const { return adData_ ? orEmpty(adData_->imageUrl()) : ""; }
std::string KavrelBaseNativeAdData::iconUrl() const { return adData_ ? orEmpty(adData_->iconUrl()) : ""; }
std::vector<std::string> KavrelBaseNativeAdData::imageList() const {
  return adData_ ? adData_->imageList() : std::vector<std::string>{};
}
std::string KavrelBaseNativeAdData::ctaText() const { return adData_ ? adData_->ctaText() : ""; }
std::string KavrelBaseNativeAdData::clickUrl() const { return adData_ ? orEmpty(adData_->clickUrl()) : ""; }
std::string KavrelBaseNativeAdData::source() const { return adData_ ? orEmpty(adData_->source()) : ""; }
std::string KavrelBaseNativeAdData::materialType() const { return adData_ ? adData_->materialType() : ""; }
std::string KavrelBaseNativeAdData::videoUrl() const { return adData_ ? orEmpty(adData_->videoUrl()) : ""; }
int64_t KavrelBaseNativeAdData::videoWidth() const { return adData_ ? adData_->videoWidth() : 0; }
int64_t KavrelBaseNativeAdData::videoHeight() const { return adData_ ? adData_->videoHeight() : 0; }
std::string KavrelBaseNativeAdData::interactionType() const {
  return adData_ ? orEmpty(adData_->interactionType()) : "";
}
std::string KavrelBaseNativeAdData::videoCoverUrl() const {
  return adData_ ? orEmpty(adData_->videoCoverUrl()) : "";
}
// False when there is no loaded ad.
bool KavrelBaseNativeAdData::isExpired() const { return adData_ && adData_->isExpired(); }

std::shared_ptr<const KavrelImage> KavrelBaseNativeAdData::image() const {
  const std::string url = imageUrl();
  // imageUrl() is empty whenever adData_ is null, so returning early here also means the adData_
  // dereferences below only run with a response present; a present but empty URL gives null too.
  if (url.empty()) return nullptr;
  return KavrelImage::create(url, adData_->imageWidth(), adData_->imageHeight(), adData_->imageMimeType());
}

std::vector<std::shared_ptr<const KavrelImage>> KavrelBaseNativeAdData::images() const {
  return adData_ ? adData_->imageObjects() : std::vector<std::shared_ptr<const KavrelImage>>{};
}

std::shared_ptr<const KavrelImage> KavrelBaseNativeAdData::icon() const {
  const std::string url = iconUrl();
  if (url.empty()) return nullptr;
  // The icon carries only its URL, with width and height passed as 0 and no MIME type.
  return KavrelImage::create(url, 0, 0, std::nullopt);
}

std::string KavrelBaseNativeAdData::description() const {
  // The className() value comes first; for example, adId "a1" and title "Sale" give that name
  // followed by {adId='a1', title='Sale'}.
  return kavrel::platform::foundation::stringWithFormat("%@{adId='%@', title='%@'}", std::string(className()),
                                                        adId(), title());
}

// --- listeners --------------------------------------------------------------------------------------

void KavrelBaseNativeAdData::setVideoListener(const std::shared_ptr<KavrelNativeVideoListener>& listener) {
  // Each listener setter and getter takes the same lock as destroy(), so a getter sees the old
  // listener, the new one, or null once destroy has cleared it.
  std::lock_guard lock(state_->mutex);
  state_->videoListener = listener;
}
std::shared_ptr<KavrelNativeVideoListener> KavrelBaseNativeAdData::videoListener() const {
  std::lock_guard lock(state_->mutex);
  return state_->videoListener;
}
void KavrelBaseNativeAdData::setDownloadListener(const std::shared_ptr<KavrelDownloadListener>& listener) {
  std::lock_guard lock(state_->mutex);
  state_->downloadListener = listener;
}
std::shared_ptr<KavrelDownloadListener> KavrelBaseNativeAdData::downloadListener() const {
  std::lock_guard lock(state_->mutex);
  return state_->downloadListener;
}

// --- video ------------------------------------------------------------------------------------------

void KavrelBaseNativeAdData::playVideo() {
  // A destroyed object never calls rendererCore(), and a null renderer also makes the call a
  // no-op.
  auto renderer = isDestroyed() ? nullptr : rendererCore();
  if (renderer) renderer->notifyVideoResume();
}
void KavrelBaseNativeAdData::pauseVideo() {
  auto renderer = isDestroyed() ? nullptr : rendererCore();
  if (renderer) renderer->notifyVideoPause();
}
void KavrelBaseNativeAdData::setVideoMuted(bool muted) {
  auto renderer = isDestroyed() ? nullptr : rendererCore();
  if (renderer) renderer->setVideoMuted(muted);
}
int64_t KavrelBaseNativeAdData::videoCurrentPositionMs() const {
  auto renderer = isDestroyed() ? nullptr : rendererCore();
  // Negative positions reported by the player are clamped to 0.
  return renderer ? std::max<int64_t>(renderer->videoCurrentPositionMs(), 0) : 0;
}
int64_t KavrelBaseNativeAdData::videoDurationMs() const {
  if (isDestroyed()) return 0;
  auto renderer = rendererCore();
  // The player's duration wins once it is positive; until then the ad's own duration is used,
  // clamped at 0. Example: player 0 and ad 15000 give 15000; player 14800 gives 14800; player 0
  // and ad -1 give 0.
  if (const int64_t player = renderer ? renderer->videoDurationMs() : 0; player > 0) return player;
  return adData_ ? std::max<int64_t>(adData_->videoDuration(), 0) : 0;
}

// --- destroy ----------------------------------------------------------------------------------------

void KavrelBaseNativeAdData::destroy() {
  std::shared_ptr<KavrelNativeVideoListener> videoListener;
  std::shared_ptr<KavrelDownloadListener> downloadListener;
  {
    std::lock_guard lock(state_->mutex);
    // A second or later call returns here, so onDestroy() runs at most once.
    if (state_->destroyed) return;
    state_->destroyed = true;
    // Released after the lock: a listener's destructor is publisher code.
    videoListener = std::move(state_->videoListener);
    downloadListener = std::move(state_->downloadListener);
  }
  // Holds a strong reference across onDestroy(), so the object stays alive even if onDestroy()
  // drops the last outside owner; the reference is null when the object is not owned by a
  // shared_ptr.
  auto keep = weak_from_this().lock();
  onDestroy();
}

bool KavrelBaseNativeAdData::isDestroyed() const {
  std::lock_guard lock(state_->mutex);
  return state_->destroyed;
}

// When already on the main thread, teardown finishes before this returns; otherwise it is queued
// on the main queue and this returns at once.
void KavrelBaseNativeAdData::runOnMainThread(std::function<void()> teardown) {
  namespace dispatch = kavrel::platform::dispatch;
  if (dispatch::MainQueue::onMainThread()) {
    teardown();
  } else {
    dispatch::MainQueue::shared().async(std::move(teardown));
  }
}

std::shared_ptr<const KavrelAdResponseData> KavrelNativeAdDataAccess::adData(
    const std::shared_ptr<const KavrelBaseNativeAdData>& adData) {
  // Reads the private adData_ member; a null ad data object gives null.
  return adData ? adData->adData_ : nullptr;
}
