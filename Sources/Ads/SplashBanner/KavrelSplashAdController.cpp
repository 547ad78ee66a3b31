/*
 * Drives one splash ad from load to close on top of the shared load controller. requestAd loads a
 * single splash ad, and the load results reach the listener through the publisher-callback path.
 * showInContainer moves the state from Loaded to Showing and hands the ad data to the display
 * together with a fresh callback adapter. That adapter routes display events back: onShow claims
 * the show result, onAdClosed marks the ad Destroyed, and onRenderFail detaches the adapter and
 * returns to Idle. showStartedLoadId_ and showResultLoadId_ are guarded by the machine's lock and
 * let each load report at most one show start and one show result; destroy reports a show that is
 * still without a result.
 */
#include "Sources/Ads/SplashBanner/KavrelSplashAdController.h"

#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelSdkError.h>
#include <KavrelAdSDK/KavrelSplashAdListener.h>
#include <KavrelAdSDK/KavrelSplashAdSlot.h>

#include <atomic>
#include <mutex>

#include "Platform/Foundation/Format.h"
#include "Sources/Ads/SplashBanner/KavrelSplashDisplay.h"
#include "Sources/Ads/SplashBanner/KavrelSplashStrategy.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Loading/KavrelAdRequestContext.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"

namespace {

constexpr const char* kTag = "SplashAd";
// The error code sent to the monitor when destroy ends a show that had no result.
constexpr int64_t kDestroyedErrorCode = -999;

// Maps the load machine's idle, loading, loaded and destroyed slots onto the splash values;
// Showing is outside this mapping and is set only by this controller.
KavrelAdLoadStates splashStates() {
  return KavrelAdLoadStates{KavrelSplashAdControllerStateIdle, KavrelSplashAdControllerStateLoading,
                            KavrelSplashAdControllerStateLoaded, KavrelSplashAdControllerStateDestroyed};
}

// Log helper: an absent value prints as <nil>, while an empty string prints as empty.
std::string orNil(const std::optional<std::string>& value) { return value ? *value : "<nil>"; }

std::mutex& makerMutex() {
  static std::mutex m;
  return m;
}
// A function-local static, so the maker exists on first use; reads and writes go through
// makerMutex.
KavrelSplashAdController::DisplayMaker& defaultMaker() {
  // The template-based display unless something else was installed.
  static KavrelSplashAdController::DisplayMaker maker = [] { return KavrelSplashStrategy::create(); };
  return maker;
}

}  // namespace

// Receives the display's events of one show and passes them to the controller (held weakly). Cut off
// after a render failure, so nothing of a failed show reaches the publisher afterwards. Main thread.
class KavrelSplashDisplayCallbackAdapter final : public KavrelSplashDisplayCallback {
 public:
  explicit KavrelSplashDisplayCallbackAdapter(std::weak_ptr<KavrelSplashAdController> controller)
      : controller_(std::move(controller)) {}

  // One-way: once it is detached, every event finds no controller and is dropped.
  void detach() { detached_ = true; }

  void onShow() override {
    if (auto c = live()) c->handleShowSuccess();
  }
  void onAdClicked() override {
    relay(
        "ad clicked", "onAdClicked", [](KavrelSplashAdListener& l) { l.onAdClicked(); }, true);
  }
  void onAdSkipped() override {
    relay(
        "ad skipped", "onAdSkipped", [](KavrelSplashAdListener& l) { l.onAdSkipped(); }, true);
  }
  void onAdClosed() override {
    // The state becomes Destroyed first, which is why this relay is flagged to pass even when
    // destroyed.
    if (auto c = live()) c->handleClosed();
    relay(
        "ad closed; state=Destroyed", "onAdClosed", [](KavrelSplashAdListener& l) { l.onAdClosed(); }, true);
  }
  // Countdown ticks and render success are dropped once the controller is Destroyed, unlike click,
  // skip and close.
  void onCountdownTick(int64_t remainingSeconds) override {
    relay(
        kavrel::platform::foundation::stringWithFormat("countdown: remainSeconds=%ld", remainingSeconds),
        "onAdCountdown", [remainingSeconds](KavrelSplashAdListener& l) { l.onAdCountdown(remainingSeconds); },
        false);
  }
  void onCountdownFinish() override {}
  void onRenderSuccess() override {
    relay(
        "render succeeded", "onRenderSuccess", [](KavrelSplashAdListener& l) { l.onRenderSuccess(); }, false);
  }
  // Unlike the other events, this goes to the controller, which delivers it and then detaches this
  // adapter.
  void onRenderFail(const std::shared_ptr<const KavrelError>& error) override {
    auto c = live();
    if (!c) return;
    KavrelLog::wFormat(kTag, "render failed: code=%ld, message=%@", error ? error->code() : int64_t{0},
                       error ? error->message() : std::string());
    c->handleRenderFailure(error);
  }

