/*
 * Drives one template splash from render to close. showInContainer tears down the previous show,
 * stores its inputs and calls render, which inflates the template, binds the ad data, video,
 * countdown, shake session and exposure detector. Template, player, countdown, click and sheet
 * events return through KavrelSplashStrategyForwarder objects that hold the strategy weakly. Every
 * path that ends the ad (countdown or video end, skip, accepted click) reports the close to the
 * track engine and then calls onAdClosed. resetRenderedTemplateState undoes a render in a fixed
 * order and runs before every show and on destroy.
 */
#include "Sources/Ads/SplashBanner/KavrelSplashStrategy.h"

#include <KavrelAdSDK/KavrelSdkError.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Sources/Ads/SplashBanner/KavrelSplashClickDebug.h"
#include "Sources/Ads/SplashBanner/KavrelSplashShakeRuntime.h"
#include "Sources/Click/KavrelAdClickContextFactory.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickManager.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelInteractionHandler.h"
#include "Sources/Click/KavrelInteractionType.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Core/Types/KavrelOrientation.h"
#include "Sources/Media/KavrelVideoPlayerView.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseConfig.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelClickSource.h"
#include "Sources/Template/KavrelComplianceDetailViewController.h"
#include "Sources/Template/KavrelComplianceLinkOpener.h"
#include "Sources/Template/KavrelCountdownHelper.h"
#include "Sources/Template/KavrelTemplate.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Tracking/KavrelExposureDetector.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"
#include "Sources/Tracking/KavrelTrackEngine.h"

namespace ui = kavrel::platform::ui;

namespace {

constexpr const char* kTag = "SplashAd";
constexpr const char* kAdTypeSplash = "splash";
constexpr int64_t kDefaultSplashMs = 5000;
// Remaining seconds are never negative, so this minimum never equals a computed value and the
// first progress event of each video always ticks.
constexpr int64_t kNoVideoSecond = std::numeric_limits<int64_t>::min();

// Turning off autoresizing translation lets the four constraints alone size `view` to `to`;
// otherwise the autoresizing constraints would conflict with them.
void pinEdges(const std::shared_ptr<ui::View>& view, const std::shared_ptr<ui::View>& to) {
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  ui::LayoutConstraint::activateConstraints({
      view->leadingAnchor().constraintEqualToAnchor(to->leadingAnchor()),
      view->trailingAnchor().constraintEqualToAnchor(to->trailingAnchor()),
      view->topAnchor().constraintEqualToAnchor(to->topAnchor()),
      view->bottomAnchor().constraintEqualToAnchor(to->bottomAnchor()),
  });
}

// Each char is cast to unsigned char before tolower, because std::tolower is undefined for
// negative values other than EOF.
std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// Passes the events of the template, player, countdown, click pipeline, link opener and compliance sheet
// on to the strategy, held weakly: an event after the strategy is gone does nothing.
class KavrelSplashStrategyForwarder final : public KavrelSplashTemplateCallback,
                                            public KavrelComplianceLinkOpenerLifecycle,
                                            public ui::AdaptivePresentationControllerDelegate,
                                            public KavrelClickCallback,
                                            public KavrelCountdownCallback,
                                            public KavrelVideoPlayerViewCallback {
 public:
  explicit KavrelSplashStrategyForwarder(std::weak_ptr<KavrelSplashStrategy> strategy)
      : strategy_(std::move(strategy)) {}

  // Template.
  void onSkipClick() override { with(&KavrelSplashStrategy::handleTemplateSkipClick); }
  void onAdClick() override { with(&KavrelSplashStrategy::handleTemplateAdClick); }
  // The second string the template passes is ignored; only the app info reaches the sheet.
  void onComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                             const std::string&) override {
    if (auto s = strategy_.lock()) s->presentComplianceDetail(appInfo);
  }
  void onCompliancePrivacyClick(const std::string& url) override {
    // Passing true lets the link opener pause the splash before it opens and resume it if opening
    // fails, through this forwarder.
    if (auto s = strategy_.lock()) s->openComplianceURL(url, true);
  }
  void onCompliancePermissionClick(const std::string& url) override {
    // Handled the same way as the privacy link.
    if (auto s = strategy_.lock()) s->openComplianceURL(url, true);
  }
  void onCountdownFinish() override { with(&KavrelSplashStrategy::handleCountdownFinish); }
  // Link opener.
  void complianceLinkOpenerWillOpen() override { with(&KavrelSplashStrategy::onPause); }
  void complianceLinkOpenerDidFail() override { with(&KavrelSplashStrategy::onResume); }
  // Compliance sheet swiped away.
  void presentationControllerDidDismiss(ui::PresentationController&) override {
    with(&KavrelSplashStrategy::handleComplianceDetailDismissed);
  }
  // Click pipeline.
  void onAdClicked(const std::shared_ptr<const KavrelClickContext>& context) override {
    if (auto s = strategy_.lock()) s->handleAcceptedClick(context);
  }
  // Countdown.
  void onTickWithRemainingSeconds(int64_t remainingSeconds) override {
    if (auto s = strategy_.lock()) s->handleCountdownTick(remainingSeconds);
  }
  void onFinish() override { with(&KavrelSplashStrategy::handleCountdownFinish); }
  // Player.
  void onPrepared() override {}
  void onPlayStart() override {}
  void onResume() override {}
  void onPlayingWithCurrentPositionMs(int64_t currentPositionMs, int64_t durationMs) override {
    if (auto s = strategy_.lock()) s->handleVideoProgress(currentPositionMs, durationMs);
  }
  void onCompleted() override { with(&KavrelSplashStrategy::handleVideoCompleted); }
  void onFirstFrameRendered() override { with(&KavrelSplashStrategy::handleVideoFirstFrameRendered); }
  void onMuteStateChanged(bool) override {}
  void onErrorWithCode(int64_t code, const std::string& message) override {
    if (auto s = strategy_.lock()) s->handleVideoError(code, message);
  }

