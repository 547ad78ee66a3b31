// The run-time half of the template engine: tap wiring per format, reward progress, the delayed
// call-to-action card, mute and the privacy page of the ad-choice badge.
#include <algorithm>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/TaskHandle.h"
#include "Platform/Foundation/Format.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Media/KavrelVideoPlayerView.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdDataReading.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Template/KavrelAdChoiceView.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelComplianceLinkOpener.h"
#include "Sources/Template/KavrelCtaAttentionAnimator.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateEngine.h"

namespace ui = kavrel::platform::ui;
using kavrel::platform::dispatch::CancellableBlock;
using kavrel::platform::dispatch::MainQueue;

namespace {

constexpr const char* kTag = "TemplateEngine";

// The player view itself or the first one below it, depth first in subview order.
std::shared_ptr<KavrelVideoPlayerView> videoPlayerViewFromView(const std::shared_ptr<ui::View>& view) {
  // Searches depth first and returns the first player met: the view itself when it is one,
  // otherwise the first match found in the earliest subview's subtree. Because of this, a player
  // nested deep inside an earlier subview wins over a direct child that comes later. A null view
  // gives null.
  if (!view) return nullptr;
  if (auto player = std::dynamic_pointer_cast<KavrelVideoPlayerView>(view)) return player;
  for (const auto& subview : view->subviews()) {
    if (auto player = videoPlayerViewFromView(subview)) return player;
  }
  return nullptr;
}

std::shared_ptr<ui::ViewController> nearestViewController(ui::View* view) {
  // Walks from the view itself up the superview chain and returns the first controller any of
  // those views reports. A null view starts with an empty chain and yields null.
  for (auto current = view ? view->sharedFromThis() : nullptr; current; current = current->superview()) {
    if (auto controller = current->viewController()) return controller;
  }
  return nullptr;
}

}  // namespace

// --- primitives ---

void KavrelTemplateEngine::bindTap(const std::shared_ptr<View>& view,
                                   void (KavrelTemplateEngine::*action)(View*)) {
  // Components are optional, so a missing one is skipped here and the wiring code can pass any
  // slot without checking it first. Interaction is switched on so that plain views such as images
  // and labels receive the touch.
  if (!view) return;
  view->setUserInteractionEnabled(true);
  // The badge recognises its own taps; a second recognizer on it would never win, so its tap goes
  // through the badge's handler instead.
  if (auto badge = std::dynamic_pointer_cast<KavrelAdChoiceView>(view)) {
    // The badge handler locks both the engine and the badge when it fires. If either one is
    // already gone, the tap is dropped.
    std::weak_ptr<KavrelTemplateEngine> weakEngine = weak_from_this();
    std::weak_ptr<View> weakView = view;
    badge->setOnAdChoiceClickHandler([weakEngine, weakView, action] {
      auto engine = weakEngine.lock();
      auto tapped = weakView.lock();
      if (engine && tapped) ((*engine).*action)(tapped.get());
    });
    return;
  }
  std::weak_ptr<void> target = weak_from_this();
  // Controls fire on touch-up inside; every other view gets a new tap recognizer. Each call adds
  // its own registration, so binding the same view twice registers it twice.
  if (auto control = std::dynamic_pointer_cast<ui::Control>(view)) {
    control->addTarget(
        target, [this, action](ui::Control& sender) { (this->*action)(&sender); },
        ui::ControlEventTouchUpInside);
    return;
  }
  auto recognizer = ui::TapGestureRecognizer::create();
  recognizer->addTarget(target, [this, action](ui::GestureRecognizer& sender) {
    // The action receives the view the recognizer is attached to, not the view that was passed in.
    auto tapped = sender.view();
    (this->*action)(tapped.get());
  });
  view->addGestureRecognizer(recognizer);
}

// Only splash uses this. It makes the badge visible before wiring it, while native leaves the
// badge's visibility as the strategy set it.
void KavrelTemplateEngine::bindAdChoice(const std::shared_ptr<View>& view,
                                        void (KavrelTemplateEngine::*action)(View*)) {
  if (!view) return;
  view->setHidden(false);
  bindTap(view, action);
}

