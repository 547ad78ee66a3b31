/*
 * Runs the show side of the reward-video and interstitial controllers. A show moves LOADED to
 * SHOWING, builds a `Show` record (a view from the registered factory, an events adapter and a
 * fresh track engine), renders the template and presents it through a replaceable presentation
 * handler. Once presented, it attaches an exposure detector whose firing reports the impression
 * and `onAdShow`. View, click and dialog callbacks arrive through adapters that hold the
 * controller weakly. Video progress drives a reward verification sent at most once per show.
 * Completion, skip and close lead to the end card or to `closePresentedAd`, which ends in
 * COMPLETED. `show_`, `trackEngine_`, `clickManager_` and `rewardVerifyDispatched_` are guarded by
 * `showMutex_`; view factories and test handlers are process-wide under their own mutex.
 */
#include "Sources/Ads/FullScreen/KavrelFullScreenAdController.h"

#include <KavrelAdSDK/KavrelAdListener.h>
#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelAdSlot.h>
#include <KavrelAdSDK/KavrelAdType.h>
#include <KavrelAdSDK/KavrelRewardVideoAd.h>
#include <KavrelAdSDK/KavrelSdkError.h>

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/ViewController.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenViewController.h"
#include "Sources/Click/KavrelAdClickContextFactory.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickManager.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelInteractionHandler.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Loading/KavrelAdRequestContext.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Model/KavrelClickSource.h"
#include "Sources/Template/KavrelComplianceDetailViewController.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelComplianceLinkOpener.h"
#include "Sources/Template/KavrelSkipRetentionDialog.h"
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"
#include "Sources/Tracking/KavrelExposureDetector.h"
#include "Sources/Tracking/KavrelTrackEngine.h"

namespace ui = kavrel::platform::ui;
using kavrel::platform::dispatch::MainQueue;

// The state of one show. Close, show failure and destroy each take it out of `show_` with an
// exchange, so only one of them tears a given show down.
struct KavrelFullScreenAdController::Show {
  std::string loadId;
  std::shared_ptr<const KavrelAdResponseData> adData;
  std::shared_ptr<KavrelFullScreenAdView> view;
  std::shared_ptr<KavrelFullScreenAdEvents> events;  // the view's events hold the controller weakly
  std::shared_ptr<KavrelExposureDetector> detector;
  std::shared_ptr<KavrelSkipRetentionDialog> dialog;
  std::shared_ptr<KavrelComplianceDetailViewController> complianceSheet;  // the sheet on screen, if any

  // The keep-watching dialog and the compliance sheet leave the screen with the ad. The sheet goes through
  // its presenter: asked itself, the platform would only take away a screen opened over it (a link).
  void dismissOverlays() {
    // Exchanging each overlay to null makes a second call find nothing to dismiss.
    if (auto shown = std::exchange(dialog, nullptr)) shown->dismissDialog();
    if (auto sheet = std::exchange(complianceSheet, nullptr)) {
      if (auto presenter = sheet->presentingViewController()) presenter->dismissViewControllerAnimated(false);
    }
  }
};

namespace {

using Weak = std::weak_ptr<KavrelFullScreenAdController>;

// Forwards the view's events to the controller. Each call locks the weak reference first, so an
// event arriving after the controller is freed does nothing.
class EventsAdapter : public KavrelFullScreenAdEvents {
 public:
  explicit EventsAdapter(Weak controller) : controller_(std::move(controller)) {}
  void onCloseClick() override {
    with([](auto& c) { c.closePresentedAd(); });
  }
  void onSkipClick(int64_t remaining, bool earned) override {
    with([&](auto& c) { c.handleSkip(remaining, earned); });
  }
  void onTemplateClick(const std::string& area) override {
    with([&](auto& c) { c.handleTemplateClick(area); });
  }
  void onRewardEarned() override {
    with([](auto& c) { c.dispatchRewardVerifyForLoadedAdData(); });
  }
  void onVideoPlayStart() override {
    with([](auto& c) { c.handleVideoPlayStart(); });
  }
  void onVideoPlaying(int64_t position, int64_t duration) override {
    with([&](auto& c) { c.handleVideoPlaying(position, duration); });
  }
  void onVideoCompleted() override {
    with([](auto& c) { c.handleVideoCompleted(); });
  }
  void onVideoError(int64_t code, const std::string& message) override {
    with([&](auto& c) { c.handleVideoError(code, message); });
  }
  void onComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                             const std::string& elementType) override {
    with([&](auto& c) { c.handleComplianceInfoClick(appInfo, elementType); });
  }
  void onComplianceLinkClick(const std::string& url) override {
    with([&](auto& c) { c.openComplianceURL(url); });
  }

 private:
  template <typename F>
  void with(F&& f) {
    if (auto controller = controller_.lock()) f(*controller);
  }
  Weak controller_;
};