 private:
  // Calls a no-argument strategy method through a member pointer. When the strategy is gone the
  // lock fails and nothing runs.
  void with(void (KavrelSplashStrategy::*action)()) {
    if (auto s = strategy_.lock()) ((*s).*action)();
  }
  std::weak_ptr<KavrelSplashStrategy> strategy_;
};

namespace {

// Reports how an accepted click ended. Holds the track engine itself, so an outcome that arrives after the
// show was torn down (the splash closes on the click) is still reported.
class SplashClickOutcomeAdapter final : public KavrelClickOutcomeCallback {
 public:
  SplashClickOutcomeAdapter(std::shared_ptr<KavrelTrackEngine> trackEngine, std::optional<bool> closeOnClick,
                            std::optional<bool> fullScreenClickable)
      : trackEngine_(std::move(trackEngine)),
        closeOnClick_(closeOnClick),
        fullScreenClickable_(fullScreenClickable) {}

  void onClickHandledWithContext(const std::shared_ptr<const KavrelClickContext>& context,
                                 const std::shared_ptr<const KavrelClickResult>& result) override {
    // Posted before the null checks, so the debug notification also sees results that are not
    // tracked.
    KavrelPostSplashClickDebugNotification("click_result", context, closeOnClick_, fullScreenClickable_,
                                           result);
    if (!trackEngine_ || !result || !context) return;
    // An empty click source is reported as a user click.
    const std::string source =
        context->clickSource().empty() ? KavrelClickSourceUser : context->clickSource();
    // A result that is neither success nor failure reports nothing.
    if (result->isSuccess()) {
      trackEngine_->reportClickSuccessWithSource(source);
    } else if (result->isFailure()) {
      trackEngine_->reportClickFailWithSource(source);
    }
  }

 private:
  std::shared_ptr<KavrelTrackEngine> trackEngine_;
  std::optional<bool> closeOnClick_;
  std::optional<bool> fullScreenClickable_;
};

}  // namespace

// make_shared is needed because render and the click path use weak_from_this and shared_from_this,
// which require shared ownership.
std::shared_ptr<KavrelSplashStrategy> KavrelSplashStrategy::create() {
  return std::make_shared<KavrelSplashStrategy>();
}

// The shake session starts as the no-op session, so pause, resume and destroy can run before any
// render.
KavrelSplashStrategy::KavrelSplashStrategy()
    : countdownHelper_(KavrelCountdownHelper::create()),
      clickManager_(KavrelClickManager::create()),
      shakeSession_(KavrelSplashShakeRuntime::noOpSession()) {}

