/*
 * Implements KavrelFullScreenAdView as a view controller that renders the ad's template through
 * the template engine and later the end card, with a Bridge that forwards the template's taps and
 * the player's reports to the owner's events. The ad-type settings pick the presentation style and
 * whether the controller follows its own appearance: pausing and resuming the video and reporting
 * a system dismissal through the close handler. renderTemplate must run first, because it creates
 * the Bridge that the video player and the end card bind to. templateEngine_, templateRootView_,
 * playerView_ and the end card's close-delay block describe the current content; dropContent
 * clears all of them. destroy releases the content, the close handler and the bridge but leaves
 * the view controller in place for dismissal.
 */
#include "Sources/Ads/FullScreen/KavrelFullScreenViewController.h"

#include <KavrelAdSDK/KavrelAdType.h>
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>
#include <KavrelAdSDK/KavrelSdkError.h>

#include <exception>
#include <utility>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/TaskHandle.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutGuide.h"
#include "Platform/UI/NavigationController.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Media/KavrelVideoPlayerView.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Template/KavrelTemplate.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"

namespace ui = kavrel::platform::ui;
using kavrel::platform::dispatch::CancellableBlock;
using kavrel::platform::dispatch::MainQueue;

namespace {

// The end card template number used when the ad data names none or names an empty one.
constexpr const char* kDefaultEndCardNumber = "90010";

// Scales 0–255 channel values to the fractions rgba takes; for example, 250 becomes about 0.98.
ui::Color rgb(int r, int g, int b) { return ui::Color::rgba(r / 255.0, g / 255.0, b / 255.0); }

// Turns off autoresizing translation so that the four edge constraints alone place `view` over
// `to`; callers add `view` to `to` first.
void pinEdges(const std::shared_ptr<ui::View>& view, const std::shared_ptr<ui::View>& to) {
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  ui::LayoutConstraint::activateConstraints({
      view->leadingAnchor().constraintEqualToAnchor(to->leadingAnchor()),
      view->trailingAnchor().constraintEqualToAnchor(to->trailingAnchor()),
      view->topAnchor().constraintEqualToAnchor(to->topAnchor()),
      view->bottomAnchor().constraintEqualToAnchor(to->bottomAnchor()),
  });
}

// The template layer throws KavrelException; its reason (else its name) becomes the error's detail.
std::shared_ptr<const KavrelError> renderFailure(std::exception_ptr thrown) {
  // Rethrowing the captured exception_ptr lets the typed catch clauses below sort an exception
  // caught earlier by catch(...), checked from the most specific type down.
  try {
    std::rethrow_exception(thrown);
  } catch (const KavrelException& e) {
    // An empty reason falls back to the exception's name, so the detail is not left blank for a
    // KavrelException.
    return KavrelSdkError::renderFailed(e.reason().empty() ? e.name() : e.reason());
  } catch (const std::exception& e) {
    return KavrelSdkError::renderFailed(e.what());
  } catch (...) {
    // A thrown value that is no std::exception still becomes a render failure with a fixed text.
    return KavrelSdkError::renderFailed("unknown exception");
  }
}

}  // namespace