// Falls back to the user click source when there is no context or its source is empty.
std::string clickSourceOf(const std::shared_ptr<const KavrelClickContext>& context) {
  return context && !context->clickSource().empty() ? context->clickSource() : KavrelClickSourceUser;
}

// Receives both the start and the outcome of a click. It holds the controller weakly, so a pending
// click does not keep a destroyed controller alive.
class ClickAdapter : public KavrelClickCallback, public KavrelClickOutcomeCallback {
 public:
  explicit ClickAdapter(Weak controller) : controller_(std::move(controller)) {}
  void onAdClicked(const std::shared_ptr<const KavrelClickContext>& context) override {
    if (auto c = controller_.lock()) c->notifyClickStarted(context);
  }
  void onClickHandledWithContext(const std::shared_ptr<const KavrelClickContext>& context,
                                 const std::shared_ptr<const KavrelClickResult>& result) override {
    if (auto c = controller_.lock()) c->notifyClickOutcome(context, result);
  }

 private:
  Weak controller_;
};

class DialogAdapter : public KavrelSkipRetentionDialogCallback {
 public:
  explicit DialogAdapter(Weak controller) : controller_(std::move(controller)) {}
  void skipRetentionDialogDidContinue(KavrelSkipRetentionDialog&) override {
    if (auto c = controller_.lock()) c->handleSkipRetentionContinue();
  }
  void skipRetentionDialogDidExit(KavrelSkipRetentionDialog&) override {
    if (auto c = controller_.lock()) c->handleSkipRetentionExit();
  }
  void skipRetentionDialogDidDismiss(KavrelSkipRetentionDialog& dialog) override {
    if (auto c = controller_.lock()) c->handleSkipRetentionDismiss(dialog);
  }

 private:
  Weak controller_;
};

// Process-wide handlers. An unset optional means the default is used. A handler set to an empty
// function behaves differently: presentation fails with invalidActivity, and the skip dialog and
// compliance sheet are simply not shown.
struct ClassHandlers {
  std::mutex mutex;
  std::map<std::string, KavrelFullScreenAdController::ViewFactory> factories;
  std::optional<KavrelFullScreenAdController::PresentationHandler> presentation;
  std::optional<KavrelFullScreenAdController::SkipRetentionDialogHandler> dialog;
  std::optional<KavrelFullScreenAdController::ComplianceDetailPresentationHandler> complianceSheet;
};

ClassHandlers& handlers() {
  // Built once by thread-safe static initialisation and never freed; it starts with a factory for
  // each of the two full-screen ad types.
  static auto* instance = [] {
    auto* made = new ClassHandlers();
    for (const char* adType : {KavrelAdTypeRewardVideo, KavrelAdTypeInterstitial}) {
      made->factories[adType] = [type = std::string(adType)](
                                    const std::string& loadId, const std::string& requestId,
                                    const std::shared_ptr<const KavrelAdSlot>& slot) {
        return KavrelFullScreenViewController::makeForAdType(type, loadId, requestId, slot);
      };
    }
    return made;
  }();
  return *instance;
}

// Presents on the main queue. The platform's completion reports success, and a thrown exception
// reports a render failure. A `nullptr` error on the refusal path is turned by the caller into
// renderFailed("present failed").
void defaultPresentation(const std::shared_ptr<ui::ViewController>& adViewController,
                         const std::shared_ptr<ui::ViewController>& presenting,
                         KavrelFullScreenAdController::PresentationCompletion completion) {
  MainQueue::shared().async([adViewController, presenting, completion = std::move(completion)] {
    try {
      presenting->presentViewController(adViewController, true, [completion] { completion(true, nullptr); });
    } catch (const std::exception& e) {
      completion(false, KavrelSdkError::renderFailed(e.what()));
      return;
    }
    // The platform refuses a presenter that already presents another screen or is in no window: it only
    // logs and never completes, which would leave the ad showing with nothing on screen.
    if (!adViewController->presentingViewController()) completion(false, nullptr);
  });
}

void defaultComplianceSheetPresentation(const std::shared_ptr<ui::ViewController>& presenting,
                                        const std::shared_ptr<KavrelComplianceDetailViewController>& sheet) {
  try {
    presenting->presentViewController(sheet, true);
  } catch (...) {
    // The sheet is a courtesy: the ad stays as it is when it cannot be shown.
  }
}

// Returns the dialog on screen; a null result means none was shown and the video keeps playing.
std::shared_ptr<KavrelSkipRetentionDialog> defaultDialog(
    const std::shared_ptr<ui::ViewController>& presenting, int64_t seconds,
    std::shared_ptr<KavrelSkipRetentionDialogCallback> callback) {
  return KavrelSkipRetentionDialog::builderWithViewController(presenting)
      ->withRemainingSecondsToReward(seconds)
      ->withCallback(std::move(callback))
      ->show();
}