// --- show ---

void KavrelSplashStrategy::showInContainer(const std::shared_ptr<ui::View>& container,
                                           const std::shared_ptr<ui::View>& brandView,
                                           const std::optional<std::string>& loadId,
                                           const std::string& slotId,
                                           const std::shared_ptr<const KavrelAdResponseData>& adData,
                                           std::shared_ptr<KavrelSplashDisplayCallback> displayCallback) {
  // The inputs are stored before any check. A show with a null container or null ad data still
  // replaces the previous show's state and callback.
  lastContainer_ = container;
  lastBrandView_ = brandView;
  lastLoadId_ = loadId;
  lastSlotId_ = slotId;
  lastAdData_ = adData;
  displayCallback_ = std::move(displayCallback);
  resetRenderedTemplateState();
  // Without container or ad data nothing is rendered and no display callback is called.
  if (!container || !adData) return;
  // Any exception from render, whatever its type, becomes onRenderFail. The error text is the
  // exception's reason, or its name when the reason is empty.
  try {
    render(container, brandView);
  } catch (...) {
    const auto text = KavrelDescribeCurrentException();
    KavrelLog::wFormat(kTag, "Splash render raised: name=%@, reason=%@", text.name, text.reason);
    renderFailed(KavrelSdkError::renderFailed(text.reason.empty() ? text.name : text.reason));
  }
}

void KavrelSplashStrategy::render(const std::shared_ptr<ui::View>& container,
                                  const std::shared_ptr<ui::View>& brandView) {
  const std::string orientation = resolveOrientation(lastAdData_);
  auto templateNumber = lastAdData_->templateNumber().value_or("");
  // An empty or absent template number falls back by orientation: a landscape ad with none gets
  // "30110", any other gets "30010".
  if (templateNumber.empty()) templateNumber = orientation == KavrelOrientationLandscape ? "30110" : "30010";

  auto engine = KavrelTemplateEngine::create(KavrelTemplateContext::withView(container), kAdTypeSplash,
                                             orientation, templateNumber);
  templateEngine_ = engine;  // kept at once so a throw below destroys it
  // An engine without a strategy is dropped and render returns without calling onRenderSuccess or
  // onRenderFail.
  if (!engine->strategy()) {
    engine->destroy();
    templateEngine_ = nullptr;
    return;
  }
  engine->inflate();
  auto root = engine->rootView();
  // With no root view after inflate, the engine is destroyed and the failure is reported.
  if (!root) {
    engine->destroy();
    templateEngine_ = nullptr;
    renderFailed(KavrelSdkError::renderFailed("Splash template inflate failed"));
    return;
  }
  // The loop walks a copy of the subview list taken in the init-statement, because removing views
  // changes the container's list.
  for (auto subviews = container->subviews(); const auto& subview : subviews) subview->removeFromSuperview();
  container->addSubview(root);
  pinEdges(root, container);
  attachBrandView(brandView);

  auto config = KavrelTemplateConfig::builderWithTemplateId(engine->fullTemplateId())->build();
  // The forwarder is made before bindAdData so template taps find it. It also serves as the
  // compliance sheet's delegate and as the link opener's lifecycle target.
  forwarder_ = std::make_shared<KavrelSplashStrategyForwarder>(weak_from_this());
  engine->bindAdData(lastAdData_, config, std::static_pointer_cast<KavrelSplashTemplateCallback>(forwarder_));
  trackEngine_ = KavrelTrackEngine::createWithAdData(lastAdData_, std::string(KavrelMonitorAdTypeSplash),
                                                     lastSlotId_, lastLoadId_);
  // The video is bound before the countdown starts: startImageCountdownIfNeeded reads
  // videoPlayerView_ to decide whether the video's remaining time replaces the image countdown.
  bindVideoIfNeeded();
  startImageCountdownIfNeeded();

  std::weak_ptr<KavrelSplashStrategy> weakSelf = weak_from_this();
  // The shake area may be null. The click action holds the strategy weakly, so a shake after the
  // strategy is gone does nothing, and a shake click takes the same path as a template tap.
  shakeSession_ = KavrelSplashShakeRuntime::attach(
      container, engine->extraViewForKey(KavrelTemplateExtraSplashShakeArea), lastAdData_, [weakSelf] {
        if (auto self = weakSelf.lock()) self->handleTemplateAdClick();
      });
  // Render success is reported before exposure detection starts, so onRenderSuccess comes before
  // any onShow.
  if (displayCallback_) displayCallback_->onRenderSuccess();
  startExposureDetection();
}

