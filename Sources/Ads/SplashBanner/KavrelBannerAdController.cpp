/*
 * Drives one banner ad through loading, on-screen display, exposure tracking, clicks, timed
 * refresh and teardown. It builds on the shared load controller and its machine. Banner-only
 * fields are guarded by the same lock as the machine's Fields, and the load hooks here fill in the
 * banner steps. Attaching the container moves Loaded to Showing and starts an exposure detector.
 * The first exposure starts a refresh timer, and each refresh moves Showing to Refreshing and
 * back. Publisher callbacks go through postToListener. Destroy snapshots the state, clears it, and
 * then reports. The adapter and token classes hold the controller weakly, so they never extend its
 * life.
 */
#include "Sources/Ads/SplashBanner/KavrelBannerAdController.h"

#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelBannerAd.h>
#include <KavrelAdSDK/KavrelBannerAdListener.h>
#include <KavrelAdSDK/KavrelBannerAdSlot.h>
#include <KavrelAdSDK/KavrelError.h>
#include <KavrelAdSDK/KavrelSdkError.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/TaskHandle.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Sources/Ads/SplashBanner/KavrelBannerContainerView.h"
#include "Sources/Click/KavrelAdClickContextFactory.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickManager.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelInteractionHandler.h"
#include "Sources/Click/KavrelInteractionType.h"
#include "Sources/Core/Dispatcher/KavrelSafeCallbackDispatcher.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Loading/KavrelAdLoadTask.h"
#include "Sources/Model/KavrelAdConfigBounds.h"
#include "Sources/Model/KavrelAdResponseConfig.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Template/KavrelComplianceDetailViewController.h"
#include "Sources/Template/KavrelComplianceLinkOpener.h"
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"
#include "Sources/Tracking/KavrelExposureDetector.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"
#include "Sources/Tracking/KavrelTrackEngine.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
namespace ui = kavrel::platform::ui;

namespace {

// Log tag used by every log line in this file.
constexpr const char* kTag = "BannerAd";
// Error code reported to the lifecycle monitor when a refresh in flight, or a show still waiting
// for exposure, is cut short by destroy.
constexpr int64_t kDestroyedErrorCode = -999;

using Fields = KavrelAdLoadMachine::Fields;

// Maps the generic idle, loading, loaded and destroyed states onto banner states. Showing and
// Refreshing are not among the four states passed here.
KavrelAdLoadStates bannerStates() {
  return KavrelAdLoadStates{KavrelBannerAdControllerStateIdle, KavrelBannerAdControllerStateLoading,
                            KavrelBannerAdControllerStateLoaded, KavrelBannerAdControllerStateDestroyed};
}

// Falls back to the user click source when there is no context or its source is empty.
std::string clickSourceOf(const std::shared_ptr<const KavrelClickContext>& context) {
  return context && !context->clickSource().empty() ? context->clickSource()
                                                    : std::string(KavrelClickSourceUser);
}

}  // namespace

// --- small collaborators ---------------------------------------------------------------------------

class KavrelBannerClickCallbackAdapter final : public KavrelClickCallback {
 public:
  // Holds the controller weakly, so a click that finishes after the controller is gone reports
  // nothing.
  explicit KavrelBannerClickCallbackAdapter(std::weak_ptr<KavrelBannerAdController> c) : c_(std::move(c)) {}
  void onAdClicked(const std::shared_ptr<const KavrelClickContext>& context) override {
    if (auto c = c_.lock()) c->notifyClickStartedForContext(context);
  }

 private:
  std::weak_ptr<KavrelBannerAdController> c_;
};

// Weak like the click adapter, so a late click outcome after teardown is dropped.
class KavrelBannerClickOutcomeAdapter final : public KavrelClickOutcomeCallback {
 public:
  explicit KavrelBannerClickOutcomeAdapter(std::weak_ptr<KavrelBannerAdController> c) : c_(std::move(c)) {}
  void onClickHandledWithContext(const std::shared_ptr<const KavrelClickContext>& context,
                                 const std::shared_ptr<const KavrelClickResult>& result) override {
    if (auto c = c_.lock()) c->notifyClickOutcomeWithContext(context, result);
  }

 private:
  std::weak_ptr<KavrelBannerAdController> c_;
};

// Attached to the host view controller's view; its end (with the view's) destroys the banner unless the
// binding was undone first.
class KavrelBannerLifecycleToken {
 public:
  // The controller keeps only weak references to this token. The host view's attachment is what
  // keeps the token alive.
  explicit KavrelBannerLifecycleToken(std::weak_ptr<KavrelBannerAdController> c)
      : controller_(std::move(c)) {}
  // Runs when the host view drops the attachment. If unbind has already cleared enabled, nothing
  // happens, so replacing or undoing a binding never destroys the banner.
  ~KavrelBannerLifecycleToken() {
    if (!enabled) return;
    if (auto c = controller_.lock()) c->destroyFromHostLifecycle();
  }
  bool enabled = true;

 private:
  std::weak_ptr<KavrelBannerAdController> controller_;
};

namespace {

// A process-wide mutex that guards the replaceable compliance presentation handler.
std::mutex& presentationMutex() {
  static std::mutex m;
  return m;
}
// Empty by default. While it stays empty, presentComplianceDetailWithAppInfo falls back to
// presentAnimated.
KavrelBannerAdController::ComplianceDetailPresentationHandler& presentationHandler() {
  static KavrelBannerAdController::ComplianceDetailPresentationHandler handler;
  return handler;
}
// Any exception thrown by the platform's present call is logged and swallowed, so it never escapes
// the main-queue closure.
void presentAnimated(const std::shared_ptr<ui::ViewController>& presenter,
                     const std::shared_ptr<KavrelComplianceDetailViewController>& sheet) {
  try {
    presenter->presentViewController(std::static_pointer_cast<ui::ViewController>(sheet), true);
  } catch (...) {
    KavrelLog::w(kTag, "Banner compliance detail presentation failed");
  }
}

// Builds the attachment key from the controller's address. Two banners bound to the same host view
// therefore get separate keys and don't overwrite each other's token.
std::string lifecycleKeyFor(const void* controller) {
  return "kavrel.banner.lifecycle." + std::to_string(reinterpret_cast<uintptr_t>(controller));
}

// Walks up the superview chain and returns the first view that reports a view controller. Returns
// nullptr when none does or when view is null.
std::shared_ptr<ui::ViewController> nearestViewController(const std::shared_ptr<ui::View>& view) {
  for (auto current = view; current; current = current->superview()) {
    if (auto controller = current->viewController()) return controller;
  }
  return nullptr;
}

}  // namespace