// Runs inline on the main thread, otherwise queued, so the task may run before or after the caller
// returns.
void onMain(std::function<void()> task) {
  if (MainQueue::onMainThread()) {
    task();
  } else {
    MainQueue::shared().async(std::move(task));
  }
}

// Dismissed from its presenter, so whatever was opened over the ad (a landing page, the store sheet, the
// compliance sheet) goes with it; the ad's screen asked itself would take away only the topmost of those.
void dismissFromScreen(const std::shared_ptr<KavrelFullScreenAdView>& view) {
  // The view controller is read on the calling thread; the dismissal itself always waits for a
  // main-queue turn.
  auto controller = view->viewController();
  MainQueue::shared().async([controller] {
    if (auto presenter = controller ? controller->presentingViewController() : nullptr) {
      presenter->dismissViewControllerAnimated(true);
    }
  });
}

}  // namespace

// A null slot gives an empty slot id. Each controller gets its own click manager, which `destroy`
// later destroys.
KavrelFullScreenAdController::KavrelFullScreenAdController(std::shared_ptr<const KavrelAdSlot> slot,
                                                           KavrelFullScreenFormat format)
    : KavrelBaseAdController(slot ? slot->slotId() : std::string()),
      format_(std::move(format)),
      slot_(std::move(slot)),
      clickManager_(KavrelClickManager::create()) {}

void KavrelFullScreenAdController::setViewFactory(const std::string& adType, ViewFactory factory) {
  std::lock_guard<std::mutex> lock(handlers().mutex);
  // An empty factory removes the type's entry, so a later show of that type gets no view and
  // reports a render failure.
  if (factory) {
    handlers().factories[adType] = std::move(factory);
  } else {
    handlers().factories.erase(adType);
  }
}

void KavrelFullScreenAdController::setPresentationHandlerForTesting(PresentationHandler handler) {
  std::lock_guard<std::mutex> lock(handlers().mutex);
  handlers().presentation = std::move(handler);
}

void KavrelFullScreenAdController::resetPresentationHandlerForTesting() {
  std::lock_guard<std::mutex> lock(handlers().mutex);
  handlers().presentation.reset();
}

void KavrelFullScreenAdController::setSkipRetentionDialogHandlerForTesting(
    SkipRetentionDialogHandler handler) {
  std::lock_guard<std::mutex> lock(handlers().mutex);
  handlers().dialog = std::move(handler);
}

void KavrelFullScreenAdController::resetSkipRetentionDialogHandlerForTesting() {
  std::lock_guard<std::mutex> lock(handlers().mutex);
  handlers().dialog.reset();
}

void KavrelFullScreenAdController::setComplianceDetailPresentationHandlerForTesting(
    ComplianceDetailPresentationHandler handler) {
  std::lock_guard<std::mutex> lock(handlers().mutex);
  handlers().complianceSheet = std::move(handler);
}

void KavrelFullScreenAdController::resetComplianceDetailPresentationHandlerForTesting() {
  std::lock_guard<std::mutex> lock(handlers().mutex);
  handlers().complianceSheet.reset();
}

std::shared_ptr<KavrelFullScreenAdController::Show> KavrelFullScreenAdController::currentShow() const {
  // Copies the pointer under the lock so the caller can use the `Show` after the lock is released,
  // even if close or destroy clears `show_` meanwhile.
  std::lock_guard<std::mutex> lock(showMutex_);
  return show_;
}

std::shared_ptr<KavrelTrackEngine> KavrelFullScreenAdController::trackEngine() const {
  std::lock_guard<std::mutex> lock(showMutex_);
  return trackEngine_;
}

std::shared_ptr<KavrelFullScreenAdView> KavrelFullScreenAdController::presentedViewForTesting() const {
  auto show = currentShow();
  return show ? show->view : nullptr;
}

std::string KavrelFullScreenAdController::showRequestId(
    const std::shared_ptr<const KavrelAdResponseData>& adData) const {
  // Prefers the ad's own request id, then the controller's meta, then an empty string.
  if (adData && adData->requestId()) return *adData->requestId();
  return adMeta()->requestId().value_or("");
}

void KavrelFullScreenAdController::post(std::string_view method,
                                        std::function<void(KavrelAdListener&)> call) {
  postToListener(method, std::move(call));
}

// --- show ---