// Moving the callback out leaves displayCallback_ null. Later click and close handlers then return
// early or call nothing, and this failure is the last event of the show.
void KavrelSplashStrategy::renderFailed(const std::shared_ptr<const KavrelError>& error) {
  auto callback = std::move(displayCallback_);
  // Nothing the failed render started may act on its own any more; the views stay until the next show.
  countdownHelper_->stop();
  if (exposureDetector_) exposureDetector_->detach();
  exposureDetector_ = nullptr;
  if (shakeSession_) shakeSession_->destroy();
  shakeSession_ = KavrelSplashShakeRuntime::noOpSession();
  if (videoPlayerView_) {
    videoPlayerView_->setCallback(nullptr);
    videoPlayerView_->stop();
  }
  // The engine is destroyed but still held, so isPortrait30010 and the compliance presenter lookup
  // still see it until the next reset.
  if (templateEngine_) templateEngine_->destroy();
  if (callback) callback->onRenderFail(error);
}

// Requires an engine: after a reset this is false, and the 30010-specific title and countdown
// rules stop applying.
bool KavrelSplashStrategy::isPortrait30010() const {
  return templateEngine_ && templateEngine_->orientation() == KavrelOrientationPortrait &&
         templateEngine_->templateNumber() == "30010";
}

std::string KavrelSplashStrategy::resolveOrientation(
    const std::shared_ptr<const KavrelAdResponseData>& adData) {
  std::optional<std::string> found;
  if (adData) {
    // A non-empty orientation in the response config wins. Otherwise the ad configuration's
    // orientation is used, even when it is empty.
    if (const auto& config = adData->config();
        config && config->orientation() && !config->orientation()->empty())
      found = config->orientation();
    else if (auto adConfig = adData->adConfig(); adConfig && adConfig->orientation())
      found = adConfig->orientation();
  }
  // The comparison ignores case: "LANDSCAPE" gives landscape, while an empty string, "portrait" or
  // an unknown value gives portrait.
  return found && lowercased(*found) == KavrelOrientationLandscape ? KavrelOrientationLandscape
                                                                   : KavrelOrientationPortrait;
}

// The brand view is added only when the template has a brand area. With portrait 30010 the brand
// view is hidden instead and the area is left untouched.
void KavrelSplashStrategy::attachBrandView(const std::shared_ptr<ui::View>& brandView) {
  if (!brandView) return;
  auto area = templateEngine_->extraViewForKey(KavrelTemplateExtraSplashBrandArea);
  if (!area) return;
  if (isPortrait30010()) {
    brandView->setHidden(true);
    return;
  }
  area->setHidden(false);
  area->addSubview(brandView);
  pinEdges(brandView, area);
}

// The teardown order starts with timers, player and detectors so none of them calls back
// mid-teardown, then the sheet, forwarder and shake session, and ends with the engine whose views
// they used.
void KavrelSplashStrategy::resetRenderedTemplateState() {
  countdownHelper_->stop();
  if (videoPlayerView_) {
    videoPlayerView_->setCallback(nullptr);
    videoPlayerView_->stop();
    videoPlayerView_->releasePlayer();
  }
  videoPlayerView_ = nullptr;
  videoForwarder_ = nullptr;
  // These are reset so the next video's first progress ticks and its first completion or error is
  // handled.
  lastVideoCountdownSecond_ = kNoVideoSecond;
  videoTerminalEventHandled_ = false;
  if (exposureDetector_) exposureDetector_->detach();
  exposureDetector_ = nullptr;
  trackEngine_ = nullptr;
  // Through its presenter: the sheet asked itself would take away only a link opened over it.
  if (auto sheet = std::exchange(complianceDetailViewController_, nullptr)) {
    if (auto presenter = sheet->presentingViewController()) presenter->dismissViewControllerAnimated(false);
  }
  forwarder_ = nullptr;
  if (shakeSession_) shakeSession_->destroy();
  shakeSession_ = KavrelSplashShakeRuntime::noOpSession();
  if (templateEngine_) {
    if (auto root = templateEngine_->rootView()) root->removeFromSuperview();
    templateEngine_->destroy();
  }
  templateEngine_ = nullptr;
  // The click manager is a const member, so this same instance serves the next show after destroy.
  clickManager_->destroy();
}