// Runs inline when already on the main thread, since a sync dispatch to the main queue from the
// main thread would block on itself. Otherwise the caller blocks until the main queue has run the
// block.
void KavrelBannerRunOnMainSync(const std::function<void()>& block) {
  if (!block) return;
  if (dispatch::MainQueue::onMainThread()) {
    block();
  } else {
    dispatch::MainQueue::shared().sync(block);
  }
}

// --- creation and reads ----------------------------------------------------------------------------

std::shared_ptr<KavrelBannerAdController> KavrelBannerAdController::create(
    std::shared_ptr<const KavrelBannerAdSlot> slot) {
  // The controller must be owned by a shared_ptr, because self() and weak_from_this() depend on
  // it.
  return std::make_shared<KavrelBannerAdController>(std::move(slot));
}

// A null slot gives an empty slot id. The click manager lives from construction until destroy
// hands it off.
KavrelBannerAdController::KavrelBannerAdController(std::shared_ptr<const KavrelBannerAdSlot> slot)
    : KavrelAdLoadController(slot ? slot->slotId() : std::string(), bannerStates()),
      slot_(std::move(slot)),
      clickManager_(KavrelClickManager::create()) {}

KavrelBannerAdController::~KavrelBannerAdController() = default;

// Only valid while a shared_ptr owns this object. Callers take a strong copy first so the object
// can't go away mid-method.
std::shared_ptr<KavrelBannerAdController> KavrelBannerAdController::self() {
  return std::static_pointer_cast<KavrelBannerAdController>(shared_from_this());
}

std::string KavrelBannerAdController::monitorAdType() const { return KavrelMonitorAdTypeBanner; }

// Banner loads go through the banner loader with this slot. singleAdSuccess adapts the success
// callback for a single-ad load.
std::shared_ptr<KavrelAdLoadTask> KavrelBannerAdController::requestAd(
    const std::shared_ptr<const KavrelSdkConfig>& config, const std::string& loadId,
    KavrelAdLoadListSuccessBlock success, KavrelAdLoadFailureBlock failure) {
  return KavrelAdLoader::loadBannerAdWithSlot(slot_, config, loadId, singleAdSuccess(std::move(success)),
                                              std::move(failure));
}

// Stored as a weak reference (read later with lock). It is ignored once destroyed, so a late
// setListener can't bring back a callback target after teardown.
void KavrelBannerAdController::setListener(const std::shared_ptr<KavrelBannerAdListener>& listener) {
  machine().withLock([&](Fields& f) {
    if (f.state != KavrelBannerAdControllerStateDestroyed) listener_ = listener;
  });
}

void KavrelBannerAdController::setAdWrapper(const std::shared_ptr<KavrelBannerAd>& adWrapper) {
  machine().withLock([&](Fields& f) {
    if (f.state != KavrelBannerAdControllerStateDestroyed) adWrapper_ = adWrapper;
  });
}

// Read under the machine lock. The container is null before rendering and after the render
// resources are cleared.
std::shared_ptr<ui::View> KavrelBannerAdController::bannerView() const {
  return machine().withLock([this](const Fields&) -> std::shared_ptr<ui::View> { return container_; });
}

// Refreshing counts as showing but not as ready, so while a refresh is in flight isReady is false
// and isShowing is true.
bool KavrelBannerAdController::isReady() const {
  const auto s = state();
  return s == KavrelBannerAdControllerStateLoaded || s == KavrelBannerAdControllerStateShowing;
}

bool KavrelBannerAdController::isShowing() const {
  const auto s = state();
  return s == KavrelBannerAdControllerStateShowing || s == KavrelBannerAdControllerStateRefreshing;
}

std::shared_ptr<const KavrelAdMeta> KavrelBannerAdController::adMeta() const {
  return machine().adMeta(false);
}

// With no slot, size type 1 is used. Each dimension is clamped to at least 1, so an unknown type
// still gives a 1x1 size, not zero.
ui::Size KavrelBannerAdController::bannerPreferredSize() const {
  const int64_t type = slot_ ? slot_->sizeType() : 1;
  return ui::Size{static_cast<double>(std::max<int64_t>(KavrelBannerAdSlot::widthForSizeType(type), 1)),
                  static_cast<double>(std::max<int64_t>(KavrelBannerAdSlot::heightForSizeType(type), 1))};
}

std::shared_ptr<ui::GestureRecognizer> KavrelBannerAdController::tapRecognizerForTesting() const {
  return tapRecognizer_;
}

std::shared_ptr<KavrelTrackEngine> KavrelBannerAdController::trackEngineForTesting() const {
  return machine().withLock([this](const Fields&) { return trackEngine_; });
}

// --- load ------------------------------------------------------------------------------------------

void KavrelBannerAdController::load() {
  // runLoad returning false means the load was refused in the current state. The refusal is only
  // logged, and no callback is sent.
  if (!runLoad()) KavrelLog::dFormat(kTag, "load ignored: state=%ld, slotId=%@", state(), slotId());
}