// Turns the template's taps and the player's reports into the owner's events.
class KavrelFullScreenViewController::Bridge : public KavrelRewardVideoTemplateCallback,
                                               public KavrelInterstitialTemplateCallback,
                                               public KavrelEndCardTemplateCallback,
                                               public KavrelVideoPlayerViewCallback,
                                               public KavrelVideoPlayerMonitorCallback {
 public:
  // Holds the events strongly; the ids are kept only for the lifecycle monitor calls below. The
  // view controller owns the Bridge in bridge_ and hands it to the engine and the player as their
  // callback.
  Bridge(std::shared_ptr<KavrelFullScreenAdEvents> events, std::string adType, std::string slotId,
         std::string loadId, std::string requestId)
      : events_(std::move(events)),
        adType_(std::move(adType)),
        slotId_(std::move(slotId)),
        loadId_(std::move(loadId)),
        requestId_(std::move(requestId)) {}

  // Shared by the three templates.
  void onCloseClick() override {
    // Every forward checks events_, because the bridge is built with whatever events
    // renderTemplate received, which may be null.
    if (events_) events_->onCloseClick();
  }
  // Card taps become the "card" area.
  void onAdCardClick() override { click("card"); }
  void onCtaClick() override { click("cta"); }
  // Mute toggles and ad-choice taps are taken and dropped.
  void onMuteToggle(const std::shared_ptr<ui::View>&) override {}
  void onAdChoiceClick() override {}
  void onComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                             const std::string& elementType) override {
    if (events_) events_->onComplianceInfoClick(appInfo, elementType);
  }
  void onCompliancePrivacyClick(const std::string& url) override {
    if (events_) events_->onComplianceLinkClick(url);
  }
  void onCompliancePermissionClick(const std::string& url) override {
    if (events_) events_->onComplianceLinkClick(url);
  }

  // Reward-video template.
  void onSkipClick(int64_t, int64_t remainingSecondsToReward, int64_t, bool rewardEarned) override {
    // Only the remaining seconds to the reward and the reward flag go on; the other two counts are
    // dropped.
    if (events_) events_->onSkipClick(remainingSecondsToReward, rewardEarned);
  }
  // A download tap is reported as the "cta" area, the same as a CTA tap.
  void onDownloadClick() override { click("cta"); }
  void onAdLogoClick() override {}
  // Countdown ticks and the ad logo tap are not forwarded.
  void onCountdownTick(int64_t) override {}
  void onRewardEarned() override {
    if (events_) events_->onRewardEarned();
  }

  // Player.
  void onPrepared() override {}
  void onPlayStart() override {
    if (events_) events_->onVideoPlayStart();
  }
  void onResume() override {}
  void onPlayingWithCurrentPositionMs(int64_t positionMs, int64_t durationMs) override {
    if (events_) events_->onVideoPlaying(positionMs, durationMs);
  }
  void onCompleted() override {
    if (events_) events_->onVideoCompleted();
  }
  // First-frame and mute-state reports from the player are ignored.
  void onFirstFrameRendered() override {}
  void onMuteStateChanged(bool) override {}
  void onErrorWithCode(int64_t code, const std::string& message) override {
    if (events_) events_->onVideoError(code, message);
  }

  // Player monitoring.
  void onPrepareStartWithPlayerType(const std::string& playerType) override {
    // The monitoring callbacks report straight to the lifecycle monitor with the ids captured at
    // construction, so they are tracked even when events_ is null.
    KavrelAdLifecycleMonitor::trackVideoPrepareStartWithAdType(adType_, slotId_, loadId_, requestId_,
                                                               playerType);
  }
  void onPrepareResultWithPlayerType(const std::string& playerType, bool success, int64_t errorCode,
                                     const std::string& message) override {
    KavrelAdLifecycleMonitor::trackVideoPrepareResultWithAdType(adType_, slotId_, loadId_, requestId_,
                                                                playerType, success, errorCode, message);
  }
  void onPlayErrorWithPlayerType(const std::string& playerType, int64_t errorCode,
                                 const std::string& message) override {
    KavrelAdLifecycleMonitor::trackVideoPlayErrorWithAdType(adType_, slotId_, loadId_, requestId_, playerType,
                                                            errorCode, message);
  }

 private:
  // Shared by the card, CTA and download taps.
  void click(const char* area) {
    if (events_) events_->onTemplateClick(area);
  }

  // Strong reference; the owner's adapter behind it is the part that holds the controller weakly.
  std::shared_ptr<KavrelFullScreenAdEvents> events_;
  const std::string adType_;
  const std::string slotId_;
  const std::string loadId_;
  const std::string requestId_;
};

// --- settings and creation ---

KavrelFullScreenViewSettings KavrelFullScreenViewSettings::rewardVideo() {
  // Reward video follows its appearance: full-screen style, pause and resume on disappear and
  // appear, system dismissal reported, and an opaque root.
  KavrelFullScreenViewSettings settings;
  settings.adType = KavrelAdTypeRewardVideo;
  settings.followsAppearance = true;
  return settings;
}

