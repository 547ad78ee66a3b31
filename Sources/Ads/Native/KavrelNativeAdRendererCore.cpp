/*
 * Implements the shared engine behind native renderers. It watches a view for exposure of the
 * bound ad, routes taps through a click manager, and drives an optional video player. Three small
 * adapters hold the renderer, and the ad data, weakly and forward player events, accepted clicks
 * and click outcomes back into it, so none of them keeps the renderer alive. Tracking goes through
 * the owned interaction binder, while reportShow, reportClick and the ad data's video listener
 * carry the other reports. showStarted_ and showCompleted_ pair attachExposureToView with
 * handleExposure, so closePendingShowIfNeeded can report a show that never reached exposure.
 */
#include "Sources/Ads/Native/KavrelNativeAdRendererCore.h"

#include <KavrelAdSDK/KavrelBaseNativeAdData.h>
#include <KavrelAdSDK/KavrelNativeVideoListener.h>
#include <KavrelAdSDK/KavrelSdkError.h>

#include "Platform/Foundation/Format.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/View.h"
#include "Sources/Ads/Native/KavrelNativeAdDataAccess.h"
#include "Sources/Ads/Native/KavrelNativeAdInteractionBinder.h"
#include "Sources/Click/KavrelClickManager.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelInteractionHandler.h"
#include "Sources/Click/KavrelInteractionType.h"
#include "Sources/Core/Dispatcher/KavrelSafeCallbackDispatcher.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Loading/KavrelNativeAdMetadataStore.h"
#include "Sources/Media/KavrelVideoPlayerView.h"
#include "Sources/Model/KavrelAdResponseConfig.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelClickSource.h"
#include "Sources/Template/Strategies/KavrelTemplateStrategySupport.h"
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"
#include "Sources/Tracking/KavrelExposureDetector.h"

namespace ui = kavrel::platform::ui;

namespace {

constexpr const char* kTag = "NativeAdRenderer";
constexpr int64_t kReleasedBeforeExposureCode = -999;

}  // namespace

// The player view's reports, to the renderer held weakly.
class KavrelNativeRendererVideoAdapter final : public KavrelVideoPlayerViewCallback {
 public:
  explicit KavrelNativeRendererVideoAdapter(std::weak_ptr<KavrelNativeAdRendererCore> renderer)
      : renderer_(std::move(renderer)) {}
  void onPrepared() override {
    with([](auto& r) { r.handleVideoPrepared(); });
  }
  void onPlayStart() override {
    with([](auto& r) { r.handleVideoPlayStart(); });
  }
  void onResume() override {
    with([](auto& r) { r.handleVideoResume(); });
  }
  void onPlayingWithCurrentPositionMs(int64_t position, int64_t duration) override {
    with([&](auto& r) { r.handleVideoPlaying(position, duration); });
  }
  void onCompleted() override {
    with([](auto& r) { r.handleVideoCompleted(); });
  }
  void onFirstFrameRendered() override {
    with([](auto& r) {
      KavrelLog::d(kTag, "video onFirstFrameRendered");
      r.handleVideoFirstFrameRendered();
    });
  }
  // Mute changes are ignored and nothing is forwarded.
  void onMuteStateChanged(bool) override {}
  void onErrorWithCode(int64_t code, const std::string& message) override {
    with([&](auto& r) { r.handleVideoError(code, message); });
  }

 private:
  template <typename F>
  void with(F&& f) {
    // An event that arrives after the renderer is gone is dropped.
    if (auto r = renderer_.lock()) f(*r);
  }
  std::weak_ptr<KavrelNativeAdRendererCore> renderer_;
};