// Called with the machine lock held. Began and Failed drop the track engine and the show ids.
// Succeeded keeps the engine slot free for didAcceptLoadSuccess. Destroyed records whether a show
// was started but never resolved. For example, started "A" with no result gives true, while
// started "A" and result "A" gives false.
void KavrelBannerAdController::loadStepLocked(KavrelAdLoadStep step) {
  switch (step) {
    case KavrelAdLoadStep::Began:
    case KavrelAdLoadStep::Failed:
      trackEngine_.reset();
      showStartedLoadId_.reset();
      showResultLoadId_.reset();
      break;
    case KavrelAdLoadStep::Succeeded:
      showStartedLoadId_.reset();
      showResultLoadId_.reset();
      break;
    case KavrelAdLoadStep::Destroyed:
      showPendingAtDestroy_ =
          showStartedLoadId_ && !showStartedLoadId_->empty() && showStartedLoadId_ != showResultLoadId_;
      break;
  }
}

// The old refresh timer and exposure detector must stop before a new load replaces the ad. The
// detector is detached synchronously on the main thread.
void KavrelBannerAdController::didBeginLoad(const std::string& /*loadId*/) {
  cancelRefreshTimer();
  std::weak_ptr<KavrelBannerAdController> weak = self();
  KavrelBannerRunOnMainSync([weak] {
    if (auto c = weak.lock()) c->detachExposureDetector();
  });
}

void KavrelBannerAdController::didAcceptLoadSuccess(const KavrelAdLoadMachine::AdList& ads,
                                                    const std::string& loadId) {
  // Relies on the list holding at least one ad.
  const auto& ad = ads.front();
  auto engine =
      KavrelTrackEngine::createWithAdData(ad, std::string(KavrelMonitorAdTypeBanner), slotId(), loadId);
  // The engine is kept only if this load is still the Loaded one. A load that was replaced or
  // destroyed meanwhile leaves trackEngine_ untouched.
  machine().withLock([&](Fields& f) {
    if (f.state == KavrelBannerAdControllerStateLoaded && f.loadId == loadId) trackEngine_ = engine;
  });
  // The publisher's onAdLoaded comes after the view holds the ad. A first ad that yields no content still
  // counts as loaded: the container is then empty but clickable and watched.
  if (!renderBannerViewWithAdData(ad)) {
    KavrelLog::wFormat(kTag, "Banner render produced no content: slotId=%@, loadId=%@", slotId(), loadId);
  }
}

// A failed first load leaves no ad to show, so the rendered views are released.
void KavrelBannerAdController::didAcceptLoadFailure(const std::string& /*loadId*/) { clearRenderResources(); }

void KavrelBannerAdController::notifyLoaded(const KavrelAdLoadMachine::AdList& /*ads*/) {
  postToListener("onAdLoaded", [](KavrelBannerAdListener& l, const std::shared_ptr<KavrelBannerAd>& ad) {
    l.onAdLoaded(ad);
  });
}

void KavrelBannerAdController::notifyLoadFailed(const std::shared_ptr<const KavrelError>& error) {
  KavrelLog::wFormat(kTag, "load failed: slotId=%@, code=%ld, message=%@", slotId(),
                     error ? error->code() : int64_t{0}, error ? error->message() : std::string());
  postToListener("onAdLoadFailed",
                 [error](KavrelBannerAdListener& l, const std::shared_ptr<KavrelBannerAd>&) {
                   l.onAdLoadFailed(error);
                 });
}

void KavrelBannerAdController::postToListener(
    const char* method,
    std::function<void(KavrelBannerAdListener&, const std::shared_ptr<KavrelBannerAd>&)> call) {
  // These two callbacks pass the error, not the ad, so they still go out after the publisher has
  // dropped the wrapper.
  const bool carriesError =
      std::string_view(method) == "onAdLoadFailed" || std::string_view(method) == "onAdRefreshFailed";
  postPublisherCallback(std::string("KavrelBannerAdListener.") + method,
                        [call = std::move(call), carriesError](KavrelAdLoadController& base) {
                          auto& me = static_cast<KavrelBannerAdController&>(base);
                          std::shared_ptr<KavrelBannerAdListener> listener;
                          std::shared_ptr<KavrelBannerAd> ad;
                          // The listener and wrapper are taken under the lock, and the call is
                          // made after it is released, so publisher code never runs while the lock
                          // is held.
                          me.machine().withLock([&](const Fields&) {
                            listener = me.listener_.lock();
                            ad = me.adWrapper_.lock();
                          });
                          // A call about the ad needs the ad object; once the publisher dropped it there
                          // is nothing to hand over.
                          if (!listener || (!ad && !carriesError)) return;
                          call(*listener, ad);
                        });
}

// --- attach and exposure ---------------------------------------------------------------------------

bool KavrelBannerAdController::containerInWindow() const {
  // A container that is not in a window can't be seen, so exposure and foreground refresh are
  // skipped for it.
  auto container = bannerView();
  return container && container->window() != nullptr;
}

// Registers for app background and foreground events and binds teardown to the host screen. It
// then moves Loaded to Showing. In Refreshing, exposure restarts, but the timer is left for the
// refresh result to restart. In any other state nothing more happens.
void KavrelBannerAdController::handleBannerViewAttached() {
  auto keep = self();
  if (isDestroyed()) return;
  KavrelAppLifecycleHelper::sharedInstance()->registerListener(
      std::static_pointer_cast<KavrelAppLifecycleListener>(keep));
  auto container = bannerView();
  bindHostLifecycleReleaseIfNeededForView(container);
  machine().compareAndSetState(KavrelBannerAdControllerStateLoaded, KavrelBannerAdControllerStateShowing);
  const auto s = state();
  if (s != KavrelBannerAdControllerStateShowing && s != KavrelBannerAdControllerStateRefreshing) return;
  startExposureDetectionForView(container);
  if (s == KavrelBannerAdControllerStateShowing) startRefreshTimerIfNeeded();
}

// The state stays Showing, so attaching again starts exposure and the timer anew.
void KavrelBannerAdController::handleBannerViewDetached() {
  cancelRefreshTimer();
  detachExposureDetector();
}

void KavrelBannerAdController::detachExposureDetector() {
  // The detector is moved out before detaching, so a call made during detach already finds the
  // field empty.
  auto detector = std::move(exposureDetector_);
  exposureDetector_.reset();
  if (detector) detector->detach();
}