 private:
  // A detached adapter behaves as if the controller were gone.
  std::shared_ptr<KavrelSplashAdController> live() const { return detached_ ? nullptr : controller_.lock(); }
  void relay(const std::string& logLine, const char* method,
             std::function<void(KavrelSplashAdListener&)> call, bool evenIfDestroyed) {
    auto c = live();
    if (!c) return;
    KavrelLog::d(kTag, logLine);
    c->deliverDisplayEvent(method, std::move(call), evenIfDestroyed);
  }

  std::weak_ptr<KavrelSplashAdController> controller_;
  bool detached_ = false;
};

// Affects only controllers created later without a display; existing ones keep theirs.
void KavrelSplashAdController::setDefaultDisplayMaker(DisplayMaker maker) {
  std::lock_guard lock(makerMutex());
  defaultMaker() = std::move(maker);
}

std::shared_ptr<KavrelSplashAdController> KavrelSplashAdController::create(
    std::shared_ptr<const KavrelSplashAdSlot> slot, std::shared_ptr<KavrelSplashDisplay> display) {
  // The maker is copied under the lock and called outside it. A null maker leaves display_ null,
  // and a show then fails through the render-failure path.
  if (!display) {
    DisplayMaker maker;
    {
      std::lock_guard lock(makerMutex());
      maker = defaultMaker();
    }
    if (maker) display = maker();
  }
  return std::make_shared<KavrelSplashAdController>(std::move(slot), std::move(display));
}

// A null slot gives an empty slot id.
KavrelSplashAdController::KavrelSplashAdController(std::shared_ptr<const KavrelSplashAdSlot> slot,
                                                   std::shared_ptr<KavrelSplashDisplay> display)
    : KavrelAdLoadController(slot ? slot->slotId() : std::string(), splashStates()),
      slot_(std::move(slot)),
      display_(std::move(display)) {}

std::string KavrelSplashAdController::monitorAdType() const { return KavrelMonitorAdTypeSplash; }

std::shared_ptr<KavrelAdLoadTask> KavrelSplashAdController::requestAd(
    const std::shared_ptr<const KavrelSdkConfig>& config, const std::string& loadId,
    KavrelAdLoadListSuccessBlock success, KavrelAdLoadFailureBlock failure) {
  return KavrelAdLoader::loadSplashAdWithSlot(slot_, config, loadId, singleAdSuccess(std::move(success)),
                                              std::move(failure));
}

// Runs at each load step and clears the show bookkeeping, so a new load can report its own start
// and result.
void KavrelSplashAdController::loadStepLocked(KavrelAdLoadStep step) {
  // Before clearing, the Destroyed step records whether the current load had a show started but no
  // result. For load "L1", a show started and no onShow yet gives true; after onShow,
  // showResultLoadId_ is L1 and the result is false.
  if (step == KavrelAdLoadStep::Destroyed) {
    const auto& loadId = machine().withLock([](const KavrelAdLoadMachine::Fields& f) { return f.loadId; });
    showPendingAtDestroy_ =
        loadId && !loadId->empty() && showStartedLoadId_ == loadId && showResultLoadId_ != loadId;
    // The listener is dropped, so nothing reaches it through postToListener after destroy.
    listener_.reset();
  }
  showStartedLoadId_.reset();
  showResultLoadId_.reset();
}