void KavrelFullScreenAdController::showFromViewController(
    const std::shared_ptr<ui::ViewController>& presenting) {
  // Fails without touching the state, so a LOADED controller stays ready for a later show.
  if (!presenting) {
    handleShowFailure(KavrelSdkError::invalidActivity(), false);
    return;
  }
  // The ad and load id are read before the state changes; the failure paths and the `Show` both
  // use them.
  auto adData = loadedAdData();
  const std::string loadId = KavrelAdLoadController::loadId().value_or("");
  // Any state but LOADED refuses; for example, a second show while the first is up reports
  // adNotReady("SHOWING").
  if (!machine().compareAndSetState(KavrelAdControllerStateLoaded, KavrelAdControllerStateShowing)) {
    handleShowFailure(KavrelSdkError::adNotReady(stringFromState(state())), false);
    return;
  }
  KavrelAdLifecycleMonitor::trackShowStartWithAdType(format_.adType, slotId(), loadId, adData);

  // The factory is copied under the handlers' lock and called outside it, so a factory that
  // registers handlers cannot deadlock.
  ViewFactory factory;
  {
    std::lock_guard<std::mutex> lock(handlers().mutex);
    auto it = handlers().factories.find(format_.adType);
    if (it != handlers().factories.end()) factory = it->second;
  }
  auto show = std::make_shared<Show>();
  show->loadId = loadId;
  show->adData = adData;
  show->view = factory ? factory(loadId, showRequestId(adData), slot_) : nullptr;
  // Every callback built below captures this weak reference, never the controller itself.
  Weak weak = std::static_pointer_cast<KavrelFullScreenAdController>(weak_from_this().lock());
  show->events = std::make_shared<EventsAdapter>(weak);
  {
    std::lock_guard<std::mutex> lock(showMutex_);
    // Each show gets a new track engine and a cleared reward flag, so every show can verify its
    // reward once.
    trackEngine_ = KavrelTrackEngine::createWithAdData(adData, format_.adType, slotId(), loadId);
    rewardVerifyDispatched_ = false;
  }

  KavrelFullScreenAdView::RenderOutcome outcome;
  if (show->view) outcome = show->view->renderTemplate(adData, format_.adType, show->events);
  // A render failure still ends the controller: `dispatchAdClosed` sends `onAdClosed` after
  // `onRenderFail` and moves SHOWING to COMPLETED, so the ad cannot be shown again.
  if (!outcome.ok) {
    auto error = outcome.error ? outcome.error : KavrelSdkError::renderFailed("Template render failed");
    KavrelAdLifecycleMonitor::trackShowFailureWithAdType(format_.adType, slotId(), loadId, adData,
                                                         error->code(), error->message());
    recoverFrequency(loadId, error->code());
    if (show->view) show->view->destroy();
    {
      std::lock_guard<std::mutex> lock(showMutex_);
      trackEngine_.reset();
    }
    post("onRenderFail", [error](KavrelAdListener& l) { l.onRenderFail(error); });
    dispatchAdClosed();
    return;
  }
  // `ok` without `rendered` sends no render-success callback but still presents.
  if (outcome.rendered) post("onRenderSuccess", [](KavrelAdListener& l) { l.onRenderSuccess(); });
  show->view->setCloseHandler([weak] {
    if (auto c = weak.lock()) c->closePresentedAd();
  });
  {
    std::lock_guard<std::mutex> lock(showMutex_);
    // `show_` is published only after rendering succeeded, so the failure path above never has a
    // show to take back.
    show_ = show;
  }

  PresentationHandler present = defaultPresentation;
  {
    std::lock_guard<std::mutex> lock(handlers().mutex);
    // A test handler set to an empty function makes the present fail with invalidActivity instead
    // of falling back to the default.
    if (handlers().presentation) {
      present = *handlers().presentation;
      if (!present) {
        present = [](const std::shared_ptr<ui::ViewController>&, const std::shared_ptr<ui::ViewController>&,
                     PresentationCompletion completion) {
          completion(false, KavrelSdkError::invalidActivity());
        };
      }
    }
  }
  std::weak_ptr<Show> weakShow = show;
  present(show->view->viewController(), presenting,
          [weak, weakShow](bool presented, std::shared_ptr<const KavrelError> error) {
            auto c = weak.lock();
            if (!c) return;
            if (presented) {
              // Only the show still in `show_` proceeds. A close or destroy that ran before the
              // presentation completed leaves `show_` empty or different, and the late completion
              // is ignored.
              if (weakShow.lock() == c->currentShow()) c->handleShowPresented();
            } else {
              // A failed present puts the state back to LOADED, so the publisher may try the show
              // again.
              c->handleShowFailure(error ? error : KavrelSdkError::renderFailed("present failed"), true);
            }
          });
}