// An accepted click: the click report, then CLICK tracking.
class KavrelNativeRendererClickAdapter final : public KavrelClickCallback {
 public:
  KavrelNativeRendererClickAdapter(std::weak_ptr<KavrelNativeAdRendererCore> renderer,
                                   std::weak_ptr<KavrelBaseNativeAdData> adData, bool creative)
      : renderer_(std::move(renderer)), adData_(std::move(adData)), creative_(creative) {}
  // Reached only once the click manager accepts the tap. If the renderer or the ad data is gone,
  // nothing is reported; otherwise reportClick runs before CLICK tracking.
  void onAdClicked(const std::shared_ptr<const KavrelClickContext>&) override {
    auto renderer = renderer_.lock();
    auto adData = adData_.lock();
    if (!renderer || !adData) return;
    renderer->reportClick(adData, creative_);
    renderer->binder_->reportClickForAdData(adData, KavrelClickSourceUser);
  }

 private:
  std::weak_ptr<KavrelNativeAdRendererCore> renderer_;
  std::weak_ptr<KavrelBaseNativeAdData> adData_;
  bool creative_;
};

// The route's outcome: CLICK_SUCCESS or CLICK_FAIL tracking.
class KavrelNativeRendererOutcomeAdapter final : public KavrelClickOutcomeCallback {
 public:
  KavrelNativeRendererOutcomeAdapter(std::weak_ptr<KavrelNativeAdRendererCore> renderer,
                                     std::weak_ptr<KavrelBaseNativeAdData> adData)
      : renderer_(std::move(renderer)), adData_(std::move(adData)) {}
  void onClickHandledWithContext(const std::shared_ptr<const KavrelClickContext>&,
                                 const std::shared_ptr<const KavrelClickResult>& result) override {
    auto renderer = renderer_.lock();
    auto adData = adData_.lock();
    if (!renderer || !adData || !result) return;
    // A result that is neither success nor failure produces no tracking.
    if (result->isSuccess()) {
      renderer->binder_->reportClickSuccessForAdData(adData, KavrelClickSourceUser);
    } else if (result->isFailure()) {
      renderer->binder_->reportClickFailForAdData(adData, KavrelClickSourceUser);
    }
  }

 private:
  std::weak_ptr<KavrelNativeAdRendererCore> renderer_;
  std::weak_ptr<KavrelBaseNativeAdData> adData_;
};

KavrelNativeAdRendererCore::KavrelNativeAdRendererCore(std::string fallbackAdType)
    : binder_(std::make_shared<KavrelNativeAdInteractionBinder>(std::move(fallbackAdType))) {}

// Clearing the callback before releasePlayer stops further player events from reaching the
// adapter. A player view the caller supplied stays in its hierarchy; only one this renderer
// created is removed.
KavrelNativeAdRendererCore::~KavrelNativeAdRendererCore() {
  if (exposureDetector_) exposureDetector_->detach();
  if (videoPlayerView_) {
    videoPlayerView_->setCallback(nullptr);
    videoPlayerView_->releasePlayer();
    if (ownsEmbeddedVideoPlayerView_) videoPlayerView_->removeFromSuperview();
  }
}

// Resolved on each call from the metadata of the currently bound ad data.
std::string KavrelNativeAdRendererCore::adTypeForMonitor() const {
  return binder_->resolveAdTypeForMetadata(KavrelNativeAdMetadataStore::metadataForAdData(boundAdData()));
}

void KavrelNativeAdRendererCore::setExposureVisibilityEvaluatorForTesting(VisibilityEvaluator evaluator) {
  exposureVisibilityEvaluatorForTesting_ = std::move(evaluator);
}

// --- exposure ---------------------------------------------------------------------------------------