void KavrelBannerAdController::startExposureDetectionForView(const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  std::shared_ptr<const KavrelAdResponseData> ad;
  std::optional<std::string> loadId;
  bool reportStart = false;
  // Under the lock, takes the current ad and load id and marks the show start once per load id.
  // Attaching twice with load "A" reports the show start only the first time.
  const bool ok = machine().withLock([&](Fields& f) {
    if (f.state == KavrelBannerAdControllerStateDestroyed || f.loadedAds.empty() || !f.loadedAds.front())
      return false;
    ad = f.loadedAds.front();
    loadId = f.loadId;
    if (loadId && showStartedLoadId_ != loadId) {
      showStartedLoadId_ = loadId;
      reportStart = true;
    }
    return true;
  });
  if (!ok) return;
  // Any previous detector is removed first, so at most one watches the view.
  detachExposureDetector();
  if (reportStart) KavrelAdLifecycleMonitor::trackShowStartWithAdType(monitorAdType(), slotId(), loadId, ad);
  // Server config overrides the default duration and ratio only for the values it actually
  // carries.
  int64_t duration = KavrelExposureDetectorDefaultDurationMs;
  double ratio = KavrelExposureDetectorDefaultVisibleRatio;
  if (const auto& config = ad->config()) {
    duration = config->viewabilityMinDurationMs().value_or(duration);
    ratio = config->viewabilityMinRatio().value_or(ratio);
  }
  std::weak_ptr<KavrelBannerAdController> weak = self();
  // The callback holds the controller weakly, so a detector that outlives the banner triggers
  // nothing.
  exposureDetector_ = KavrelExposureDetector::attachToView(
      view,
      [weak] {
        if (auto c = weak.lock()) c->handleExposureSatisfied();
      },
      duration, ratio);
}

// Reports the show once per load id. showResultLoadId_ is set inside the lock, so repeated
// triggers for the same load return early. An empty or missing load id never counts.
void KavrelBannerAdController::handleExposureSatisfied() {
  auto keep = self();
  std::shared_ptr<const KavrelAdResponseData> ad;
  std::optional<std::string> loadId;
  std::shared_ptr<KavrelTrackEngine> engine;
  const bool first = machine().withLock([&](Fields& f) {
    if (f.state == KavrelBannerAdControllerStateDestroyed || f.loadedAds.empty() || !f.loadedAds.front() ||
        !f.loadId || f.loadId->empty() || showResultLoadId_ == f.loadId)
      return false;
    showResultLoadId_ = f.loadId;
    ad = f.loadedAds.front();
    loadId = f.loadId;
    engine = trackEngine_;
    return true;
  });
  if (!first) return;
  KavrelAdLifecycleMonitor::trackShowSuccessWithAdType(monitorAdType(), slotId(), loadId, ad);
  // No engine (for example, one dropped by a newer load) means no impression report, but
  // monitoring and onAdShow still happen.
  if (engine) engine->reportImpression();
  postToListener("onAdShow",
                 [](KavrelBannerAdListener& l, const std::shared_ptr<KavrelBannerAd>& a) { l.onAdShow(a); });
  // The interval counts from the exposure.
  startRefreshTimerIfNeeded();
}

// --- click -----------------------------------------------------------------------------------------

void KavrelBannerAdController::handleBannerTap(ui::GestureRecognizer& recognizer) {
  // Only completed taps count. The tap time is recorded before the click is handled.
  if (recognizer.state() != ui::GestureRecognizerState::Ended) return;
  lastBannerTapMonotonicMs_ = dispatch::clock().monotonicMs();
  handleAdClick();
}

// Snapshots the ad, load id and manager under the lock, then builds a user CTA click context
// outside it. The adapters receive the controller as weak references.
void KavrelBannerAdController::handleAdClick() {
  auto keep = self();
  std::shared_ptr<const KavrelAdResponseData> ad;
  std::optional<std::string> loadId;
  std::shared_ptr<KavrelClickManager> manager;
  machine().withLock([&](Fields& f) {
    if (f.state == KavrelBannerAdControllerStateDestroyed || f.loadedAds.empty()) return;
    ad = f.loadedAds.front();
    loadId = f.loadId;
    manager = clickManager_;
  });
  if (!ad || !manager) return;
  auto context = KavrelAdClickContextFactory::contextFromAdResponse(
      ad, std::string(KavrelMonitorAdTypeBanner), slotId(), loadId, ad->requestId(),
      std::string(KavrelClickAreaCTA), std::string(KavrelClickSourceUser));
  manager->handleClickWithResult(context, std::make_shared<KavrelBannerClickCallbackAdapter>(keep),
                                 std::make_shared<KavrelBannerClickOutcomeAdapter>(keep));
}

// The publisher hears of the click first, then the engine records it with the context's source.
void KavrelBannerAdController::notifyClickStartedForContext(
    const std::shared_ptr<const KavrelClickContext>& context) {
  postToListener("onAdClicked", [](KavrelBannerAdListener& l, const std::shared_ptr<KavrelBannerAd>& a) {
    l.onAdClicked(a);
  });
  if (auto engine = trackEngineForTesting()) engine->reportClickWithSource(clickSourceOf(context));
}

void KavrelBannerAdController::notifyClickOutcomeWithContext(
    const std::shared_ptr<const KavrelClickContext>& context,
    const std::shared_ptr<const KavrelClickResult>& result) {
  // A result that is neither success nor failure is not reported.
  auto engine = trackEngineForTesting();
  if (!engine || !result) return;
  if (result->isSuccess()) {
    engine->reportClickSuccessWithSource(clickSourceOf(context));
  } else if (result->isFailure()) {
    engine->reportClickFailWithSource(clickSourceOf(context));
  }
}

// --- refresh ---------------------------------------------------------------------------------------