void KavrelSplashAdController::didBeginLoad(const std::string& loadId) {
  KavrelLog::dFormat(kTag, "load started: slotId=%@, loadId=%@", slotId(), loadId);
}

void KavrelSplashAdController::setSplashListener(const std::shared_ptr<KavrelSplashAdListener>& listener) {
  machine().withLock([&](KavrelAdLoadMachine::Fields& f) {
    // A destroyed controller ignores new listeners. listener_ is weak, so the publisher must keep
    // its listener alive.
    if (f.state != KavrelSplashAdControllerStateDestroyed) listener_ = listener;
  });
}

void KavrelSplashAdController::load() {
  // When the machine refuses a load, this is only logged; no callback is made.
  if (!runLoad()) {
    KavrelLog::dFormat(kTag, "load ignored: state=%ld, slotId=%@", state(), slotId());
  }
}

bool KavrelSplashAdController::isReady() const { return state() == KavrelSplashAdControllerStateLoaded; }

bool KavrelSplashAdController::isShowing() const { return state() == KavrelSplashAdControllerStateShowing; }

std::shared_ptr<const KavrelAdMeta> KavrelSplashAdController::adMeta() const {
  return machine().adMeta(false);
}

// The listener is looked up under the machine's lock when the posted callback runs, not now, so a
// listener set or dropped in between is honoured.
void KavrelSplashAdController::postToListener(const char* method,
                                              std::function<void(KavrelSplashAdListener&)> call) {
  postPublisherCallback(std::string("KavrelSplashAdListener.") + method,
                        [call = std::move(call)](KavrelAdLoadController& self) {
                          auto& me = static_cast<KavrelSplashAdController&>(self);
                          auto listener = me.machine().withLock(
                              [&](const KavrelAdLoadMachine::Fields&) { return me.listener_.lock(); });
                          if (listener) call(*listener);
                        });
}

// Unlike postToListener, the listener is taken now under the lock and the closure keeps it alive
// until delivery; evenIfDestroyed lets events through after the state becomes Destroyed.
void KavrelSplashAdController::deliverDisplayEvent(const char* method,
                                                   std::function<void(KavrelSplashAdListener&)> call,
                                                   bool evenIfDestroyed) {
  auto listener = machine().withLock([&](const KavrelAdLoadMachine::Fields& f) {
    const bool allowed = evenIfDestroyed || f.state != KavrelSplashAdControllerStateDestroyed;
    return allowed ? listener_.lock() : nullptr;
  });
  if (!listener) return;
  postPublisherCallback(
      std::string("KavrelSplashAdListener.") + method,
      [listener, call = std::move(call)](KavrelAdLoadController&) { call(*listener); }, evenIfDestroyed);
}

void KavrelSplashAdController::notifyLoaded(const KavrelAdLoadMachine::AdList& /*ads*/) {
  const auto meta = adMeta();
  KavrelLog::dFormat(kTag, "load succeeded: slotId=%@, loadId=%@, requestId=%@, adId=%@, ready=YES", slotId(),
                     orNil(meta->loadId()), orNil(meta->requestId()), orNil(meta->adId()));
  postToListener("onAdLoaded", [](KavrelSplashAdListener& l) { l.onAdLoaded(); });
}

void KavrelSplashAdController::notifyLoadFailed(const std::shared_ptr<const KavrelError>& error) {
  KavrelLog::wFormat(kTag, "load failed: slotId=%@, loadId=%@, code=%ld, message=%@", slotId(),
                     orNil(loadId()), error ? error->code() : int64_t{0},
                     error ? error->message() : std::string());
  postToListener("onAdLoadFailed", [error](KavrelSplashAdListener& l) { l.onAdLoadFailed(error); });
}

// True only for the first claim for a load id. An absent or empty id never claims, so nothing is
// tracked for it; a render failure after onShow for "L1" finds L1 claimed and tracks nothing.
bool KavrelSplashAdController::claimShowResult(const std::optional<std::string>& loadId) {
  if (!loadId || loadId->empty()) return false;
  return machine().withLock([&](KavrelAdLoadMachine::Fields&) {
    if (showResultLoadId_ == loadId) return false;
    showResultLoadId_ = loadId;
    return true;
  });
}