template <typename Callback>
void KavrelTemplateEngine::bindCompliance(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                                          const std::shared_ptr<Callback>& callback) {
  // This dereferences components_. When the row is not a compliance view or the callback is null,
  // nothing is bound, not even the app info. The click handler keeps its own reference to the
  // callback it captures here.
  auto row = std::dynamic_pointer_cast<KavrelComplianceInfoView>(components_->complianceInfoView);
  if (!row || !callback) return;
  row->bindAppInfo(appInfo);
  row->setOnElementClickHandler(
      [callback](const std::string& elementType, const std::shared_ptr<const KavrelAppInfo>& info) {
        callback->onComplianceInfoClick(info, elementType);
      });
}

// Privacy and permission elements go to their own splash callbacks with just the URL, or an empty
// string when there is no info. Every other element type goes to the generic info callback.
void KavrelTemplateEngine::bindSplashCompliance(const std::shared_ptr<const KavrelAppInfo>& appInfo) {
  auto row = std::dynamic_pointer_cast<KavrelComplianceInfoView>(components_->complianceInfoView);
  auto callback = splashCallback_.lock();
  if (!row || !callback) return;
  row->bindAppInfo(appInfo);
  row->setOnElementClickHandler(
      [callback](const std::string& elementType, const std::shared_ptr<const KavrelAppInfo>& info) {
        if (elementType == KavrelComplianceElementPrivacy) {
          callback->onCompliancePrivacyClick(info ? info->privacyUrl() : std::string());
        } else if (elementType == KavrelComplianceElementPermission) {
          callback->onCompliancePermissionClick(info ? info->permissionUrl() : std::string());
        } else {
          callback->onComplianceInfoClick(info, elementType);
        }
      });
}

// --- wiring per format ---

void KavrelTemplateEngine::wireRewardVideo(const AdData& adData, const Config& config) {
  // Setting up the status may earn the reward at once (a condition of 0), and the owner may destroy this
  // engine from that callback: nothing of the template is wired after that.
  auto keep = shared_from_this();
  // This is read before the status setup because showRewardTexts uses it to show or hide the tip.
  // With no config the tip is enabled.
  rewardTipEnabled_ = config ? config->showRewardTip() : true;
  setupRewardStatus(adData);
  if (destroyed_ || !components_) return;
  auto& c = *components_;
  // The skip button, when present, acts as the status control; otherwise the close button does.
  // For example, with no skip button the close tap reports skip progress rather than a plain
  // close.
  auto statusControl = c.rewardSkipButton ? c.rewardSkipButton : c.closeButton;
  bindTap(statusControl, &KavrelTemplateEngine::handleRewardStatusTap);
  // The close handler is bound only to a close button that is neither the status control nor the
  // status view, so one view never gets two actions.
  if (c.closeButton && c.closeButton != statusControl && c.closeButton != c.rewardStatus) {
    bindTap(c.closeButton, &KavrelTemplateEngine::handleRewardCloseTap);
  }
  // The mute state is applied before the button is wired, so the icon already matches the player.
  applyInitialMute(adData);
  bindTap(c.muteButton, &KavrelTemplateEngine::handleMuteTap);
  bindTap(c.downloadButton, &KavrelTemplateEngine::handleRewardDownloadTap);
  if (c.downloadButton) KavrelCtaAttentionAnimator::attachToView(c.downloadButton);
  bindTap(c.adChoiceView, &KavrelTemplateEngine::handleRewardAdLogoTap);
  bindCompliance(KavrelAdDataReader::read(adData, &KavrelAdDataReading::appInfo),
                 rewardVideoCallback_.lock());
  auto adConfig = KavrelAdDataReader::read(adData, &KavrelAdDataReading::adConfig);
  // Without an ad config, or when full-screen click is off, the ad card does not react to taps.
  if (adConfig && adConfig->isFullScreenClickable())
    bindTap(c.adCard, &KavrelTemplateEngine::handleRewardAdCardTap);
  // This runs last. It cancels any reveal still pending from an earlier bind before it decides how
  // the card is shown.
  applyRewardCtaVisibility(adData, config);
}