// Interstitial settings do not follow appearance, so the root is cleared and made non-opaque when
// a template is attached.
KavrelFullScreenViewSettings KavrelFullScreenViewSettings::interstitial(const std::string& displayMode,
                                                                        double widthRatio,
                                                                        double heightRatio) {
  KavrelFullScreenViewSettings settings;
  settings.adType = KavrelAdTypeInterstitial;
  // An empty display mode becomes the fullscreen mode.
  settings.displayMode = displayMode.empty() ? KavrelInterstitialDisplayModeFullscreen : displayMode;
  // Ratios of zero or less leave the settings' own defaults; for example, widthRatio 0 keeps the
  // default and 0.8 is stored.
  if (widthRatio > 0) settings.widthRatio = widthRatio;
  if (heightRatio > 0) settings.heightRatio = heightRatio;
  return settings;
}

// Built through make_shared because viewController, the template context and the weak captures all
// call shared_from_this.
std::shared_ptr<KavrelFullScreenViewController> KavrelFullScreenViewController::create(
    std::string loadId, std::string requestId, std::string slotId, KavrelFullScreenViewSettings settings) {
  return std::make_shared<KavrelFullScreenViewController>(std::move(loadId), std::move(requestId),
                                                          std::move(slotId), std::move(settings));
}

// Matches the ViewFactory signature. Any ad type other than interstitial gets reward video
// settings; a null slot gives an empty slot id.
std::shared_ptr<KavrelFullScreenAdView> KavrelFullScreenViewController::makeForAdType(
    const std::string& adType, const std::string& loadId, const std::string& requestId,
    const std::shared_ptr<const KavrelAdSlot>& slot) {
  const std::string slotId = slot ? slot->slotId() : std::string();
  if (adType != KavrelAdTypeInterstitial) {
    return create(loadId, requestId, slotId, KavrelFullScreenViewSettings::rewardVideo());
  }
  // The interstitial's display mode and ratios are read only from a KavrelInterstitialAdSlot; any
  // other slot, or none, gets the interstitial defaults.
  auto interstitialSlot = std::dynamic_pointer_cast<const KavrelInterstitialAdSlot>(slot);
  auto settings = interstitialSlot ? KavrelFullScreenViewSettings::interstitial(
                                         interstitialSlot->displayMode(), interstitialSlot->widthRatio(),
                                         interstitialSlot->heightRatio())
                                   : KavrelFullScreenViewSettings::interstitial("", 0, 0);
  return create(loadId, requestId, slotId, std::move(settings));
}

KavrelFullScreenViewController::KavrelFullScreenViewController(std::string loadId, std::string requestId,
                                                               std::string slotId,
                                                               KavrelFullScreenViewSettings settings)
    : loadId_(std::move(loadId)),
      requestId_(std::move(requestId)),
      slotId_(std::move(slotId)),
      settings_(std::move(settings)) {
  // Formats that follow appearance use FullScreen; the others use OverFullScreen, matching the
  // clear, non-opaque root that attachRootView sets for them.
  setModalPresentationStyle(settings_.followsAppearance ? ui::ModalPresentationStyle::FullScreen
                                                        : ui::ModalPresentationStyle::OverFullScreen);
  setModalInPresentation(true);
}

// Ensures onDestroy is tracked if onCreate was and destroy() never ran.
KavrelFullScreenViewController::~KavrelFullScreenViewController() { trackDestroyIfDue(); }

std::shared_ptr<ui::ViewController> KavrelFullScreenViewController::viewController() {
  // Presents itself; this works only because instances come from create.
  return shared_from_this();
}

std::shared_ptr<ui::View> KavrelFullScreenViewController::exposureView() {
  // Exposure is measured on the template's root once one is attached, else on the controller's own
  // view, for example the placeholder.
  return templateRootView_ ? templateRootView_ : view();
}

// --- lifecycle ---