void KavrelFullScreenAdController::handleShowFailure(const std::shared_ptr<const KavrelError>& error,
                                                     bool restoreLoaded) {
  // After destroy, nothing is reported or called back.
  if (isDestroyed()) return;
  auto adData = loadedAdData();
  const auto loadId = KavrelAdLoadController::loadId();
  if (restoreLoaded) {
    // Puts SHOWING back to LOADED only if still SHOWING; a show already closed or destroyed keeps
    // its state.
    machine().compareAndSetState(KavrelAdControllerStateShowing, KavrelAdControllerStateLoaded);
    std::shared_ptr<Show> show;
    {
      std::lock_guard<std::mutex> lock(showMutex_);
      show = std::exchange(show_, nullptr);
      trackEngine_.reset();
    }
    // The detector is detached before the view is destroyed, so no impression fires for a show
    // that failed.
    if (show && show->detector) show->detector->detach();
    KavrelAdLifecycleMonitor::trackShowFailureWithAdType(format_.adType, slotId(), loadId, adData,
                                                         error->code(), error->message());
    if (show && show->view) show->view->destroy();
  } else {
    KavrelAdLifecycleMonitor::trackShowFailureWithAdType(format_.adType, slotId(), loadId, adData,
                                                         error->code(), error->message());
  }
  post("onAdShowFailed", [error](KavrelAdListener& l) { l.onAdShowFailed(error); });
}

void KavrelFullScreenAdController::handleShowPresented() {
  auto show = currentShow();
  // Returns when there is no show, or the detector is already attached (a repeated completion), or
  // the show has ended.
  if (!show || show->detector || state() != KavrelAdControllerStateShowing) return;
  auto config = show->adData ? show->adData->adConfig() : nullptr;
  // Server values are clamped below at zero; for example, -500 ms becomes 0. Without a config, the
  // detector's defaults are used.
  const int64_t duration = config ? std::max<int64_t>(0, config->viewabilityMinDurationMs())
                                  : KavrelExposureDetectorDefaultDurationMs;
  const double ratio =
      config ? std::max(0.0, config->viewabilityMinRatio()) : KavrelExposureDetectorDefaultVisibleRatio;
  Weak weak = std::static_pointer_cast<KavrelFullScreenAdController>(weak_from_this().lock());
  std::weak_ptr<Show> weakShow = show;
  show->detector = KavrelExposureDetector::attachToView(
      show->view->exposureView(),
      [weak, weakShow] {
        auto c = weak.lock();
        auto s = weakShow.lock();
        // The exposure may fire after close or destroy; it counts only while the same show is
        // still SHOWING.
        if (!c || !s || c->state() != KavrelAdControllerStateShowing) return;
        if (auto engine = c->trackEngine()) engine->reportImpression();
        KavrelAdLifecycleMonitor::trackShowSuccessWithAdType(c->format_.adType, c->slotId(), s->loadId,
                                                             s->adData);
        KavrelAdRequestContextTracker::sharedTracker()->recordAdShow();
        c->post("onAdShow", [](KavrelAdListener& l) { l.onAdShow(); });
      },
      duration, ratio);
}

// --- reward ---

void KavrelFullScreenAdController::dispatchRewardVerifyForLoadedAdData() {
  // Interstitials earn no reward. Without a loaded ad, nothing is sent; a missing reward name or
  // transaction id becomes an empty string.
  if (!format_.reward) return;
  auto adData = loadedAdData();
  if (!adData) return;
  auto item = KavrelRewardItem::create(adData->rewardName().value_or(""), adData->rewardAmount());
  dispatchRewardVerify(KavrelRewardVerifyResult::create(item, adData->transId().value_or(""), true, {}));
}

void KavrelFullScreenAdController::dispatchRewardVerify(
    std::shared_ptr<const KavrelRewardVerifyResult> result) {
  {
    std::lock_guard<std::mutex> lock(showMutex_);
    // Test-and-set under the lock: of the progress, completion and reward-earned paths, only the
    // first to arrive in a show gets through.
    if (rewardVerifyDispatched_) return;
    rewardVerifyDispatched_ = true;
  }
  // The tracking goes with the block, whether or not anyone listens.
  postPublisherCallback(listenerProtocolName() + ".onRewardVerify", [result](KavrelAdLoadController& self) {
    auto& controller = static_cast<KavrelFullScreenAdController&>(self);
    // A listener that is not a reward-video listener gets no call, but the tracking below still
    // runs.
    if (auto listener = std::dynamic_pointer_cast<KavrelRewardVideoAdListener>(controller.listener())) {
      listener->onRewardVerify(result);
    }
    // The listener is called even after destroy, but the tracking is not.
    if (controller.isDestroyed()) return;
    if (auto engine = controller.trackEngine()) engine->reportRewardVerify();
  });
}

// --- video ---

void KavrelFullScreenAdController::handleVideoPlayStart() {
  if (state() != KavrelAdControllerStateShowing) return;
  if (format_.reward) {
    if (auto engine = trackEngine()) engine->reportVideoProgressStart();
  }
  post("onVideoPlayStart", [](KavrelAdListener& l) { l.onVideoPlayStart(); });
}