void KavrelNativeAdRendererCore::attachExposureToView(const std::shared_ptr<View>& view) {
  // Detaches any previous detector first, so only one view is watched at a time.
  detachExposure();
  auto adData = boundAdData();
  // The ad's own server values, not the sanitised display configuration.
  int64_t durationMs = KavrelExposureDetectorDefaultDurationMs;
  double ratio = KavrelExposureDetectorDefaultVisibleRatio;
  if (auto ad = KavrelNativeAdDataAccess::adData(adData)) {
    if (const auto& config = ad->config()) {
      // Each server value replaces its default separately, so a config that sets only the ratio
      // keeps the default duration.
      durationMs = config->viewabilityMinDurationMs().value_or(durationMs);
      ratio = config->viewabilityMinRatio().value_or(ratio);
    }
  }
  // Marks a show as started but not yet exposed; closePendingShowIfNeeded relies on this pair of
  // flags.
  showStarted_ = true;
  showCompleted_ = false;
  binder_->reportShowStartForAdData(adData);
  std::weak_ptr<KavrelNativeAdRendererCore> weak = weak_from_this();
  // The exposure callback holds the renderer weakly, so the detector does not keep it alive.
  exposureDetector_ = KavrelExposureDetector::attachToView(
      view,
      [weak] {
        if (auto self = weak.lock()) self->handleExposure();
      },
      durationMs, ratio, exposureVisibilityEvaluatorForTesting_);
}

void KavrelNativeAdRendererCore::handleExposure() {
  auto adData = boundAdData();
  // Exposure after destroy, or without bound ad data, reports nothing.
  if (!adData || destroyed_) return;
  // Keeps the renderer alive through the reports below, which call into outside code.
  auto keep = shared_from_this();
  KavrelLog::dFormat(kTag, "onExposed: adId=%@",
                     adData->adId().empty() ? std::string("null") : adData->adId());
  // Impression and show success are tracked before showCompleted_ is set and before reportShow
  // runs.
  binder_->reportImpressionForAdData(adData);
  binder_->reportShowSuccessForAdData(adData);
  showCompleted_ = true;
  reportShow(adData);
}

void KavrelNativeAdRendererCore::detachExposure() {
  if (exposureDetector_) exposureDetector_->detach();
  exposureDetector_ = nullptr;
}

void KavrelNativeAdRendererCore::closePendingShowIfNeeded() {
  auto adData = boundAdData();
  // Only a show that started and never reached exposure counts as a failure. The flags are reset
  // in every case, so a second call reports nothing.
  if (showStarted_ && !showCompleted_ && adData) {
    auto metadata = KavrelNativeAdMetadataStore::metadataForAdData(adData);
    KavrelAdLifecycleMonitor::trackShowFailureWithAdType(
        binder_->resolveAdTypeForMetadata(metadata),
        metadata ? std::optional<std::string>(metadata->slotId()) : std::nullopt,
        metadata ? std::optional<std::string>(metadata->loadId()) : std::nullopt,
        KavrelNativeAdDataAccess::adData(adData), kReleasedBeforeExposureCode,
        releasedBeforeExposureMessage());
  }
  showStarted_ = false;
  showCompleted_ = false;
}

// --- clicks -----------------------------------------------------------------------------------------

void KavrelNativeAdRendererCore::bindClickViews(const Views& views, bool creative) {
  std::weak_ptr<KavrelNativeAdRendererCore> weak = weak_from_this();
  (creative ? creativeBindings_ : ordinaryBindings_).bindViews(views, [weak, creative] {
    if (auto self = weak.lock()) self->handleNativeClickCreative(creative);
  });
}

void KavrelNativeAdRendererCore::unbindClickViews(bool creative) {
  (creative ? creativeBindings_ : ordinaryBindings_).unbindAll();
}

void KavrelNativeAdRendererCore::ensureClickManager() {
  // Created lazily; repeated calls keep the same manager.
  if (!clickManager_) clickManager_ = KavrelClickManager::create();
}

void KavrelNativeAdRendererCore::destroyClickManager() {
  // The manager is destroyed before the reference is dropped, and a later ensureClickManager
  // creates a fresh one.
  if (clickManager_) clickManager_->destroy();
  clickManager_ = nullptr;
}