int64_t KavrelBannerAdController::calculateRefreshIntervalSec() const {
  // Returns 0 (no refresh) when there is no ad, no slot, slot auto refresh is off, or the server
  // disables it or sends an interval of 0 or less. Otherwise it returns the largest of the slot
  // interval, the server interval and the minimum. For example, slot 20 and server 45 give at
  // least 45. With no server interval, the server term is 0.
  auto ad = loadedAdData();
  if (!ad || !slot_ || !slot_->isAutoRefreshEnabled()) return 0;
  int64_t server = 0;
  if (const auto& config = ad->config()) {
    if (config->autoRefreshEnabled() && !*config->autoRefreshEnabled()) return 0;
    if (config->refreshIntervalSec()) {
      if (*config->refreshIntervalSec() <= 0) return 0;
      server = *config->refreshIntervalSec();
    }
  }
  return std::max({slot_->refreshIntervalSec(), server, KavrelMinBannerRefreshIntervalSec});
}

// Pausing comes from two independent sources, the publisher and the app lifecycle. Clearing one
// leaves the banner paused while the other is still set.
void KavrelBannerAdController::recomputePauseLocked() {
  refreshPaused_ = manualRefreshPaused_ || appLifecycleRefreshPaused_;
}

// The block is taken out under the lock and cancelled outside it.
void KavrelBannerAdController::cancelRefreshTimer() {
  auto block = machine().withLock([this](Fields&) { return std::move(refreshBlock_); });
  if (block) block->cancel();
}

// Starts a timer only in Showing, when not paused, and with a positive interval. Any block
// installed by another caller between the cancel and the swap is cancelled too, so at most one
// stays pending.
void KavrelBannerAdController::startRefreshTimerIfNeeded() {
  cancelRefreshTimer();
  const bool runnable = machine().withLock(
      [this](const Fields& f) { return !refreshPaused_ && f.state == KavrelBannerAdControllerStateShowing; });
  if (!runnable) return;
  const int64_t seconds = calculateRefreshIntervalSec();
  if (seconds <= 0) return;
  std::weak_ptr<KavrelBannerAdController> weak = self();
  auto block = dispatch::CancellableBlock::create([weak] {
    if (auto c = weak.lock()) c->refresh();
  });
  std::shared_ptr<dispatch::CancellableBlock> dropped;
  machine().withLock([&](Fields&) {
    dropped = std::move(refreshBlock_);
    refreshBlock_ = block;
  });
  if (dropped) dropped->cancel();
  // Caps the seconds before converting to milliseconds so the product can't overflow int64.
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000;
  const int64_t delayMs = std::min(seconds, kMaxSeconds) * 1000;
  // Exceptions from the refresh are logged here rather than escaping into the main queue.
  dispatch::MainQueue::shared().asyncAfter(delayMs, [block] {
    try {
      (*block)();
    } catch (...) {
      KavrelLog::e(kTag, "Banner refresh raised");
    }
  });
}

// The compare-and-set from Showing to Refreshing lets only one refresh run at a time, and none
// while loading or destroyed. Each refresh gets a fresh UUID load id. Refusals before any request
// pass recover=false, while loader failures pass true.
void KavrelBannerAdController::refresh() {
  auto keep = self();
  if (!machine().compareAndSetState(KavrelBannerAdControllerStateShowing,
                                    KavrelBannerAdControllerStateRefreshing))
    return;
  cancelRefreshTimer();
  const std::string refreshLoadId = foundation::uuidString();
  machine().withLock([&](Fields&) { pendingRefreshLoadId_ = refreshLoadId; });
  KavrelAdLifecycleMonitor::trackLoadStartWithAdType(monitorAdType(), slotId(), refreshLoadId);

  auto config = sdkConfig();
  if (!config) {
    handleRefreshFailure(KavrelSdkError::notInitialized(), refreshLoadId, false);
    return;
  }
  if (auto refusal = loadGateError(refreshLoadId)) {
    handleRefreshFailure(refusal, refreshLoadId, false);
    return;
  }
  std::weak_ptr<KavrelBannerAdController> weak = keep;
  auto task = requestAd(
      config, refreshLoadId,
      [weak, refreshLoadId](const KavrelAdLoadMachine::AdList& ads) {
        if (auto c = weak.lock()) c->handleRefreshSuccess(ads.empty() ? nullptr : ads.front(), refreshLoadId);
      },
      [weak, refreshLoadId](int64_t code, const std::string& message) {
        if (auto c = weak.lock())
          c->handleRefreshFailure(KavrelError::create(code, message), refreshLoadId, true);
      });
  // Without a task there is nothing to store or cancel.
  if (!task) return;
  // The task is stored only if this refresh is still pending. If it already settled (for example,
  // its callback ran first) or the banner was destroyed, the task is cancelled instead.
  const bool kept = machine().withLock([&](Fields& f) {
    if (f.state != KavrelBannerAdControllerStateRefreshing || pendingRefreshLoadId_ != refreshLoadId)
      return false;
    f.currentLoadTask = task;
    return true;
  });
  if (!kept) task->cancel();
}

// Returns the banner to Showing and hands back the load task, but only if loadId is still the
// pending refresh. A stale or repeated result gets false and changes nothing.
bool KavrelBannerAdController::settleRefreshLocked(const std::string& loadId,
                                                   std::shared_ptr<KavrelAdLoadTask>* task) {
  return machine().withLock([&](Fields& f) {
    if (f.state != KavrelBannerAdControllerStateRefreshing || pendingRefreshLoadId_ != loadId) return false;
    *task = std::move(f.currentLoadTask);
    pendingRefreshLoadId_.reset();
    f.state = KavrelBannerAdControllerStateShowing;
    return true;
  });
}