void KavrelFullScreenViewController::trackLifecycle(const char* event) {
  // Without a load id nothing is tracked, though the created and destroyed flags are still set.
  if (loadId_.empty()) return;
  KavrelAdLifecycleMonitor::trackActivityLifecycleWithAdType(settings_.adType, slotId_, loadId_, requestId_,
                                                             std::string(event));
}

void KavrelFullScreenViewController::trackDestroyIfDue() {
  // Pairs one onDestroy with each tracked onCreate: destroy() followed by the destructor tracks it
  // once, and a view that never loaded tracks none.
  if (!createTracked_ || destroyTracked_) return;
  destroyTracked_ = true;
  trackLifecycle("onDestroy");
}

void KavrelFullScreenViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // lifecycleStarted_ gates the resume in viewDidAppear; destroy clears it so that a later
  // appearance does not restart the video.
  lifecycleStarted_ = true;
  createTracked_ = true;
  trackLifecycle("onCreate");
  // attachRootView calls view(), which may load the view and install the placeholder first; it
  // then removes every subview, so the placeholder never stays under a template.
  installPlaceholderContentIfNeeded();
}

void KavrelFullScreenViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  trackLifecycle("onStart");
}

void KavrelFullScreenViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  trackLifecycle("onResume");
  if (!settings_.followsAppearance) return;
  if (auto presentation = presentationController()) {
    // The delegate is set only for formats that follow appearance, so that
    // presentationControllerDidDismiss reaches notifySystemDismissIfNeeded.
    presentation->setDelegate(std::static_pointer_cast<KavrelFullScreenViewController>(shared_from_this()));
  }
  // Resumes the video paused in viewWillDisappear, but not while the controller itself is leaving.
  if (lifecycleStarted_ && !isBeingDismissed()) resumeVideo();
}

void KavrelFullScreenViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  trackLifecycle("onPause");
  // Pauses while something covers the ad or while it is leaving; viewDidAppear resumes it.
  if (settings_.followsAppearance) pauseVideo();
}

void KavrelFullScreenViewController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  trackLifecycle("onStop");
  if (!settings_.followsAppearance) return;
  auto navigation = navigationController();
  // A dismissal of this controller, or of the navigation controller that contains it, counts as a
  // system close.
  if (isBeingDismissed() || (navigation && navigation->isBeingDismissed())) notifySystemDismissIfNeeded();
}

void KavrelFullScreenViewController::presentationControllerDidDismiss(ui::PresentationController&) {
  notifySystemDismissIfNeeded();
}

void KavrelFullScreenViewController::notifySystemDismissIfNeeded() {
  // Reports at most once per controller; formats that do not follow appearance never report here,
  // and destroy sets the flag so that a dismissal afterwards calls nothing.
  if (!settings_.followsAppearance || systemDismissHandled_) return;
  systemDismissHandled_ = true;
  // Copied before the call, like handleCloseButton, so the handler survives if it clears
  // closeHandler_.
  if (auto handler = closeHandler_) handler();
}

void KavrelFullScreenViewController::handleCloseButton() {
  // The owner may destroy this view controller from inside; the copy keeps the handler alive.
  if (auto handler = closeHandler_) handler();
}

void KavrelFullScreenViewController::installPlaceholderContentIfNeeded() {
  auto root = view();
  // Any existing subview, such as an attached template root, means no placeholder.
  if (!root->subviews().empty()) return;
  root->setBackgroundColor(rgb(250, 250, 248));
  const ui::Color ink = rgb(31, 41, 51);

  auto label = ui::Label::create();
  label->setText("Ad");
  label->setFont(ui::Font::boldSystemFont(28));
  label->setTextColor(ink);
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(label);

  auto close = ui::Button::buttonWithType(ui::ButtonType::System);
  close->setTitle("Close");
  close->setTitleColor(ink);
  close->titleLabel()->setFont(ui::Font::systemFont(16, ui::FontWeight::Semibold));
  close->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Weak capture, so the button's action, held under this controller's view, does not keep the
  // controller alive.
  std::weak_ptr<KavrelFullScreenViewController> weakSelf =
      std::static_pointer_cast<KavrelFullScreenViewController>(shared_from_this());
  close->addAction(
      [weakSelf](ui::Control&) {
        if (auto self = weakSelf.lock()) self->handleCloseButton();
      },
      ui::ControlEventTouchUpInside);
  root->addSubview(close);

  auto safeArea = root->safeAreaLayoutGuide();
  ui::LayoutConstraint::activateConstraints({
      label->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor()),
      label->centerYAnchor().constraintEqualToAnchor(root->centerYAnchor()),
      close->topAnchor().constraintEqualToAnchor(safeArea->topAnchor(), 16),
      close->trailingAnchor().constraintEqualToAnchor(safeArea->trailingAnchor(), -16),
  });
}