void KavrelNativeAdRendererCore::handleNativeClickCreative(bool creative) {
  auto keep = shared_from_this();
  auto adData = boundAdData();
  // Without a click manager or ad data, or after destroy, the tap is neither routed nor tracked;
  // reportClick still runs whenever ad data exists.
  if (!clickManager_ || !adData || destroyed_) {
    if (adData) reportClick(adData, creative);
    return;
  }
  // Creative taps use the CTA area, and ordinary taps use ordinaryClickArea().
  const std::string area = creative ? std::string(KavrelClickAreaCTA) : ordinaryClickArea();
  auto context = binder_->buildClickContextForAdData(adData, area, KavrelClickSourceUser);
  // The local copy holds a reference to the manager for the whole call, even if clickManager_ is
  // reset in the meantime.
  auto clickManager = clickManager_;
  clickManager->handleClickWithResult(
      context, std::make_shared<KavrelNativeRendererClickAdapter>(weak_from_this(), adData, creative),
      std::make_shared<KavrelNativeRendererOutcomeAdapter>(weak_from_this(), adData));
}

// --- video ------------------------------------------------------------------------------------------

bool KavrelNativeAdRendererCore::startVideoInContainer(const std::shared_ptr<View>& container, bool hidden,
                                                       std::string_view configuredLogFormat) {
  auto adData = boundAdData();
  if (!container || !adData) return false;
  // A container that is itself a player view is used directly and is not removed on release.
  auto player = std::dynamic_pointer_cast<KavrelVideoPlayerView>(container);
  ownsEmbeddedVideoPlayerView_ = false;
  if (!player) {
    // Otherwise a new player is created to fill the container through edge constraints and is
    // marked as owned, so release removes it.
    player = KavrelVideoPlayerView::create(container->bounds());
    player->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    container->addSubview(player);
    player->setTranslatesAutoresizingMaskIntoConstraints(false);
    KavrelConstraintList pins;
    KavrelPinEdges(pins, player, container);
    ui::LayoutConstraint::activateConstraints(pins);
    ownsEmbeddedVideoPlayerView_ = true;
  }
  videoPlayerView_ = player;
  // A fresh adapter is made for each start, and any previous one is dropped here.
  videoAdapter_ = std::make_shared<KavrelNativeRendererVideoAdapter>(weak_from_this());
  videoStarted_ = false;
  player->setHidden(hidden);
  player->setCallback(videoAdapter_);
  // Playback always starts muted; setVideoMuted changes that later.
  player->setMute(true);
  player->setVideoSizeWithWidth(adData->videoWidth(), adData->videoHeight());
  player->setVideoUrl(adData->videoUrl());
  player->start();
  // configuredLogFormat comes from the caller and receives the redacted video URL.
  KavrelLog::dFormat(kTag, configuredLogFormat, KavrelLog::redactURL(adData->videoUrl()));
  return true;
}

// Follows the same steps as the destructor, then resets every video field so the next start begins
// from scratch.
void KavrelNativeAdRendererCore::releaseVideoResources() {
  if (videoPlayerView_) {
    videoPlayerView_->setCallback(nullptr);
    videoPlayerView_->releasePlayer();
    if (ownsEmbeddedVideoPlayerView_) videoPlayerView_->removeFromSuperview();
  }
  videoPlayerView_ = nullptr;
  videoAdapter_ = nullptr;
  ownsEmbeddedVideoPlayerView_ = false;
  videoStarted_ = false;
}

void KavrelNativeAdRendererCore::notifyVideoPause() {
  // Pauses and notifies only while playing, so repeated calls send onVideoPause once.
  if (!videoPlayerView_ || !videoPlayerView_->isPlaying()) return;
  videoPlayerView_->pause();
  notifyVideoListener("onVideoPause", [](auto& l, auto& ad) { l.onVideoPause(ad); });
  KavrelLog::d(kTag, "notifyVideoPause: paused");
}