void KavrelBannerAdController::handleRefreshSuccess(const std::shared_ptr<const KavrelAdResponseData>& ad,
                                                    const std::string& loadId) {
  auto keep = self();
  // An empty result is treated as a render failure and goes through the failure path with
  // recovery.
  if (!ad) {
    handleRefreshFailure(KavrelSdkError::renderFailed("Banner refresh returned empty ad"), loadId, true);
    return;
  }
  // Results for a refresh that is no longer pending are dropped before any rendering.
  const bool current = machine().withLock([&](const Fields& f) {
    return f.state == KavrelBannerAdControllerStateRefreshing && pendingRefreshLoadId_ == loadId;
  });
  if (!current) return;
  // Rendered while the old ad's state and ids are still in place.
  if (!renderBannerViewWithAdData(ad)) {
    // The old ad's state is still in place, so the failure keeps showing it.
    handleRefreshRenderFailureForLoadId(loadId);
    return;
  }
  auto engine =
      KavrelTrackEngine::createWithAdData(ad, std::string(KavrelMonitorAdTypeBanner), slotId(), loadId);
  std::shared_ptr<KavrelAdLoadTask> task;  // its load is over: dropped, not cancelled
  // All ids, the ad list and the engine are swapped in one locked step. The show ids are reset so
  // the new ad gets its own show start and exposure report.
  const bool accepted = machine().withLock([&](Fields& f) {
    if (f.state != KavrelBannerAdControllerStateRefreshing || pendingRefreshLoadId_ != loadId) return false;
    f.loadId = loadId;
    f.requestId = ad->requestId();
    f.adId = ad->adId();
    f.loadedAds = {ad};
    trackEngine_ = engine;
    pendingRefreshLoadId_.reset();
    showStartedLoadId_.reset();
    showResultLoadId_.reset();
    task = std::move(f.currentLoadTask);
    f.state = KavrelBannerAdControllerStateShowing;
    return true;
  });
  if (!accepted) return;
  KavrelAdLifecycleMonitor::trackLoadSuccessWithAdType(monitorAdType(), slotId(), loadId, ad);
  // If the container is off screen, the next attach starts exposure instead.
  if (containerInWindow()) startExposureDetectionForView(bannerView());
  postToListener("onAdRefreshed", [](KavrelBannerAdListener& l, const std::shared_ptr<KavrelBannerAd>& a) {
    l.onAdRefreshed(a);
  });
  startRefreshTimerIfNeeded();
}

// A refresh whose ad failed to render keeps the current ad. It cancels the task, recovers the
// frequency count, reports the failure and restarts the timer.
void KavrelBannerAdController::handleRefreshRenderFailureForLoadId(const std::string& loadId) {
  auto keep = self();
  auto error = KavrelSdkError::renderFailed("Banner refresh render failed");
  std::shared_ptr<KavrelAdLoadTask> task;
  if (!settleRefreshLocked(loadId, &task)) return;
  if (task) task->cancel();
  recoverFrequency(loadId, error->code());
  KavrelAdLifecycleMonitor::trackLoadFailureWithAdType(monitorAdType(), slotId(), loadId, error->code(),
                                                       error->message());
  KavrelLog::eFormat(kTag, "Banner refresh render failed, keeping current ad: slotId=%@, refreshLoadId=%@",
                     slotId(), loadId);
  postToListener("onAdRefreshFailed",
                 [error](KavrelBannerAdListener& l, const std::shared_ptr<KavrelBannerAd>&) {
                   l.onAdRefreshFailed(error);
                 });
  startRefreshTimerIfNeeded();
}

// After settling, the banner keeps the current ad and schedules the next refresh. If the current
// ad has expired, the banner is destroyed instead of left showing.
void KavrelBannerAdController::handleRefreshFailure(const std::shared_ptr<const KavrelError>& given,
                                                    const std::string& loadId, bool recover) {
  auto keep = self();
  // A null error is replaced with a generic network error, so the code and message are always
  // available.
  auto error = given ? given : KavrelSdkError::loadNetworkError("Unknown error");
  std::shared_ptr<KavrelAdLoadTask> task;
  if (!settleRefreshLocked(loadId, &task)) return;
  if (task) task->cancel();
  // recover is false for refusals made before any request.
  if (recover) recoverFrequency(loadId, error->code());
  KavrelAdLifecycleMonitor::trackLoadFailureWithAdType(monitorAdType(), slotId(), loadId, error->code(),
                                                       error->message());
  auto current = loadedAdData();
  if (current && current->isExpired()) {
    KavrelLog::wFormat(kTag,
                       "Banner refresh failed and current ad expired, destroying banner: slotId=%@, "
                       "refreshLoadId=%@",
                       slotId(), loadId);
    destroy();
    return;
  }
  postToListener("onAdRefreshFailed",
                 [error](KavrelBannerAdListener& l, const std::shared_ptr<KavrelBannerAd>&) {
                   l.onAdRefreshFailed(error);
                 });
  startRefreshTimerIfNeeded();
}

// Only the publisher's pause flag is set, and the pending timer is cancelled.
void KavrelBannerAdController::pauseRefresh() {
  const bool live = machine().withLock([this](const Fields& f) {
    if (f.state == KavrelBannerAdControllerStateDestroyed) return false;
    manualRefreshPaused_ = true;
    recomputePauseLocked();
    return true;
  });
  if (live) cancelRefreshTimer();
}

// Restarts only when the banner is Showing and no background pause is still active.
void KavrelBannerAdController::resumeRefresh() {
  const bool start = machine().withLock([this](const Fields& f) {
    if (f.state == KavrelBannerAdControllerStateDestroyed) return false;
    manualRefreshPaused_ = false;
    recomputePauseLocked();
    return !refreshPaused_ && f.state == KavrelBannerAdControllerStateShowing;
  });
  if (start) startRefreshTimerIfNeeded();
}

// Backgrounding the app pauses refresh independently of the publisher's pause.
void KavrelBannerAdController::onBackground() {
  const bool live = machine().withLock([this](const Fields& f) {
    if (f.state == KavrelBannerAdControllerStateDestroyed) return false;
    appLifecycleRefreshPaused_ = true;
    recomputePauseLocked();
    return true;
  });
  if (live) cancelRefreshTimer();
}