// --- rendering ---

void KavrelFullScreenViewController::attachRootView(const std::shared_ptr<ui::View>& rootView) {
  auto root = view();
  auto subviews = root->subviews();
  // Iterates over a copy, because removing a subview changes the root's subview list.
  for (const auto& subview : subviews) subview->removeFromSuperview();
  if (!settings_.followsAppearance) {
    root->setBackgroundColor(ui::Color::clearColor());
    root->setOpaque(false);
  }
  // Kept for exposureView and for removal in dropContent.
  templateRootView_ = rootView;
  root->addSubview(rootView);
  pinEdges(rootView, root);
}

KavrelFullScreenAdView::RenderOutcome KavrelFullScreenViewController::renderTemplate(
    const std::shared_ptr<const KavrelAdResponseData>& adData, const std::string& adType,
    std::shared_ptr<KavrelFullScreenAdEvents> events) {
  // A new bridge is made before any early return, so the player and the end card can bind to it
  // even when no template is inflated.
  bridge_ = std::make_shared<Bridge>(std::move(events), settings_.adType, slotId_, loadId_, requestId_);
  // No ad data or no ad type is a success that shows the controller's own content.
  if (!adData || adType.empty()) return {true, false, nullptr};
  // A missing or empty template number becomes "default".
  const std::string number =
      adData->templateNumber().value_or("").empty() ? std::string("default") : *adData->templateNumber();
  std::shared_ptr<KavrelTemplateEngine> engine;
  bool started = false;
  try {
    engine = KavrelTemplateEngine::create(KavrelTemplateContext::withViewController(shared_from_this()),
                                          adType, "portrait", number);
    // No strategy for this type and number: the engine is dropped and the own content counts as a
    // success.
    if (!engine->strategy()) {
      engine->destroy();
      return {true, false, nullptr};
    }
    KavrelAdLifecycleMonitor::trackTemplateCreateStartWithAdType(adType, slotId_, loadId_, requestId_,
                                                                 number);
    // Marks the start as tracked, so the catch block reports a create result only when a start was
    // reported.
    started = true;
    auto inflated = engine->inflate();
    auto rootView = inflated ? inflated->rootView() : nullptr;
    if (!rootView) {
      // A failed inflation is tracked with code -1 and returned as a render failure.
      KavrelAdLifecycleMonitor::trackTemplateCreateResultWithAdType(adType, slotId_, loadId_, requestId_,
                                                                    number, false, -1);
      engine->destroy();
      return {false, false, KavrelSdkError::renderFailed("Template inflate failed")};
    }
    auto config = KavrelTemplateConfig::builderWithTemplateId(engine->fullTemplateId())->build();
    // The callback interface is chosen by the adType argument; any other type binds with no
    // callback.
    if (adType == KavrelAdTypeRewardVideo) {
      engine->bindAdData(adData, config,
                         std::static_pointer_cast<KavrelRewardVideoTemplateCallback>(bridge_));
    } else if (adType == KavrelAdTypeInterstitial) {
      engine->bindAdData(adData, config,
                         std::static_pointer_cast<KavrelInterstitialTemplateCallback>(bridge_));
    } else {
      engine->bindAdData(adData, config);
    }
    // templateEngine_ is set before the video binding, which reads the engine's components.
    attachRootView(rootView);
    templateEngine_ = engine;
    bindTemplateVideoIfPossible(adData);
    KavrelAdLifecycleMonitor::trackTemplateCreateResultWithAdType(adType, slotId_, loadId_, requestId_,
                                                                  engine->fullTemplateId(), true, 0);
    return {true, true, nullptr};
  } catch (...) {
    auto error = renderFailure(std::current_exception());
    if (started) {
      KavrelAdLifecycleMonitor::trackTemplateCreateResultWithAdType(adType, slotId_, loadId_, requestId_,
                                                                    number, false, -1);
    }
    if (engine) engine->destroy();
    // Clears templateEngine_ only if it was set to this engine before the throw.
    if (templateEngine_ == engine) templateEngine_ = nullptr;
    return {false, false, error};
  }
}