// Like the other format wirings, this assumes components_ is set, which holds after a successful
// data bind.
void KavrelTemplateEngine::wireInterstitial(const AdData& adData) {
  auto& c = *components_;
  bindTap(c.closeButton, &KavrelTemplateEngine::handleInterstitialCloseTap);
  applyInitialMute(adData);
  bindTap(c.muteButton, &KavrelTemplateEngine::handleMuteTap);
  bindTap(c.ctaButton, &KavrelTemplateEngine::handleInterstitialCtaTap);
  if (c.ctaButton) KavrelCtaAttentionAnimator::attachToView(c.ctaButton);
  bindTap(c.adChoiceView, &KavrelTemplateEngine::handleInterstitialAdChoiceTap);
  bindCompliance(KavrelAdDataReader::read(adData, &KavrelAdDataReading::appInfo),
                 interstitialCallback_.lock());
  auto adConfig = KavrelAdDataReader::read(adData, &KavrelAdDataReading::adConfig);
  if (adConfig && adConfig->isFullScreenClickable()) {
    bindTap(c.adCard, &KavrelTemplateEngine::handleInterstitialAdCardTap);
  }
}

void KavrelTemplateEngine::wireEndCard(const AdData& adData) {
  auto& c = *components_;
  bindTap(c.closeButton, &KavrelTemplateEngine::handleEndCardCloseTap);
  bindTap(c.ctaButton, &KavrelTemplateEngine::handleEndCardCtaTap);
  if (c.ctaButton) KavrelCtaAttentionAnimator::attachToView(c.ctaButton);
  bindTap(c.adChoiceView, &KavrelTemplateEngine::handleEndCardAdChoiceTap);
  bindCompliance(KavrelAdDataReader::read(adData, &KavrelAdDataReading::appInfo), endCardCallback_.lock());
  auto adConfig = KavrelAdDataReader::read(adData, &KavrelAdDataReading::adConfig);
  // When the whole ad is clickable, the cover image behaves like the CTA button.
  if (adConfig && adConfig->isFullScreenClickable())
    bindTap(c.coverImage, &KavrelTemplateEngine::handleEndCardCtaTap);
}

// Banner binds CTA, cover and close unconditionally. Both the CTA button and the cover report a
// CTA click.
void KavrelTemplateEngine::wireBanner(const AdData& adData) {
  auto& c = *components_;
  bindTap(c.ctaButton, &KavrelTemplateEngine::handleBannerCtaTap);
  bindTap(c.coverImage, &KavrelTemplateEngine::handleBannerCtaTap);
  bindTap(c.closeButton, &KavrelTemplateEngine::handleBannerCloseTap);
  bindCompliance(KavrelAdDataReader::read(adData, &KavrelAdDataReading::appInfo), bannerCallback_.lock());
}

void KavrelTemplateEngine::wireSplash(const AdData& adData) {
  auto& c = *components_;
  // Kept so the badge tap can open the privacy page later without the ad data.
  splashAdChoiceAppInfo_ = KavrelAdDataReader::read(adData, &KavrelAdDataReading::appInfo);
  auto adConfig = KavrelAdDataReader::read(adData, &KavrelAdDataReading::adConfig);
  bindTap(c.closeButton, &KavrelTemplateEngine::handleSplashSkipTap);
  // The CTA button is tappable when there is no ad config or when the config says the CTA is
  // shown.
  if (c.ctaButton && (!adConfig || adConfig->isCtaShow()))
    bindTap(c.ctaButton, &KavrelTemplateEngine::handleSplashAdTap);
  bindAdChoice(c.adChoiceView, &KavrelTemplateEngine::handleSplashAdChoiceTap);
  bindSplashCompliance(splashAdChoiceAppInfo_);
  // The splash display starts the player muted or not; the visible button still has to work.
  bindTap(c.muteButton, &KavrelTemplateEngine::handleMuteTap);
  // A portrait splash is always clickable. Any other splash needs the config flag, so for example
  // a landscape splash with no ad config only logs the warning below.
  const bool clickable = isPortraitSplash() || (adConfig && adConfig->isFullScreenClickable());
  // Missing or empty values are logged as a placeholder, and the click URL is redacted before
  // logging.
  const auto orEmpty = [](const std::optional<std::string>& text) {
    return text && !text->empty() ? *text : std::string("<empty>");
  };
  KavrelLog::dFormat(
      kTag,
      "Splash click binding: fullScreenClickable=%@, hasCoverImage=%@, hasVideoPlayer=%@, "
      "clickUrl=%@, interactionType=%@",
      clickable ? "YES" : "NO", c.coverImage ? "YES" : "NO", c.videoPlayer ? "YES" : "NO",
      KavrelLog::redactURL(orEmpty(KavrelAdDataReader::read(adData, &KavrelAdDataReading::clickUrl))),
      orEmpty(KavrelAdDataReader::read(adData, &KavrelAdDataReading::interactionType)));
  if (clickable) {
    // The cover and the video player both report the same ad click.
    bindTap(c.coverImage, &KavrelTemplateEngine::handleSplashAdTap);
    bindTap(c.videoPlayer, &KavrelTemplateEngine::handleSplashAdTap);
  } else {
    KavrelLog::w(kTag, "Splash click disabled: server did not enable full_screen_clickable");
  }
}