void KavrelBannerAdController::onForeground() {
  const bool start = machine().withLock([this](const Fields& f) {
    if (f.state == KavrelBannerAdControllerStateDestroyed) return false;
    appLifecycleRefreshPaused_ = false;
    recomputePauseLocked();
    return !refreshPaused_ && f.state == KavrelBannerAdControllerStateShowing;
  });
  // Foregrounding restarts the timer only when the container is in a window.
  if (start && containerInWindow()) startRefreshTimerIfNeeded();
}

// --- compliance ------------------------------------------------------------------------------------

void KavrelBannerAdController::setComplianceDetailPresentationHandlerForTesting(
    ComplianceDetailPresentationHandler handler) {
  // Replaces the process-wide presentation handler under its mutex, affecting every banner.
  std::lock_guard lock(presentationMutex());
  presentationHandler() = std::move(handler);
}

void KavrelBannerAdController::resetComplianceDetailPresentationHandlerForTesting() {
  std::lock_guard lock(presentationMutex());
  presentationHandler() = nullptr;
}

void KavrelBannerAdController::handleComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                                                         const std::string& elementType) {
  // Privacy and permission open a link. App name, version and developer open the detail sheet. Any
  // other element type is ignored.
  if (!appInfo || isDestroyed()) return;
  if (elementType == "privacy") {
    openComplianceURL(appInfo->privacyUrl());
  } else if (elementType == "permission") {
    openComplianceURL(appInfo->permissionUrl());
  } else if (elementType == "app_name" || elementType == "version" || elementType == "developer") {
    presentComplianceDetailWithAppInfo(appInfo);
  }
}

void KavrelBannerAdController::openComplianceURL(const std::string& url) {
  if (isDestroyed()) return;
  // Links are opened from the topmost screen above the banner. Without one, nothing opens.
  auto presenter = bannerPresenterViewController();
  if (!presenter) return;
  KavrelComplianceLinkOpener::openURLString(url, presenter);
}

void KavrelBannerAdController::presentComplianceDetailWithAppInfo(
    const std::shared_ptr<const KavrelAppInfo>& appInfo) {
  // The presenter is resolved now, and the closure later checks that it is still the same one
  // before presenting.
  auto presenter = bannerPresenterViewController();
  if (!appInfo || !presenter || isDestroyed()) return;
  auto remote = KavrelRemoteConfigManager::sharedInstance();
  // Each link is empty when there is no remote config manager.
  auto sheet = KavrelComplianceDetailViewController::create(
      appInfo, remote ? remote->stringForKey("privacy_url", "") : std::string(),
      remote ? remote->stringForKey("terms_url", "") : std::string());
  std::weak_ptr<KavrelBannerAdController> weak = self();
  // Links opened from inside the sheet go back through this controller, held weakly.
  auto openLink = [weak](const std::string& url) {
    if (auto c = weak.lock()) c->openComplianceURL(url);
  };
  sheet->setPrivacyClickHandler(openLink);
  sheet->setPermissionClickHandler(openLink);
  // Runs on the main thread. It bails out if the banner is gone, the top screen changed, or a
  // sheet from this banner is already up.
  auto present = [weak, presenter, sheet] {
    auto c = weak.lock();
    if (!c || c->isDestroyed() || c->bannerPresenterViewController() != presenter) return;
    // The presenter is the topmost screen, so a second tap would stack a second sheet on the first; the
    // sheet already up answers it.
    if (auto shown = c->complianceDetailViewController_; shown && shown->presentingViewController()) return;
    ComplianceDetailPresentationHandler handler;
    {
      std::lock_guard lock(presentationMutex());
      handler = presentationHandler();
    }
    if (handler) {
      handler(presenter, sheet);
    } else {
      presentAnimated(presenter, sheet);
    }
    // The platform refuses a sheet when the presenter already presents a screen or is out of the window;
    // only one that shows is kept to be taken away with the banner.
    if (sheet->presentingViewController()) c->complianceDetailViewController_ = sheet;
  };
  // Presents inline on the main thread, otherwise posts to the main queue.
  if (dispatch::MainQueue::onMainThread()) {
    present();
  } else {
    dispatch::MainQueue::shared().async(present);
  }
}

// Starts from the container, or the rendered view if there is no container. It takes the nearest
// view controller, falling back to the window's root. It then climbs through presented screens and
// finally picks the visible navigation child or selected tab.
std::shared_ptr<ui::ViewController> KavrelBannerAdController::bannerPresenterViewController() const {
  std::shared_ptr<ui::View> start = bannerView();
  if (!start) start = renderedView_;
  if (!start) return nullptr;
  auto controller = nearestViewController(start);
  if (!controller) {
    if (auto window = start->window()) controller = window->rootViewController();
  }
  if (!controller) return nullptr;
  while (auto presented = controller->presentedViewController()) controller = presented;
  if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(controller)) {
    if (auto visible = navigation->visibleViewController()) return visible;
  } else if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(controller)) {
    if (auto selected = tabs->selectedViewController()) return selected;
  }
  return controller;
}

// --- host lifecycle --------------------------------------------------------------------------------

void KavrelBannerAdController::bindHostLifecycleReleaseIfNeededForView(
    const std::shared_ptr<ui::View>& view) {
  // Binding to the host that is already bound does nothing. A different host first undoes the old
  // binding.
  if (!view || isDestroyed()) return;
  auto controller = nearestViewController(view);
  if (!controller) return;
  auto host = controller->view();
  if (!host || host == lifecycleHostView_.lock()) return;
  unbindHostLifecycleRelease();
  auto token = std::make_shared<KavrelBannerLifecycleToken>(self());
  // The token lives on the host view under this controller's key, so the host's teardown ends the
  // token.
  host->setAttachment(lifecycleKeyFor(this), token);
  lifecycleHostView_ = host;
  lifecycleToken_ = token;
  KavrelLog::dFormat(kTag, "Banner host lifecycle bound: slotId=%@, host=%@", slotId(),
                     std::string(controller->className()));
}

void KavrelBannerAdController::unbindHostLifecycleRelease() {
  // enabled is cleared before the attachment is removed, so the token's destructor doesn't destroy
  // the banner.
  if (auto token = lifecycleToken_.lock()) token->enabled = false;
  if (auto host = lifecycleHostView_.lock()) host->setAttachment(lifecycleKeyFor(this), nullptr);
  lifecycleHostView_.reset();
  lifecycleToken_.reset();
}