void KavrelFullScreenViewController::bindTemplateVideoIfPossible(
    const std::shared_ptr<const KavrelAdResponseData>& adData) {
  // Binds only when the ad has a video URL and the template has a video area.
  const std::string url = adData->videoUrl().value_or("");
  if (url.empty() || !templateEngine_ || !templateEngine_->components()) return;
  auto area = templateEngine_->components()->videoPlayer;
  if (!area) return;
  auto player = std::dynamic_pointer_cast<KavrelVideoPlayerView>(area);
  // A video area that is not itself a player gets a new player that fills it.
  if (!player) {
    player = KavrelVideoPlayerView::create(area->bounds());
    area->addSubview(player);
    pinEdges(player, area);
  }
  playerView_ = player;
  player->setHidden(false);
  // The bridge receives both the playback events and the monitoring events.
  player->setCallback(bridge_);
  player->setMonitorCallback(bridge_);
  player->setVideoUrl(url);
  player->setVideoSizeWithWidth(adData->videoWidth(), adData->videoHeight());
  auto config = adData->adConfig();
  // Muted only when the ad config says so; with no config the video plays with sound.
  player->setMute(config && config->isMuted());
  player->start();
}

std::shared_ptr<KavrelVideoPlayerView> KavrelFullScreenViewController::currentTemplateVideoPlayerView()
    const {
  // Prefers the player bound by bindTemplateVideoIfPossible, else a player the template itself
  // provides.
  if (playerView_) return playerView_;
  if (!templateEngine_ || !templateEngine_->components()) return nullptr;
  return std::dynamic_pointer_cast<KavrelVideoPlayerView>(templateEngine_->components()->videoPlayer);
}

void KavrelFullScreenViewController::stopTemplateVideo() {
  // Clears the field first and detaches the callbacks, so stopping and releasing report nothing to
  // the events.
  auto player = std::exchange(playerView_, nullptr);
  if (!player) return;
  player->setCallback(nullptr);
  player->setMonitorCallback(nullptr);
  player->stop();
  player->releasePlayer();
}

void KavrelFullScreenViewController::pauseVideo() {
  // Pausing and resuming do nothing when there is no player.
  if (auto player = currentTemplateVideoPlayerView()) player->pause();
}

void KavrelFullScreenViewController::resumeVideo() {
  if (auto player = currentTemplateVideoPlayerView()) player->resume();
}

void KavrelFullScreenViewController::updateRewardProgress(int64_t currentPositionMs, int64_t durationMs) {
  // Progress goes to the template, for example the reward countdown; with no template it is
  // dropped.
  if (auto engine = templateEngine_) engine->updateRewardVideoProgress(currentPositionMs, durationMs);
}

void KavrelFullScreenViewController::markRewardVideoCompleted() {
  if (auto engine = templateEngine_) engine->markRewardVideoCompleted();
}

// --- end card ---

void KavrelFullScreenViewController::dropContent() {
  // Cancels the close delay, stops the video, destroys the engine, then removes the root;
  // afterwards exposureView returns the controller's own view.
  cancelPendingEndCardCloseDelay();
  stopTemplateVideo();
  if (auto engine = std::exchange(templateEngine_, nullptr)) engine->destroy();
  if (auto rootView = std::exchange(templateRootView_, nullptr)) rootView->removeFromSuperview();
}