void KavrelFullScreenAdController::handleVideoPlaying(int64_t position, int64_t duration) {
  if (state() != KavrelAdControllerStateShowing) return;
  auto show = currentShow();
  if (format_.reward) {
    // Fills in a duration the ad did not carry; the interstitial leaves its ad as it came.
    if (duration > 0 && show && show->adData) show->adData->updateVideoDurationFromPlayer(duration);
    if (show && show->view) show->view->updateRewardProgress(position, duration);
    bool dispatched;
    {
      std::lock_guard<std::mutex> lock(showMutex_);
      // A cheap early check; `dispatchRewardVerify` checks the flag again under the lock.
      dispatched = rewardVerifyDispatched_;
    }
    if (position >= 0 && duration > 0 && !dispatched) {
      auto adData = loadedAdData();
      auto config = adData ? adData->adConfig() : nullptr;
      // Defaults to 90 without a config, and is clamped to 0–100, so 150 becomes 100.
      const int64_t condition = std::clamp<int64_t>(config ? config->rewardConditionPercent() : 90, 0, 100);
      // Saturates rather than overflows on absurd positions.
      const int64_t percent = position > INT64_MAX / 100 ? INT64_MAX : position * 100 / duration;
      if (percent >= condition) dispatchRewardVerifyForLoadedAdData();
    }
  }
  // Progress is tracked for both formats, including positions that are negative or have no
  // duration.
  if (auto engine = trackEngine()) engine->checkAndReportVideoProgressWithCurrentPosition(position, duration);
}

void KavrelFullScreenAdController::handleVideoCompleted() {
  if (state() != KavrelAdControllerStateShowing) return;
  auto show = currentShow();
  if (format_.reward) {
    if (show && show->view) show->view->markRewardVideoCompleted();
    // Finishing the video earns the reward whatever percentage was last seen.
    dispatchRewardVerifyForLoadedAdData();
  }
  if (auto engine = trackEngine()) engine->reportVideoComplete();
  post("onVideoPlayComplete", [](KavrelAdListener& l) { l.onVideoPlayComplete(); });
  auto adData = loadedAdData();
  auto config = adData ? adData->adConfig() : nullptr;
  // Reward video shows its end card unless the server turned it off; interstitial only when asked to.
  const bool endCard =
      format_.reward ? (!config || config->isAutoEndCard()) : (config && config->isAutoEndCard());
  if (endCard) {
    showEndCardOrClose();
  } else {
    closePresentedAd();
  }
}

void KavrelFullScreenAdController::handleVideoError(int64_t code, const std::string& message) {
  // Not tied to SHOWING, so an error reported after close still reaches the publisher until
  // destroy.
  if (isDestroyed()) return;
  auto error = KavrelError::create(code, message.empty() ? "Video play failed" : message);
  post("onVideoPlayError", [error](KavrelAdListener& l) { l.onVideoPlayError(error); });
}

// --- skip, end card, close ---

void KavrelFullScreenAdController::dispatchAdSkipped() {
  if (!format_.reward) return;
  if (auto engine = trackEngine()) engine->reportSkip();
  post("onAdSkipped", [](KavrelAdListener& l) { l.onAdSkipped(); });
}

// Without the reward earned, the skip only asks whether to keep watching. With it earned, the skip
// is reported and the ad goes to the end card when the config asks for it on skip, otherwise it
// closes.
void KavrelFullScreenAdController::handleSkip(int64_t remainingSecondsToReward, bool rewardEarned) {
  if (!format_.reward) return;
  if (!rewardEarned) {
    showSkipRetentionDialog(remainingSecondsToReward);
    return;
  }
  dispatchAdSkipped();
  auto adData = loadedAdData();
  auto config = adData ? adData->adConfig() : nullptr;
  if (config && config->isShowEndCardOnSkip()) {
    showEndCardOrClose();
  } else {
    closePresentedAd();
  }
}

void KavrelFullScreenAdController::showSkipRetentionDialog(int64_t remainingSeconds) {
  Weak weak = std::static_pointer_cast<KavrelFullScreenAdController>(weak_from_this().lock());
  onMain([weak, remainingSeconds] {
    auto c = weak.lock();
    // Checked on the main thread, since the ad may have been destroyed before this turn.
    if (!c || c->isDestroyed()) return;
    auto show = c->currentShow();
    // A dialog already on screen (a double tap on skip) is not opened twice.
    if (!show || (show->dialog && show->dialog->isShowing())) return;
    SkipRetentionDialogHandler handler = defaultDialog;
    {
      std::lock_guard<std::mutex> lock(handlers().mutex);
      if (handlers().dialog) handler = *handlers().dialog;
    }
    // A handler set to an empty function shows no dialog; the video keeps playing because it is
    // paused only when a dialog is returned.
    auto dialog = handler ? handler(show->view->viewController(), remainingSeconds,
                                    std::make_shared<DialogAdapter>(weak))
                          : nullptr;
    if (!dialog) return;
    show->dialog = dialog;
    show->view->pauseVideo();
  });
}