// After the reset, the stored inputs and the callback are dropped; a later showInContainer starts
// afresh.
void KavrelSplashStrategy::onDestroy() {
  resetRenderedTemplateState();
  lastContainer_.reset();
  lastBrandView_.reset();
  lastLoadId_.reset();
  lastSlotId_.clear();
  lastAdData_ = nullptr;
  displayCallback_ = nullptr;
}

// Besides the app, the compliance sheet and the link opener call this through the forwarder,
// pausing the countdown, video and shake together.
void KavrelSplashStrategy::onPause() {
  countdownHelper_->pause();
  if (videoPlayerView_) videoPlayerView_->pause();
  if (shakeSession_) shakeSession_->pause();
}

void KavrelSplashStrategy::onResume() {
  countdownHelper_->resume();
  if (videoPlayerView_) videoPlayerView_->resume();
  if (shakeSession_) shakeSession_->resume();
}

// --- video ---

void KavrelSplashStrategy::bindVideoIfNeeded() {
  // Only a non-empty URL leads to a player; the creative type and material type conditions alone
  // still return here.
  const auto videoUrl = lastAdData_->videoUrl().value_or("");
  const bool videoAd =
      !videoUrl.empty() || lastAdData_->creativeType() == 3 || lastAdData_->materialType() == "video";
  const auto& components = templateEngine_->components();
  if (!videoAd || !components || !components->videoPlayer || videoUrl.empty()) return;
  // When the template's video slot is itself a player, it is used directly; otherwise a new player
  // is created inside the slot and pinned to its edges.
  auto player = std::dynamic_pointer_cast<KavrelVideoPlayerView>(components->videoPlayer);
  if (!player) {
    player = KavrelVideoPlayerView::create(components->videoPlayer->bounds());
    components->videoPlayer->addSubview(player);
    pinEdges(player, components->videoPlayer);
  }
  player->setHidden(false);
  videoPlayerView_ = player;
  // Kept as a member, separate from forwarder_, and dropped in reset together with the player.
  videoForwarder_ = std::make_shared<KavrelSplashStrategyForwarder>(weak_from_this());
  lastVideoCountdownSecond_ = kNoVideoSecond;
  videoTerminalEventHandled_ = false;
  player->setCallback(videoForwarder_);
  player->setVideoUrl(videoUrl);
  player->setVideoSizeWithWidth(lastAdData_->videoWidth(), lastAdData_->videoHeight());
  player->setMute(true);  // a splash starts muted; the template's mute control may unmute it
  player->start();
}

// Once the first frame is on screen, the cover images stop hiding the video.
void KavrelSplashStrategy::handleVideoFirstFrameRendered() {
  if (!templateEngine_ || !templateEngine_->components()) return;
  const auto& components = templateEngine_->components();
  if (components->videoCover) components->videoCover->setHidden(true);
  if (components->coverImage) components->coverImage->setHidden(true);
}

// Progress always goes to tracking. The countdown follows the video unless the template is
// portrait 30010 or the duration is below 1 ms.
void KavrelSplashStrategy::handleVideoProgress(int64_t currentPositionMs, int64_t durationMs) {
  if (trackEngine_)
    trackEngine_->checkAndReportVideoProgressWithCurrentPosition(currentPositionMs, durationMs);
  if (isPortrait30010() || durationMs < 1) return;
  const int64_t remainingMs = std::max<int64_t>(durationMs - std::max<int64_t>(currentPositionMs, 0), 0);
  // Rounds up: duration 15000 at position 12300 leaves 2700 ms, which becomes 2 + 1 = 3 seconds. A
  // negative position counts as 0.
  const int64_t remaining = remainingMs / 1000 + (remainingMs % 1000 ? 1 : 0);
  // Only a change of the whole-second value ticks, so several progress events within one second
  // give one tick.
  if (remaining == lastVideoCountdownSecond_) return;
  lastVideoCountdownSecond_ = remaining;
  handleCountdownTick(remaining);
}