KavrelFullScreenAdView::RenderOutcome KavrelFullScreenViewController::showEndCard(
    const std::shared_ptr<const KavrelAdResponseData>& adData) {
  // Null ad data keeps the current content and reports success.
  if (!adData) return {true, false, nullptr};
  // The video template is dropped before the end card is built, so a failed end card leaves the
  // root without any template content.
  dropContent();
  const std::string number = adData->endCardTemplateId().value_or("").empty()
                                 ? std::string(kDefaultEndCardNumber)
                                 : *adData->endCardTemplateId();
  std::shared_ptr<KavrelTemplateEngine> engine;
  try {
    engine = KavrelTemplateEngine::create(KavrelTemplateContext::withViewController(shared_from_this()),
                                          KavrelAdTypeEndcard, "portrait", number);
    if (!engine->strategy()) {
      engine->destroy();
      return {true, false, nullptr};
    }
    auto inflated = engine->inflate();
    auto rootView = inflated ? inflated->rootView() : nullptr;
    if (!rootView) {
      engine->destroy();
      return {false, false, KavrelSdkError::renderFailed("EndCard template inflate failed")};
    }
    auto config = KavrelTemplateConfig::builderWithTemplateId(engine->fullTemplateId())->build();
    // After destroy the bridge is null, and the end card binds with no callback.
    if (bridge_) {
      engine->bindAdData(adData, config, std::static_pointer_cast<KavrelEndCardTemplateCallback>(bridge_));
    } else {
      engine->bindAdData(adData, config);
    }
    attachRootView(rootView);
    templateEngine_ = engine;
    // Runs after templateEngine_ is set, because it reads the end card's components.
    applyEndCardCloseDelay(adData);
    return {true, true, nullptr};
  } catch (...) {
    if (engine) engine->destroy();
    if (templateEngine_ == engine) templateEngine_ = nullptr;
    return {false, false, renderFailure(std::current_exception())};
  }
}

void KavrelFullScreenViewController::applyEndCardCloseDelay(
    const std::shared_ptr<const KavrelAdResponseData>& adData) {
  // The delay applies only when the end card has a close button.
  auto button = templateEngine_->components() ? templateEngine_->components()->closeButton : nullptr;
  if (!button) return;
  auto config = adData->adConfig();
  // No config means a delay of zero, so the button shows at once; for example, 3000 hides it, then
  // it fades in over 0.2 seconds after the delay.
  const int64_t delayMs = config ? config->endCardCloseDelayMs() : 0;
  if (delayMs <= 0) {
    button->setHidden(false);
    button->setAlpha(1);
    return;
  }
  button->setHidden(true);
  std::weak_ptr<KavrelFullScreenViewController> weakSelf =
      std::static_pointer_cast<KavrelFullScreenViewController>(shared_from_this());
  std::weak_ptr<ui::View> weakButton = button;
  // The block captures the end card's engine and does nothing if that engine was replaced or
  // dropped, or if the controller or button is gone.
  endCardCloseDelayBlock_ = CancellableBlock::create([weakSelf, weakButton, engine = templateEngine_] {
    auto self = weakSelf.lock();
    auto button = weakButton.lock();
    if (!self || !button || self->templateEngine_ != engine) return;
    button->setHidden(false);
    button->setAlpha(0);
    ui::Animation::animate(0.2, [button] { button->setAlpha(1); });
  });
  // The queued call runs the cancellable block, so cancelPendingEndCardCloseDelay stops it.
  MainQueue::shared().asyncAfter(delayMs, [block = endCardCloseDelayBlock_] { (*block)(); });
}

void KavrelFullScreenViewController::cancelPendingEndCardCloseDelay() {
  if (auto block = std::exchange(endCardCloseDelayBlock_, nullptr)) block->cancel();
}

void KavrelFullScreenViewController::destroy() {
  // Clears the resume gate and marks system dismissal handled, so a dismissal after destroy
  // neither resumes the video nor calls the owner.
  lifecycleStarted_ = false;
  systemDismissHandled_ = true;
  trackDestroyIfDue();
  dropContent();
  // The handler and bridge are released last; the view controller stays presentable so it can
  // still be dismissed.
  closeHandler_ = nullptr;
  bridge_ = nullptr;
}