void KavrelTemplateEngine::wireNative(const AdData& adData) {
  // Stored for the badge tap, which reads it later.
  nativeAdChoiceAppInfo_ = KavrelAdDataReader::read(adData, &KavrelAdDataReading::appInfo);
  // Tappable but left as the strategy set it: a native ad without an ad-choice mark keeps its badge hidden.
  bindTap(components_->adChoiceView, &KavrelTemplateEngine::handleNativeAdChoiceTap);
  bindTap(components_->muteButton, &KavrelTemplateEngine::handleMuteTap);
}

// --- tap actions ---

void KavrelTemplateEngine::handleRewardStatusTap(View*) {
  // The cases are checked in order: completed sends zeros and true; earned sends total, 0, total
  // and true; no known duration sends zeros and false. Otherwise the first value is total minus
  // remaining; for example, total 30 and remaining 20 send 10, 20, 30, false.
  auto callback = rewardVideoCallback_.lock();
  if (!callback) return;
  const int64_t total = rewardTotalDurationSeconds_;
  const int64_t remaining = rewardRemainingSecondsToReward_;
  if (rewardVideoCompleted_) {
    callback->onSkipClick(0, 0, 0, true);
  } else if (rewardEarned_) {
    callback->onSkipClick(total, 0, total, true);
  } else if (total < 1) {
    callback->onSkipClick(0, 0, 0, false);
  } else {
    callback->onSkipClick(std::max<int64_t>(total - remaining, 0), remaining, total, false);
  }
}

// Each of these forwarders calls its format's callback only while that callback is still alive.
// When it is gone, the tap is silently dropped.
void KavrelTemplateEngine::handleRewardCloseTap(View*) {
  if (auto callback = rewardVideoCallback_.lock()) callback->onCloseClick();
}
void KavrelTemplateEngine::handleRewardDownloadTap(View*) {
  if (auto callback = rewardVideoCallback_.lock()) callback->onDownloadClick();
}
void KavrelTemplateEngine::handleRewardAdCardTap(View*) {
  if (auto callback = rewardVideoCallback_.lock()) callback->onAdCardClick();
}
void KavrelTemplateEngine::handleRewardAdLogoTap(View*) {
  if (auto callback = rewardVideoCallback_.lock()) callback->onAdLogoClick();
}
void KavrelTemplateEngine::handleInterstitialCloseTap(View*) {
  if (auto callback = interstitialCallback_.lock()) callback->onCloseClick();
}
void KavrelTemplateEngine::handleInterstitialCtaTap(View*) {
  if (auto callback = interstitialCallback_.lock()) callback->onCtaClick();
}
void KavrelTemplateEngine::handleInterstitialAdCardTap(View*) {
  if (auto callback = interstitialCallback_.lock()) callback->onAdCardClick();
}
void KavrelTemplateEngine::handleInterstitialAdChoiceTap(View*) {
  if (auto callback = interstitialCallback_.lock()) callback->onAdChoiceClick();
}
void KavrelTemplateEngine::handleEndCardCloseTap(View*) {
  if (auto callback = endCardCallback_.lock()) callback->onCloseClick();
}
void KavrelTemplateEngine::handleEndCardCtaTap(View*) {
  if (auto callback = endCardCallback_.lock()) callback->onCtaClick();
}
void KavrelTemplateEngine::handleEndCardAdChoiceTap(View*) {
  if (auto callback = endCardCallback_.lock()) callback->onAdChoiceClick();
}
void KavrelTemplateEngine::handleBannerCtaTap(View*) {
  if (auto callback = bannerCallback_.lock()) callback->onCtaClick();
}
void KavrelTemplateEngine::handleBannerCloseTap(View*) {
  if (auto callback = bannerCallback_.lock()) callback->onCloseClick();
}
void KavrelTemplateEngine::handleSplashSkipTap(View*) {
  if (auto callback = splashCallback_.lock()) callback->onSkipClick();
}
void KavrelTemplateEngine::handleSplashAdTap(View*) {
  KavrelLog::d(kTag, "Splash tap gesture received; dispatching onAdClick");
  if (auto callback = splashCallback_.lock()) callback->onAdClick();
}
// The splash badge opens the privacy page directly and does not notify any callback.
void KavrelTemplateEngine::handleSplashAdChoiceTap(View* sender) {
  openPrivacyURLForAppInfo(splashAdChoiceAppInfo_, sender);
}
void KavrelTemplateEngine::handleNativeAdChoiceTap(View* sender) {
  // The app info is copied before the callback runs, so the page below still opens even if the
  // callback destroys the engine and the stored info is dropped.
  auto appInfo = nativeAdChoiceAppInfo_;
  if (auto callback = nativeTemplateCallback_.lock()) callback->onAdChoiceClick(appInfo);
  openPrivacyURLForAppInfo(appInfo, sender);
}