void KavrelNativeAdRendererCore::notifyVideoResume() {
  // Resumes only a player that is prepared and not playing. No listener is called here;
  // onVideoResume is sent from handleVideoResume when the player view reports onResume.
  if (!videoPlayerView_ || videoPlayerView_->isPlaying() || !videoPlayerView_->isPrepared()) return;
  videoPlayerView_->resume();
  KavrelLog::d(kTag, "notifyVideoResume: resumed");
}

void KavrelNativeAdRendererCore::setVideoMuted(bool muted) {
  if (!destroyed_ && videoPlayerView_) videoPlayerView_->setMute(muted);
}

int64_t KavrelNativeAdRendererCore::videoCurrentPositionMs() const {
  return destroyed_ || !videoPlayerView_ ? 0 : videoPlayerView_->currentPositionMs();
}

int64_t KavrelNativeAdRendererCore::videoDurationMs() const {
  return destroyed_ || !videoPlayerView_ ? 0 : videoPlayerView_->durationMs();
}

template <typename Call>
void KavrelNativeAdRendererCore::notifyVideoListener(const char* method, Call&& call) {
  // The listener is read from the ad data, under its lock, at the moment of each event; no bound
  // ad data or no listener means no call. The dispatcher name joins the listener class and the
  // method, for example KavrelNativeVideoListener.onVideoPause.
  auto adData = boundAdData();
  auto listener = adData ? adData->videoListener() : nullptr;
  if (!listener) return;
  KavrelSafeCallbackDispatcher::dispatchWithName(std::string("KavrelNativeVideoListener.") + method,
                                                 [&] { call(*listener, adData); });
}

void KavrelNativeAdRendererCore::reportVideoError(const std::shared_ptr<const KavrelError>& error) {
  notifyVideoListener("onVideoError", [&](auto& l, auto& ad) { l.onVideoError(ad, error); });
}

void KavrelNativeAdRendererCore::handleVideoPrepared() {
  KavrelLog::d(kTag, "video onPrepared");
  notifyVideoListener("onVideoLoad", [](auto& l, auto& ad) { l.onVideoLoad(ad); });
}

void KavrelNativeAdRendererCore::handleVideoPlayStart() {
  // videoStarted_ stays true from play start until completion or release.
  videoStarted_ = true;
  KavrelLog::d(kTag, "video onPlayStart");
  notifyVideoListener("onVideoStart", [](auto& l, auto& ad) { l.onVideoStart(ad); });
}

void KavrelNativeAdRendererCore::handleVideoResume() {
  KavrelLog::d(kTag, "video onResume");
  notifyVideoListener("onVideoResume", [](auto& l, auto& ad) { l.onVideoResume(ad); });
}

void KavrelNativeAdRendererCore::handleVideoPlaying(int64_t positionMs, int64_t durationMs) {
  auto adData = boundAdData();
  // Only a positive player duration is written back to the loaded ad, so a 0 reported before the
  // duration is known leaves the ad's value unchanged.
  if (auto ad = durationMs > 0 ? KavrelNativeAdDataAccess::adData(adData) : nullptr)
    ad->updateVideoDurationFromPlayer(durationMs);
  notifyVideoListener("onVideoProgress",
                      [&](auto& l, auto& ad) { l.onVideoProgress(ad, positionMs, durationMs); });
}

void KavrelNativeAdRendererCore::handleVideoCompleted() {
  videoStarted_ = false;
  KavrelLog::d(kTag, "video onCompleted");
  notifyVideoListener("onVideoComplete", [](auto& l, auto& ad) { l.onVideoComplete(ad); });
}

void KavrelNativeAdRendererCore::handleVideoError(int64_t code, const std::string& message) {
  KavrelLog::dFormat(kTag, "video onError: code=%ld, msg=%@", code, message);
  // The code and message are wrapped into a video play error that reaches the listener as
  // onVideoError; no tracking or state change happens here.
  reportVideoError(KavrelSdkError::videoPlayError(
      kavrel::platform::foundation::stringWithFormat("播放器错误(%ld): %@", code, message)));
}