void KavrelSplashStrategy::handleVideoCompleted() {
  // Completion and error share this flag, so only the first terminal event of a video acts.
  if (videoTerminalEventHandled_) return;
  videoTerminalEventHandled_ = true;
  // The close below tears the player down while it is still calling us.
  auto keepPlayer = videoPlayerView_;
  if (trackEngine_) trackEngine_->reportVideoComplete();
  // In portrait 30010 the image countdown, which always runs there, ends the ad, so video
  // completion does not close it.
  if (!isPortrait30010()) handleCountdownFinish();
}

void KavrelSplashStrategy::handleVideoError(int64_t code, const std::string& message) {
  if (videoTerminalEventHandled_) return;
  videoTerminalEventHandled_ = true;
  KavrelLog::wFormat(kTag, "Splash video failed, falling back to the countdown: code=%ld, message=%@", code,
                     message);
  // The failed player is hidden so the cover or template shows instead.
  if (videoPlayerView_) videoPlayerView_->setHidden(true);
  if (isPortrait30010()) {
    // The 30010 image countdown started at render normally runs already; a fresh 5 s countdown
    // starts only when none does.
    if (countdownHelper_->isRunning()) return;
    startCountdownWithDurationMs(kDefaultSplashMs);
    return;
  }
  // Other templates had no image countdown while the video played, so the full splash duration
  // starts now, whatever part of the video was played.
  startCountdownWithDurationMs(adSplashDurationMs());
}

// --- countdown ---

int64_t KavrelSplashStrategy::adSplashDurationMs() const {
  auto adConfig = KavrelAdDataReader::read(lastAdData_.get(), &KavrelAdDataReading::adConfig);
  // Falls back to 5000 ms when the ad data yields no ad configuration.
  return adConfig ? adConfig->splashDurationMs() : kDefaultSplashMs;
}

void KavrelSplashStrategy::startImageCountdownIfNeeded() {
  if (videoPlayerView_ && !isPortrait30010()) return;  // the video's remaining time is the countdown
  // Portrait 30010 always counts 5000 ms, ignoring the ad's splash duration.
  startCountdownWithDurationMs(isPortrait30010() ? kDefaultSplashMs : adSplashDurationMs());
}

void KavrelSplashStrategy::startCountdownWithDurationMs(int64_t durationMs) {
  // Truncates to whole seconds with a floor of 1: 4500 ms gives 4 s and 800 ms gives 1 s.
  const int64_t seconds = std::max<int64_t>(durationMs / 1000, 1);
  countdownHelper_->startWithTotalSeconds(seconds,
                                          std::make_shared<KavrelSplashStrategyForwarder>(weak_from_this()));
}

void KavrelSplashStrategy::handleCountdownTick(int64_t remainingSeconds) {
  // Labels never show a negative number, but the display callback receives the raw value.
  const int64_t shown = std::max<int64_t>(remainingSeconds, 0);
  if (templateEngine_ && templateEngine_->components()) {
    const auto& components = templateEngine_->components();
    if (components->countdownLabel) components->countdownLabel->setText(std::to_string(shown));
    // In portrait 30010 the close button shows the skip label followed by the remaining seconds.
    if (isPortrait30010()) {
      if (auto button = std::dynamic_pointer_cast<ui::Button>(components->closeButton)) {
        button->setTitle("跳过 " + std::to_string(shown));
        button->layoutIfNeeded();
      }
    }
  }
  if (displayCallback_) displayCallback_->onCountdownTick(remainingSeconds);
}

void KavrelSplashStrategy::handleCountdownFinish() {
  // isPortrait30010 already checked that the engine exists. The close button's title loses its
  // number at the end.
  if (isPortrait30010() && templateEngine_->components()) {
    if (auto button = std::dynamic_pointer_cast<ui::Button>(templateEngine_->components()->closeButton))
      button->setTitle(std::string("跳过"));
  }
  // The close is tracked even when no display callback is left.
  if (trackEngine_) trackEngine_->reportAdClose();
  // The close tears this show down; hold the callback through both events.
  auto callback = displayCallback_;
  if (!callback) return;
  callback->onCountdownFinish();
  callback->onAdClosed();
}

// --- skip, click, exposure ---