void KavrelSplashAdController::showInContainer(const std::shared_ptr<kavrel::platform::ui::View>& container,
                                               const std::shared_ptr<kavrel::platform::ui::View>& brandView) {
  if (isDestroyed()) {
    KavrelLog::d(kTag, "show ignored: ad has been destroyed");
    return;
  }
  const auto loadId = this->loadId();
  const auto adData = loadedAdData();
  const int64_t currentState = state();
  KavrelLog::dFormat(kTag, "show requested: slotId=%@, loadId=%@, state=%ld, ready=%@, container=%@",
                     slotId(), orNil(loadId), currentState,
                     currentState == KavrelSplashAdControllerStateLoaded ? "YES" : "NO",
                     container ? "YES" : "NO");
  // A show start is tracked once per load id, even if this show fails or is requested again.
  const bool reportStart =
      loadId && !loadId->empty() && machine().withLock([&](KavrelAdLoadMachine::Fields&) {
        if (showStartedLoadId_ == loadId) return false;
        showStartedLoadId_ = loadId;
        return true;
      });
  if (reportStart) {
    KavrelAdLifecycleMonitor::trackShowStartWithAdType(monitorAdType(), slotId(), loadId, adData);
  }

  std::shared_ptr<const KavrelError> error;
  // A slot disabled by remote config fails first, ahead of not-ready. If the ad was loaded, it
  // drops back to Idle with its ads and ids cleared, so isReady turns false.
  if (!KavrelRemoteConfigManager::sharedInstance()->isAdSlotEnabled(slotId())) {
    error = KavrelSdkError::slotDisabled();
    machine().withLock([](KavrelAdLoadMachine::Fields& f) {
      if (f.state != KavrelSplashAdControllerStateLoaded) return;
      f.state = KavrelSplashAdControllerStateIdle;
      f.loadedAds.clear();
      f.requestId.reset();
      f.adId.reset();
    });
  } else if (currentState != KavrelSplashAdControllerStateLoaded) {
    error = KavrelSdkError::adNotReady(std::to_string(currentState));
  } else if (!container) {
    error = KavrelSdkError::invalidContainer();
  } else if (!adData) {
    error = KavrelSdkError::adNotReady("missing ad data");
  } else if (!machine().compareAndSetState(KavrelSplashAdControllerStateLoaded,
                                           KavrelSplashAdControllerStateShowing)) {
    error = KavrelSdkError::adNotReady(std::to_string(state()));
  }
  if (error) {
    handleShowFailure(error, loadId, adData);
    return;
  }
  auto adapter = std::make_shared<KavrelSplashDisplayCallbackAdapter>(
      std::static_pointer_cast<KavrelSplashAdController>(shared_from_this()));
  // Stored so that render failure and destroy can detach this show's adapter.
  machine().withLock([&](KavrelAdLoadMachine::Fields&) { displayCallback_ = adapter; });
  // The state is already Showing here, and the render-failure path it takes resets it to Idle.
  if (!display_) {
    adapter->onRenderFail(KavrelSdkError::renderFailed("Splash template inflate failed"));
    return;
  }
  // From here the display drives the show through the adapter's events.
  display_->showInContainer(container, brandView, loadId, slotId(), adData, adapter);
}

// The monitor gets the failure only if no result was claimed for this load; the log and the
// listener always get it.
void KavrelSplashAdController::handleShowFailure(const std::shared_ptr<const KavrelError>& error,
                                                 const std::optional<std::string>& loadId,
                                                 const std::shared_ptr<const KavrelAdResponseData>& adData) {
  if (claimShowResult(loadId)) {
    KavrelAdLifecycleMonitor::trackShowFailureWithAdType(monitorAdType(), slotId(), loadId, adData,
                                                         error->code(), error->message());
  }
  KavrelLog::wFormat(kTag, "show failed: slotId=%@, loadId=%@, code=%ld, message=%@", slotId(), orNil(loadId),
                     error->code(), error->message());
  postToListener("onAdShowFailed", [error](KavrelSplashAdListener& l) { l.onAdShowFailed(error); });
}