void KavrelTemplateEngine::openPrivacyURLForAppInfo(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                                                    View* sender) {
  // No page is opened when there is no app info or its privacy URL is empty.
  if (!appInfo || appInfo->privacyUrl().empty()) return;
  KavrelComplianceLinkOpener::openURLString(appInfo->privacyUrl(), presentingControllerForView(sender));
}

std::shared_ptr<ui::ViewController> KavrelTemplateEngine::presentingControllerForView(View* sender) const {
  auto root = rootView();
  // The search starts from the tapped view, or from the root view when sender is null. The
  // explicit context controller is tried before the context view's controller.
  auto controller = nearestViewController(sender ? sender : root.get());
  if (!controller) {
    controller = contextViewController_.lock();
    if (!controller) {
      if (auto view = contextView_.lock()) controller = nearestViewController(view.get());
    }
  }
  if (!controller) return nullptr;
  while (auto presented = controller->presentedViewController()) controller = presented;
  // Containers are unwrapped one level only. A navigation or tab controller with nothing visible
  // or selected is returned as it is.
  if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(controller)) {
    if (auto visible = navigation->visibleViewController()) return visible;
  } else if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(controller)) {
    if (auto selected = tabs->selectedViewController()) return selected;
  }
  return controller;
}

// --- mute ---

void KavrelTemplateEngine::applyInitialMute(const AdData& adData) {
  auto adConfig = KavrelAdDataReader::read(adData, &KavrelAdDataReading::adConfig);
  // Sound is muted only when the ad config asks for it. With a player, the icon follows the state
  // the player reports after being set; without one, it follows the config.
  const bool muted = adConfig && adConfig->isMuted();
  if (auto player = videoPlayerViewFromView(components_->videoPlayer)) {
    player->setMute(muted);
    updateMuteButton(player->isMuted());
  } else {
    updateMuteButton(muted);
  }
}

void KavrelTemplateEngine::handleMuteTap(View* sender) {
  // Without a player nothing is toggled, but the callback is still told. Reward video reports only
  // to its own callback; every other ad type reports only to the interstitial callback, if one is
  // alive.
  if (components_) {
    if (auto player = videoPlayerViewFromView(components_->videoPlayer)) {
      player->toggleMute();
      updateMuteButton(player->isMuted());
    }
  }
  auto view = sender ? sender->sharedFromThis() : nullptr;
  if (adType_ == "reward_video") {
    if (auto callback = rewardVideoCallback_.lock()) callback->onMuteToggle(view);
  } else if (auto callback = interstitialCallback_.lock()) {
    callback->onMuteToggle(view);
  }
}

void KavrelTemplateEngine::updateMuteButton(bool muted) {
  // Only a button mute view gets its icon and accessibility label updated; any other view type is
  // left unchanged.
  auto button = components_ ? std::dynamic_pointer_cast<ui::Button>(components_->muteButton) : nullptr;
  if (!button) return;
  button->setImage(ui::Image::systemImageNamed(muted ? "speaker.slash.fill" : "speaker.wave.2.fill"),
                   ui::ControlStateNormal);
  button->setAccessibilityLabel(muted ? "取消静音" : "静音");
}