void KavrelSplashStrategy::handleTemplateSkipClick() {
  // Stopping the countdown and pausing the video first keeps a tick or finish from following the
  // skip.
  countdownHelper_->stop();
  if (videoPlayerView_) videoPlayerView_->pause();
  if (trackEngine_) {
    trackEngine_->reportSkip();
    trackEngine_->reportAdClose();
  }
  auto callback = displayCallback_;
  if (!callback) return;
  callback->onAdSkipped();
  callback->onAdClosed();
}

void KavrelSplashStrategy::handleTemplateAdClick() {
  KavrelLog::dFormat(
      kTag, "Splash click callback entered: hasDisplayCallback=%@, hasClickManager=%@, adDataClass=%@",
      displayCallback_ ? "YES" : "NO", clickManager_ ? "YES" : "NO",
      lastAdData_ ? "KavrelAdResponseData" : "<nil>");
  // Without a display callback, for example after a render failure, a tap or shake does nothing.
  if (!displayCallback_ || !clickManager_) return;
  // Without ad data the click skips the pipeline and tracking, and the ad is not closed.
  if (!lastAdData_) {
    displayCallback_->onAdClicked();
    return;
  }
  // The click area is always the card and the source is always user, including for shake clicks.
  auto context = KavrelAdClickContextFactory::contextFromAdResponse(
      lastAdData_, std::string(kAdTypeSplash), lastSlotId_, lastLoadId_, lastAdData_->requestId(),
      std::string(KavrelClickAreaCard), std::string(KavrelClickSourceUser));
  const auto& config = lastAdData_->config();
  // These values only reach the debug notifications and the outcome adapter; they do not decide
  // whether the splash closes.
  const std::optional<bool> closeOnClick = config ? config->closeOnClick() : std::nullopt;
  const std::optional<bool> fullScreenClickable = config ? config->fullScreenClickable() : std::nullopt;
  KavrelPostSplashClickDebugNotification("click_config", context, closeOnClick, fullScreenClickable, nullptr);
  // The click manager calls back synchronously and may close the ad: keep this strategy alive meanwhile.
  auto keep = shared_from_this();
  // The forwarder receives the accepted click (handleAcceptedClick), and the adapter, holding its
  // own track engine, reports the final outcome.
  clickManager_->handleClickWithResult(
      context, std::make_shared<KavrelSplashStrategyForwarder>(weak_from_this()),
      std::make_shared<SplashClickOutcomeAdapter>(trackEngine_, closeOnClick, fullScreenClickable));
}

void KavrelSplashStrategy::handleAcceptedClick(const std::shared_ptr<const KavrelClickContext>& context) {
  // Needs both the callback and a track engine; after a reset or a render failure an accepted
  // click does nothing.
  if (!displayCallback_ || !trackEngine_) return;
  const std::string source =
      context && !context->clickSource().empty() ? context->clickSource() : KavrelClickSourceUser;
  trackEngine_->reportClickWithSource(source);
  trackEngine_->reportAdClose();
  // Every accepted click ends the splash, whatever the ad's close-on-click says.
  auto callback = displayCallback_;
  callback->onAdClicked();
  callback->onAdClosed();
}

// Examples: 1000 with splash 5000 gives 1000; 6000 with 5000 gives 4000; 1000 with 800 gives
// max(800, 1200) - 1000 = 200; a splash of 0 counts as 5000.
int64_t KavrelSplashStrategy::exposureDurationMs(int64_t durationMs, int64_t splashDurationMs) {
  if (splashDurationMs < 1) splashDurationMs = kDefaultSplashMs;
  if (durationMs < splashDurationMs) return durationMs;
  return std::max<int64_t>(splashDurationMs, 1200) - 1000;
}