void KavrelFullScreenAdController::handleSkipRetentionContinue() {
  auto show = currentShow();
  if (!show) return;
  show->dialog.reset();
  show->view->resumeVideo();
}

void KavrelFullScreenAdController::handleSkipRetentionExit() {
  auto show = currentShow();
  if (!show) return;
  // The dialog is taken out before it is dismissed, so its dismiss callback no longer matches the
  // show's dialog and does not resume the video.
  if (auto dialog = std::exchange(show->dialog, nullptr)) dialog->dismissDialog();
  dispatchAdSkipped();
  auto config = show->adData ? show->adData->adConfig() : nullptr;
  if (config && config->isShowEndCardOnSkip()) {
    showEndCardOrClose();
  } else {
    closePresentedAd();
  }
}

void KavrelFullScreenAdController::handleSkipRetentionDismiss(KavrelSkipRetentionDialog& dialog) {
  auto show = currentShow();
  // Only the show's current dialog counts; one already cleared by continue or exit does not resume
  // the video again.
  if (!show || show->dialog.get() != &dialog) return;
  show->dialog.reset();
  show->view->resumeVideo();
}

void KavrelFullScreenAdController::showEndCardOrClose() {
  Weak weak = std::static_pointer_cast<KavrelFullScreenAdController>(weak_from_this().lock());
  onMain([weak] {
    auto c = weak.lock();
    // Only while SHOWING, since the ad may have closed before this main-queue turn.
    if (!c || c->state() != KavrelAdControllerStateShowing) return;
    auto show = c->currentShow();
    if (show && show->view && show->adData) {
      auto outcome = show->view->showEndCard(show->adData);
      // An end card that renders keeps the ad open, and a later close event ends it. Without an ad
      // or view, or when the end card fails, the ad closes.
      if (outcome.ok && outcome.rendered) {
        if (auto engine = c->trackEngine()) engine->reportEndCardShow();
        return;
      }
    }
    c->closePresentedAd();
  });
}

void KavrelFullScreenAdController::closePresentedAd() {
  std::shared_ptr<Show> show;
  {
    std::lock_guard<std::mutex> lock(showMutex_);
    // Taking `show_` out makes close happen once: a second close (the close button racing the end
    // of the video) finds nothing.
    show = std::exchange(show_, nullptr);
  }
  if (!show) return;
  show->dismissOverlays();
  // The detector is detached before teardown so no impression is reported after close.
  if (show->detector) show->detector->detach();
  show->view->destroy();
  dismissFromScreen(show->view);
  dispatchAdClosed();
}

void KavrelFullScreenAdController::dispatchAdClosed() {
  if (auto engine = trackEngine()) engine->reportAdClose();
  post("onAdClosed", [](KavrelAdListener& l) { l.onAdClosed(); });
  // COMPLETED is final for loads, so this controller shows no further ad.
  onShowCompleted();
}

void KavrelFullScreenAdController::handleTemplateClick(const std::string& area) {
  auto adData = loadedAdData();
  std::shared_ptr<KavrelClickManager> manager;
  {
    std::lock_guard<std::mutex> lock(showMutex_);
    // Copied under the lock, since `destroy` may clear it at any time.
    manager = clickManager_;
  }
  // Clicks with no area or no ad, or arriving after the ad has left SHOWING, are dropped.
  if (area.empty() || !adData || !manager || state() != KavrelAdControllerStateShowing) return;
  auto context = KavrelAdClickContextFactory::contextFromAdResponse(
      adData, format_.adType, slotId(), KavrelAdLoadController::loadId(), showRequestId(adData), area,
      std::string(KavrelClickSourceUser));
  auto adapter = std::make_shared<ClickAdapter>(
      std::static_pointer_cast<KavrelFullScreenAdController>(shared_from_this()));
  manager->handleClickWithResult(context, adapter, adapter);
}

void KavrelFullScreenAdController::notifyClickStarted(
    const std::shared_ptr<const KavrelClickContext>& context) {
  post("onAdClicked", [](KavrelAdListener& l) { l.onAdClicked(); });
  // `onAdClicked` is queued even when the track engine is already gone.
  if (auto engine = trackEngine()) engine->reportClickWithSource(clickSourceOf(context));
}