// --- reward progress ---

void KavrelTemplateEngine::resetRewardState() {
  // These match the field defaults, including the 90 percent condition and the -1 value that makes
  // the first countdown tick always send.
  rewardConditionPercent_ = 90;
  rewardTotalDurationMs_ = 0;
  rewardTotalDurationSeconds_ = 0;
  rewardCurrentPlayedSeconds_ = 0;
  rewardRemainingSecondsToReward_ = 0;
  rewardLastNotifiedRemainingSeconds_ = -1;
  rewardEarned_ = false;
  rewardVideoCompleted_ = false;
}

void KavrelTemplateEngine::setupRewardStatus(const AdData& adData) {
  resetRewardState();
  auto adConfig = KavrelAdDataReader::read(adData, &KavrelAdDataReading::adConfig);
  // A configured percentage is clamped to 0 through 100; without an ad config it is 90.
  rewardConditionPercent_ = adConfig ? std::clamp<int64_t>(adConfig->rewardConditionPercent(), 0, 100) : 90;
  const int64_t durationMs = KavrelAdDataReader::read(adData, &KavrelAdDataReading::videoDuration);
  if (durationMs > 0) {
    // Notifying only when the condition is 0 earns the reward immediately with a callback. For
    // example, at 0 percent the threshold is 0, so remaining is 0 at position 0.
    applyRewardProgress(0, durationMs, rewardConditionPercent_ == 0);
    return;
  }
  // With no known duration the tip is hidden and emptied, and the status shows its fixed text. No
  // countdown runs until progress reports a duration.
  if (auto tip = components_->rewardTip) {
    tip->setHidden(true);
    if (auto label = std::dynamic_pointer_cast<ui::Label>(tip)) label->setText("");
  }
  bindText("跳过", components_->rewardStatus);
}

void KavrelTemplateEngine::updateRewardVideoProgress(int64_t currentPositionMs, int64_t durationMs) {
  // A negative position is treated as 0.
  if (destroyed_ || adType_ != "reward_video" || durationMs <= 0) return;
  applyRewardProgress(std::max<int64_t>(currentPositionMs, 0), durationMs, true);
}

void KavrelTemplateEngine::markRewardVideoCompleted() {
  if (destroyed_ || adType_ != "reward_video") return;
  // The reward callback fires here only if the reward was not already earned. Completion also
  // freezes later progress.
  markRewardEarned(true, true);
}

void KavrelTemplateEngine::applyRewardProgress(int64_t positionMs, int64_t durationMs, bool notify) {
  // Once the video is completed, later progress reports cannot change the state.
  if (durationMs < 1 || rewardVideoCompleted_) return;
  rewardTotalDurationMs_ = durationMs;
  // Whole-number arithmetic throughout: in doubles 0.28 × 25 lands above 7 and would round up to 8.
  const int64_t totalSeconds = durationMs / 1000 + (durationMs % 1000 != 0 ? 1 : 0);
  rewardTotalDurationSeconds_ = totalSeconds;
  // The position is clamped to the range from 0 to the duration and then floored, so 10,900 ms
  // counts as 10 seconds played.
  const int64_t played = std::min(std::max<int64_t>(positionMs, 0), durationMs) / 1000;
  rewardCurrentPlayedSeconds_ = std::min(played, totalSeconds);
  // percent is 0…100 and totalSeconds below 2^54, so the product cannot overflow.
  const int64_t threshold = std::min((rewardConditionPercent_ * totalSeconds + 99) / 100, totalSeconds);
  const int64_t remaining = threshold > played ? threshold - played : 0;
  rewardRemainingSecondsToReward_ = remaining;
  if (remaining == 0) {
    markRewardEarned(notify, false);
    return;
  }
  // A later, lower position, such as after seeking back, clears an earned reward. Reaching the
  // threshold again then reports it a second time.
  rewardEarned_ = false;
  rewardVideoCompleted_ = false;
  showRewardTexts(kavrel::platform::foundation::stringWithFormat("%ld秒后领取奖励", remaining), "跳过");
  // A tick is sent only when the remaining seconds change. Positions of 10.2 s and 10.8 s both
  // leave 14 remaining and produce one tick.
  if (notify && remaining != rewardLastNotifiedRemainingSeconds_) {
    rewardLastNotifiedRemainingSeconds_ = remaining;
    if (auto callback = rewardVideoCallback_.lock()) callback->onCountdownTick(remaining);
  }
}