void KavrelBannerAdController::destroyFromHostLifecycle() {
  // The weak reference is empty when the controller itself is being released, and then the posted
  // block does nothing.
  std::weak_ptr<KavrelBannerAdController> weak =
      std::static_pointer_cast<KavrelBannerAdController>(weak_from_this().lock());
  // Deferred to the main queue because it is reached from a token destructor during host teardown.
  dispatch::MainQueue::shared().async([weak] {
    auto c = weak.lock();
    if (!c || c->isDestroyed()) return;
    KavrelLog::dFormat(kTag, "Banner host lifecycle destroyed, auto destroying banner: slotId=%@",
                       c->slotId());
    c->destroy();
  });
}

// --- destroy ---------------------------------------------------------------------------------------

void KavrelBannerAdController::destroyAdWrapper() {
  // Goes through the wrapper so its destroy path is followed. Does nothing once the wrapper is
  // gone.
  auto wrapper = machine().withLock([this](const Fields&) { return adWrapper_.lock(); });
  if (wrapper) wrapper->destroy();
}

void KavrelBannerAdController::destroy() {
  auto keep = weak_from_this().lock();
  // The early return applies only while the last owner lets go.
  if (!keep) return;  // only while the last owner lets go: nothing is left to tear down or tell
  std::optional<std::string> pendingRefreshLoadId;
  std::shared_ptr<KavrelBannerAdListener> listener;
  std::shared_ptr<KavrelBannerAd> wrapper;
  std::shared_ptr<dispatch::CancellableBlock> refreshBlock;
  std::shared_ptr<KavrelClickManager> clickManager;
  bool showPending = false;
  // The banner's own fields are taken in the same step as the machine's.
  machine().withLock([&](Fields& f) {
    if (f.state == KavrelBannerAdControllerStateDestroyed) return;
    pendingRefreshLoadId = pendingRefreshLoadId_;
    listener = listener_.lock();
    wrapper = adWrapper_.lock();
  });
  // The snapshot gives the state, load id, request id and ads as they were before destroy.
  auto snapshot = destroyLoad();
  // A second destroy sees Destroyed as the previous state and stops here, so teardown and reports
  // happen once.
  if (snapshot.previousState == KavrelBannerAdControllerStateDestroyed) return;
  machine().withLock([&](Fields&) {
    // showPendingAtDestroy_ is set by the Destroyed load step and consumed here exactly once.
    showPending = showPendingAtDestroy_;
    showPendingAtDestroy_ = false;
    refreshBlock = std::move(refreshBlock_);
    clickManager = std::move(clickManager_);
    pendingRefreshLoadId_.reset();
    showStartedLoadId_.reset();
    showResultLoadId_.reset();
    manualRefreshPaused_ = appLifecycleRefreshPaused_ = false;
    recomputePauseLocked();
    trackEngine_.reset();
    listener_.reset();
    adWrapper_.reset();
  });
  const auto previous = snapshot.previousState;
  // onAdDestroyed goes out only if the banner was on screen.
  const bool onScreen =
      previous == KavrelBannerAdControllerStateShowing || previous == KavrelBannerAdControllerStateRefreshing;

  KavrelAppLifecycleHelper::sharedInstance()->unregisterListener(
      std::static_pointer_cast<KavrelAppLifecycleListener>(self()));
  if (refreshBlock) refreshBlock->cancel();
  std::weak_ptr<KavrelBannerAdController> weak = self();
  // Detector and host binding are UI state, removed synchronously on the main thread.
  KavrelBannerRunOnMainSync([weak] {
    auto c = weak.lock();
    if (!c) return;
    c->detachExposureDetector();
    c->unbindHostLifecycleRelease();
  });
  clearRenderResources();
  // Destroyed after the lock is released.
  if (clickManager) clickManager->destroy();

  // The machine reported a first load that was running; a refresh in flight is reported here.
  if (previous == KavrelBannerAdControllerStateRefreshing && pendingRefreshLoadId &&
      !pendingRefreshLoadId->empty()) {
    // Uses the snapshot's request id and a "destroyed" reason for the refresh load that was cut
    // short.
    KavrelAdLifecycleMonitor::trackLoadFailureWithAdType(
        monitorAdType(), slotId(), pendingRefreshLoadId, snapshot.requestId, kDestroyedErrorCode,
        destroyedWhileLoadingMessage(), std::string("destroyed"));
  }
  // A show that started but never reached exposure is reported as a show failure.
  if (showPending) {
    KavrelAdLifecycleMonitor::trackShowFailureWithAdType(
        monitorAdType(), slotId(), snapshot.loadId,
        snapshot.loadedAds.empty() ? nullptr : snapshot.loadedAds.front(), kDestroyedErrorCode,
        std::string("Banner destroyed before exposure"));
  }
  // No destroyed callback without a prior show, a listener or the ad object.
  if (!onScreen || !listener || !wrapper) return;
  // No state check: the banner is destroyed by now. The block holds the ad (and through it this
  // controller) until it ran.
  dispatch::MainQueue::shared().async([listener, wrapper] {
    // The named dispatcher wraps the publisher's call.
    KavrelSafeCallbackDispatcher::dispatchWithName("KavrelBannerAdListener.onAdDestroyed",
                                                   [&] { listener->onAdDestroyed(wrapper); });
  });
}

// --- test entries ----------------------------------------------------------------------------------

void KavrelBannerAdController::simulateBannerViewAttachedForTesting() { handleBannerViewAttached(); }
// Test entry that runs the exposure path directly, without a detector.
void KavrelBannerAdController::simulateBannerExposureSatisfiedForTesting() { handleExposureSatisfied(); }
// Test entry that runs the click path without a gesture, so no tap time is recorded.
void KavrelBannerAdController::simulateBannerClickForTesting() { handleAdClick(); }