void KavrelFullScreenAdController::notifyClickOutcome(
    const std::shared_ptr<const KavrelClickContext>& context,
    const std::shared_ptr<const KavrelClickResult>& result) {
  auto engine = trackEngine();
  // A result that is neither a success nor a failure is not reported.
  if (!engine || !result) return;
  if (result->isSuccess()) {
    engine->reportClickSuccessWithSource(clickSourceOf(context));
  } else if (result->isFailure()) {
    engine->reportClickFailWithSource(clickSourceOf(context));
  }
}

// --- compliance ---

std::shared_ptr<KavrelFullScreenAdController::Show> KavrelFullScreenAdController::showOnScreen() const {
  auto show = currentShow();
  // Null unless a show exists and the state is still SHOWING.
  return show && state() == KavrelAdControllerStateShowing ? show : nullptr;
}

void KavrelFullScreenAdController::handleComplianceInfoClick(
    const std::shared_ptr<const KavrelAppInfo>& appInfo, const std::string& elementType) {
  if (!appInfo || !showOnScreen()) return;
  // Privacy and permission open their links; app name, version and developer open the detail
  // sheet; any other element type is ignored.
  if (elementType == KavrelComplianceElementPrivacy) {
    openComplianceURL(appInfo->privacyUrl());
  } else if (elementType == KavrelComplianceElementPermission) {
    openComplianceURL(appInfo->permissionUrl());
  } else if (elementType == KavrelComplianceElementAppName || elementType == KavrelComplianceElementVersion ||
             elementType == KavrelComplianceElementDeveloper) {
    presentComplianceDetailWithAppInfo(appInfo);
  }
}

void KavrelFullScreenAdController::openComplianceURL(const std::string& url) {
  // The link opens over the ad's own screen.
  if (auto show = showOnScreen())
    KavrelComplianceLinkOpener::openURLString(url, show->view->viewController());
}

void KavrelFullScreenAdController::presentComplianceDetailWithAppInfo(
    const std::shared_ptr<const KavrelAppInfo>& appInfo) {
  auto show = showOnScreen();
  if (!appInfo || !show) return;
  auto remote = KavrelRemoteConfigManager::sharedInstance();
  // Missing remote privacy and terms URLs default to empty strings.
  auto sheet = KavrelComplianceDetailViewController::create(appInfo, remote->stringForKey("privacy_url", ""),
                                                            remote->stringForKey("terms_url", ""));
  Weak weak = std::static_pointer_cast<KavrelFullScreenAdController>(shared_from_this());
  // The sheet's links open over the sheet: the ad's screen is presenting it, so the platform would refuse
  // a page presented from there.
  std::weak_ptr<KavrelComplianceDetailViewController> weakSheet = sheet;
  auto openLink = [weak, weakSheet](const std::string& url) {
    auto c = weak.lock();
    auto s = weakSheet.lock();
    // A link tapped after the ad closed, or after the sheet was freed, does nothing.
    if (c && s && c->showOnScreen()) KavrelComplianceLinkOpener::openURLString(url, s);
  };
  sheet->setPrivacyClickHandler(openLink);
  sheet->setPermissionClickHandler(openLink);
  std::weak_ptr<Show> weakShow = show;
  onMain([weak, weakShow, sheet] {
    auto c = weak.lock();
    auto s = weakShow.lock();
    // The ad may have closed, or another show begun, before this turn.
    if (!c || !s || c->showOnScreen() != s) return;
    ComplianceDetailPresentationHandler present = defaultComplianceSheetPresentation;
    {
      std::lock_guard<std::mutex> lock(handlers().mutex);
      if (handlers().complianceSheet) present = *handlers().complianceSheet;
    }
    // A test handler set to an empty function presents no sheet.
    if (!present) return;
    present(s->view->viewController(), sheet);
    // The platform refuses a sheet while another screen is over the ad (the first of a double tap
    // included); only the one that shows is to be taken away with the ad.
    if (sheet->presentingViewController()) s->complianceSheet = sheet;
  });
}

void KavrelFullScreenAdController::destroy() {
  std::shared_ptr<Show> show;
  std::shared_ptr<KavrelClickManager> manager;
  {
    // Clearing the show, engine and manager first means events that arrive during destroy find
    // nothing to act on.
    std::lock_guard<std::mutex> lock(showMutex_);
    show = std::exchange(show_, nullptr);
    trackEngine_.reset();
    manager = std::exchange(clickManager_, nullptr);
  }
  // The manager is destroyed outside the lock.
  if (manager) manager->destroy();
  // The base moves the state to DESTROYED and reports an interrupted show or load; that is why no
  // `onAdClosed` is sent here.
  KavrelBaseAdController::destroy();
  if (!show) return;
  // The block owns the `Show`, so its view stays alive until it is torn down on the main thread.
  onMain([show] {
    show->dismissOverlays();
    if (show->detector) show->detector->detach();
    show->view->destroy();
    dismissFromScreen(show->view);
  });
}