void KavrelTemplateEngine::markRewardEarned(bool notify, bool completed) {
  // Whether to notify is decided before the flag is set, so onRewardEarned fires once per
  // transition from not earned to earned.
  const bool send = notify && !rewardEarned_;
  rewardEarned_ = true;
  rewardVideoCompleted_ = completed;
  rewardRemainingSecondsToReward_ = 0;
  // Completion zeroes the seconds; an earned but still playing video shows its full length as
  // played.
  if (completed) {
    rewardCurrentPlayedSeconds_ = 0;
    rewardTotalDurationSeconds_ = 0;
  } else if (rewardTotalDurationSeconds_ > 0) {
    rewardCurrentPlayedSeconds_ = rewardTotalDurationSeconds_;
  }
  showRewardTexts("已获取奖励", "关闭");
  if (!send) return;
  if (auto callback = rewardVideoCallback_.lock()) callback->onRewardEarned();
}

void KavrelTemplateEngine::showRewardTexts(const std::string& tip, const std::string& status) {
  if (!components_) return;
  // The tip's visibility is reapplied on every update, so it follows the config even after the
  // no-duration path hid it.
  if (components_->rewardTip) components_->rewardTip->setHidden(!rewardTipEnabled_);
  bindText(tip, components_->rewardTip);
  bindText(status, components_->rewardStatus);
}

// --- delayed call-to-action card ---

void KavrelTemplateEngine::cancelPendingCtaReveal() {
  // Also forgets the target card, so a reveal that still runs finds no card and does nothing.
  if (ctaDelayBlock_) ctaDelayBlock_->cancel();
  ctaDelayBlock_ = nullptr;
  ctaTargetView_.reset();
}

void KavrelTemplateEngine::applyRewardCtaVisibility(const AdData& adData, const Config& config) {
  // Cancelling first means a rebind never leaves an older reveal pending.
  cancelPendingCtaReveal();
  auto card = components_->adCard;
  if (!card) return;
  auto adConfig = KavrelAdDataReader::read(adData, &KavrelAdDataReading::adConfig);
  // The card stays hidden when the template config turns the card off or the ad config turns the
  // CTA off.
  if ((config && !config->showAdCard()) || (adConfig && !adConfig->isCtaShow())) {
    card->setHidden(true);
    return;
  }
  // In landscape the card is shown at once, at full alpha and with no offset.
  if (orientation_ == "landscape") {
    card->setHidden(false);
    card->setAlpha(1);
    card->setTransform(ui::AffineTransform::identity());
    return;
  }
  // A negative delay becomes 0, and there is no delay without an ad config. The card stays hidden
  // until the block fires.
  const int64_t delayMs = adConfig ? std::max<int64_t>(adConfig->ctaDelayMs(), 0) : 0;
  card->setHidden(true);
  ctaTargetView_ = card;
  std::weak_ptr<KavrelTemplateEngine> weakEngine = weak_from_this();
  // The block holds the engine weakly, and the queued closure shares the same block object that
  // cancelPendingCtaReveal cancels.
  ctaDelayBlock_ = CancellableBlock::create([weakEngine] {
    if (auto engine = weakEngine.lock()) engine->revealCtaCard();
  });
  MainQueue::shared().asyncAfter(delayMs, [block = ctaDelayBlock_] { (*block)(); });
}

void KavrelTemplateEngine::revealCtaCard() {
  auto card = ctaTargetView_.lock();
  // After destroy, or once the card has been released, the reveal does nothing.
  if (destroyed_ || !card) return;
  const double height = card->bounds().size.height;
  card->setHidden(false);
  card->setAlpha(0);
  // The card starts one card height below its place, or 200 points when its bounds have no height
  // yet. It then fades in and slides up over 0.3 s.
  card->setTransform(ui::AffineTransform::makeTranslation(0, height > 0 ? height : 200));
  ui::Animation::animate(0.3, 0, ui::AnimationOptionCurveEaseOut, [card] {
    card->setAlpha(1);
    card->setTransform(ui::AffineTransform::identity());
  });
}