// May run for more than one onShow, but the claim lets only the first for a load track, record and
// notify.
void KavrelSplashAdController::handleShowSuccess() {
  const auto loadId = this->loadId();
  if (!claimShowResult(loadId)) return;
  const auto adData = loadedAdData();
  KavrelAdLifecycleMonitor::trackShowSuccessWithAdType(monitorAdType(), slotId(), loadId, adData);
  if (auto tracker = KavrelAdRequestContextTracker::sharedTracker()) tracker->recordAdShow();
  const auto meta = adMeta();
  KavrelLog::dFormat(kTag, "show succeeded: slotId=%@, loadId=%@, requestId=%@, adId=%@", slotId(),
                     orNil(loadId), orNil(meta->requestId()), orNil(meta->adId()));
  postToListener("onAdShow", [](KavrelSplashAdListener& l) { l.onAdShow(); });
}

void KavrelSplashAdController::handleRenderFailure(const std::shared_ptr<const KavrelError>& given) {
  // A null error is replaced with a render-failed error, so code and message below are always
  // present.
  const auto error = given ? given : KavrelSdkError::renderFailed("开屏渲染失败");
  // Nothing of the failed show may reach the publisher afterwards: no close, no DESTROYED.
  std::shared_ptr<KavrelSplashDisplayCallbackAdapter> current;
  machine().withLock([&](KavrelAdLoadMachine::Fields&) { current = std::move(displayCallback_); });
  // The listener hears of the failure before the adapter is cut off.
  deliverDisplayEvent(
      "onRenderFail", [error](KavrelSplashAdListener& l) { l.onRenderFail(error); }, false);
  // Detached after delivery: the listener for that call was already taken, and later events of
  // this show are dropped.
  if (current) current->detach();
  const auto loadId = this->loadId();
  // Returns to Idle only from Showing, so a destroy that already ran keeps the state Destroyed.
  machine().compareAndSetState(KavrelSplashAdControllerStateShowing, KavrelSplashAdControllerStateIdle);
  if (loadId) recoverFrequency(*loadId, error->code());
  if (claimShowResult(loadId)) {
    KavrelAdLifecycleMonitor::trackShowFailureWithAdType(monitorAdType(), slotId(), loadId, loadedAdData(),
                                                         error->code(), error->message());
  }
}

// Tears the display down, then marks the ad Destroyed; destroy later sees that previous state and
// skips a second onDestroy.
void KavrelSplashAdController::handleClosed() {
  if (display_) display_->onDestroy();
  machine().setState(KavrelSplashAdControllerStateDestroyed);
}

void KavrelSplashAdController::onPause() {
  if (display_) display_->onPause();
}

void KavrelSplashAdController::onResume() {
  if (display_) display_->onResume();
}

void KavrelSplashAdController::destroy() {
  // Holds a reference for the whole call, so the controller outlives any release made inside it.
  auto keep = shared_from_this();
  const auto snapshot = destroyLoad();
  bool showPending = false;
  std::shared_ptr<KavrelSplashDisplayCallbackAdapter> adapter;
  // The pending flag is read and cleared together, so a second destroy reports nothing.
  machine().withLock([&](KavrelAdLoadMachine::Fields&) {
    showPending = showPendingAtDestroy_;
    showPendingAtDestroy_ = false;
    adapter = std::move(displayCallback_);
  });
  // An ad that closed itself has torn its display down already, but a show it started before its
  // impression is still without result until now.
  if (display_ && snapshot.previousState != KavrelSplashAdControllerStateDestroyed) display_->onDestroy();
  if (adapter) adapter->detach();
  // A destroy during a load reports no show failure. A load that is shown and then destroyed
  // before onShow is tracked once, with the destroyed code and the first loaded ad.
  if (snapshot.previousState != KavrelSplashAdControllerStateLoading && showPending) {
    KavrelAdLifecycleMonitor::trackShowFailureWithAdType(
        monitorAdType(), slotId(), snapshot.loadId,
        snapshot.loadedAds.empty() ? nullptr : snapshot.loadedAds.front(), kDestroyedErrorCode,
        std::string("Splash destroyed before exposure"));
  }
}