void KavrelSplashStrategy::startExposureDetection() {
  auto root = templateEngine_ ? templateEngine_->rootView() : nullptr;
  // With no root view, the impression is counted at once instead of waiting for visibility.
  if (!root) {
    handleExposureSatisfied();
    return;
  }
  int64_t duration = KavrelExposureDetectorDefaultDurationMs;
  double ratio = KavrelExposureDetectorDefaultVisibleRatio;
  int64_t splash = kDefaultSplashMs;
  // An ad configuration supplies all three values. Otherwise each value of the response config
  // falls back to its default separately. lastAdData_ is non-null here because showInContainer
  // returns before render without it.
  if (auto adConfig = KavrelAdDataReader::read(lastAdData_.get(), &KavrelAdDataReading::adConfig)) {
    duration = adConfig->viewabilityMinDurationMs();
    ratio = adConfig->viewabilityMinRatio();
    splash = adConfig->splashDurationMs();
  } else if (const auto& config = lastAdData_->config()) {
    duration = config->viewabilityMinDurationMs().value_or(duration);
    ratio = config->viewabilityMinRatio().value_or(ratio);
    splash = config->splashDurationMs().value_or(splash);
  }
  std::weak_ptr<KavrelSplashStrategy> weakSelf = weak_from_this();
  // The callback holds the strategy weakly; the detector is detached in reset and after a render
  // failure.
  exposureDetector_ = KavrelExposureDetector::attachToView(
      root,
      [weakSelf] {
        if (auto self = weakSelf.lock()) self->handleExposureSatisfied();
      },
      exposureDurationMs(duration, splash), ratio);
}

// Counts the impression for tracking and tells the publisher that the ad was shown.
void KavrelSplashStrategy::handleExposureSatisfied() {
  if (trackEngine_) trackEngine_->reportImpression();
  if (displayCallback_) displayCallback_->onShow();
}

// --- compliance ---

void KavrelSplashStrategy::presentComplianceDetail(const std::shared_ptr<const KavrelAppInfo>& appInfo) {
  // Both app info and a presenter are required; a missing one silently ignores the tap.
  auto presenter = viewControllerForCompliancePresentation();
  if (!appInfo || !presenter) return;
  // The presenter is the topmost screen, so a second tap would stack a second sheet on the first; the
  // sheet already up answers it.
  if (complianceDetailViewController_ && complianceDetailViewController_->presentingViewController()) return;
  // The splash pauses before the sheet opens; the forwarder resumes it when the sheet is swiped
  // away.
  onPause();
  // Without the remote config manager, both URLs passed to the sheet are empty.
  auto remote = KavrelRemoteConfigManager::sharedInstance();
  auto sheet = KavrelComplianceDetailViewController::create(
      appInfo, remote ? remote->stringForKey("privacy_url", "") : std::string(),
      remote ? remote->stringForKey("terms_url", "") : std::string());
  std::weak_ptr<KavrelSplashStrategy> weakSelf = weak_from_this();
  // Links opened from inside the sheet pass false, since the sheet already paused the splash and
  // its dismissal resumes it.
  auto openLink = [weakSelf](const std::string& url) {
    if (auto self = weakSelf.lock()) self->openComplianceURL(url, false);
  };
  sheet->setPrivacyClickHandler(openLink);
  sheet->setPermissionClickHandler(openLink);
  // The delegate is set only while a forwarder exists, since dismissal reaches the strategy only
  // through it.
  if (forwarder_) sheet->presentationController()->setDelegate(forwarder_);
  presenter->presentViewController(sheet, true);
  // The platform refuses a sheet when the presenter already presents a screen or is out of the window;
  // only one that shows is kept to be taken away with the splash.
  if (sheet->presentingViewController()) complianceDetailViewController_ = sheet;
}

// Forgets the sheet so a later tap may open a new one, then resumes what presentComplianceDetail
// paused.
void KavrelSplashStrategy::handleComplianceDetailDismissed() {
  complianceDetailViewController_ = nullptr;
  onResume();
}

void KavrelSplashStrategy::openComplianceURL(const std::string& url, bool manageLifecycle) {
  auto presenter = viewControllerForCompliancePresentation();
  if (!presenter) {
    KavrelLog::w(kTag, "openComplianceURL: presenter is nil, ignored");
    return;
  }
  // With manageLifecycle, the forwarder lets the opener pause the splash and resume it if opening
  // fails; without it, the opener gets no lifecycle target.
  KavrelComplianceLinkOpener::openURLString(url, presenter, manageLifecycle ? forwarder_ : nullptr);
}

std::shared_ptr<ui::ViewController> KavrelSplashStrategy::viewControllerForCompliancePresentation() const {
  // The engine's context is the container, so its search covers the container when there is no root view.
  return templateEngine_ ? templateEngine_->presentingControllerForView(nullptr) : nullptr;
}
