#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Sources/Template/KavrelTemplateCallbacks.h"
#include "Sources/Template/KavrelTemplateStrategy.h"

namespace kavrel::platform::dispatch {
class CancellableBlock;
}
namespace kavrel::platform::ui {
class ImageView;
class View;
class ViewController;
}  // namespace kavrel::platform::ui
class KavrelAdDataReading;
class KavrelAppInfo;
class KavrelTemplate;
struct KavrelTemplateComponents;
class KavrelTemplateConfig;
class KavrelTemplateInflateResult;

// Builds, binds and drives one templated ad view. A format creates one engine per shown template, calls
// `inflate`, then one bind operation (which fills texts and images into the components and, in the
// variants with a callback, wires that format's taps), places `rootView()`, reports video progress (reward
// video) and calls `destroy` when the ad goes away.
//
// Main thread only; no lock. The engine owns the strategy, the inflated views and the app infos; it holds
// the context, the callbacks and the delayed call-to-action card weakly. Tap handlers, the ad-choice
// handler and the card reveal hold the engine weakly, so none of them keeps it alive.
class KavrelTemplateEngine : public std::enable_shared_from_this<KavrelTemplateEngine> {
 public:
  using View = kavrel::platform::ui::View;
  using AdData = std::shared_ptr<const KavrelAdDataReading>;
  using Config = std::shared_ptr<const KavrelTemplateConfig>;

  // A new engine. Throws KavrelException (name "NSInvalidArgumentException", reason "context, adType,
  // orientation and templateNumber cannot be nil or empty") for an empty context or an empty string. The
  // strategy is a new one from the strategy factory, null for an ad type without one.
  static std::shared_ptr<KavrelTemplateEngine> create(const KavrelTemplateContext& context,
                                                      const std::string& adType,
                                                      const std::string& orientation,
                                                      const std::string& templateNumber);

  // "portrait" for "reward_video", "interstitial" and "endcard"; else `orientation`.
  static std::string normalizedOrientationForAdType(const std::string& adType,
                                                    const std::string& orientation);
  // "<adType>_<orientation>_<templateNumber>".
  static std::string fullTemplateIdForAdType(const std::string& adType, const std::string& orientation,
                                             const std::string& templateNumber);

  // Has the strategy build the view tree and wraps its root view. Null when the strategy answers no root
  // view or no components (the inflate state is cleared; a wrapper from an earlier inflate stays). Throws
  // KavrelException (name "NSInternalInconsistencyException", reason "No strategy available for adType:
  // <type>") when there is no strategy.
  std::shared_ptr<KavrelTemplate> inflate();

  // Data binding only. Before a successful inflate, after `destroy`, or with null ad data or
  // configuration it logs an error and changes nothing.
  void bindAdData(const AdData& adData, const Config& config);
  // Data binding, then, only when it succeeded, stores the callback (weakly) and wires that format's taps.
  void bindAdData(const AdData& adData, const Config& config,
                  const std::shared_ptr<KavrelRewardVideoTemplateCallback>& callback);
  void bindAdData(const AdData& adData, const Config& config,
                  const std::shared_ptr<KavrelInterstitialTemplateCallback>& callback);
  void bindAdData(const AdData& adData, const Config& config,
                  const std::shared_ptr<KavrelEndCardTemplateCallback>& callback);
  void bindAdData(const AdData& adData, const Config& config,
                  const std::shared_ptr<KavrelSplashTemplateCallback>& callback);
  void bindAdData(const AdData& adData, const Config& config,
                  const std::shared_ptr<KavrelBannerTemplateCallback>& callback);
  void bindAdData(const AdData& adData, const Config& config,
                  const std::shared_ptr<KavrelNativeTemplateCallback>& callback);

  // Reward progress from the player (reward video only; ignored after `destroy`, for other ad types and
  // for a duration of 0 or less). A negative position counts as 0.
  void updateRewardVideoProgress(int64_t currentPositionMs, int64_t durationMs);
  // The video ended: the reward is earned (reported when it was not yet) and later progress is ignored.
  void markRewardVideoCompleted();

  // Cancels the pending card reveal, stops the attention pulse, empties the template, drops callbacks,
  // app infos and the inflate state. Final: binds fail afterwards and progress reports are ignored.
  void destroy();

  // The wrapper view holding the strategy's root view; null when not inflated or destroyed.
  std::shared_ptr<View> rootView() const;
  // The inflate result's extra view under `key`; null when missing or not inflated.
  std::shared_ptr<View> extraViewForKey(const std::string& key) const;
  template <typename T>
  std::shared_ptr<T> extraViewForKey(const std::string& key) const {
    return std::dynamic_pointer_cast<T>(extraViewForKey(key));
  }

  // The controller to present a sheet or page from: the nearest view controller of `sender` (of the root
  // view when null), else the context's controller or the context view's nearest one; then the one it
  // presents, a navigation controller's visible one or a tab bar controller's selected one. Null when
  // none is found.
  std::shared_ptr<kavrel::platform::ui::ViewController> presentingControllerForView(View* sender) const;

  // The context with whatever of it is still alive.
  KavrelTemplateContext context() const;
  const std::string& adType() const { return adType_; }
  const std::string& orientation() const { return orientation_; }
  const std::string& templateNumber() const { return templateNumber_; }
  const std::string& fullTemplateId() const { return fullTemplateId_; }
  const std::shared_ptr<KavrelTemplateStrategy>& strategy() const { return strategy_; }
  const std::shared_ptr<KavrelTemplate>& templateObject() const { return templateObject_; }
  const std::shared_ptr<KavrelTemplateComponents>& components() const { return components_; }
  const std::shared_ptr<const KavrelTemplateInflateResult>& inflateResult() const { return inflateResult_; }
  bool isDestroyed() const { return destroyed_; }

  // Reward progress state.
  int64_t rewardConditionPercent() const { return rewardConditionPercent_; }
  int64_t rewardTotalDurationMs() const { return rewardTotalDurationMs_; }
  int64_t rewardTotalDurationSeconds() const { return rewardTotalDurationSeconds_; }
  int64_t rewardCurrentPlayedSeconds() const { return rewardCurrentPlayedSeconds_; }
  int64_t rewardRemainingSecondsToReward() const { return rewardRemainingSecondsToReward_; }
  bool isRewardEarned() const { return rewardEarned_; }
  bool isRewardVideoCompleted() const { return rewardVideoCompleted_; }

  KavrelTemplateEngine(const KavrelTemplateContext& context, std::string adType, std::string orientation,
                       std::string templateNumber);

 private:
  enum class Format { RewardVideo, Interstitial, EndCard, Splash, Banner, Native };

  // Data binding.
  // Labels take the trimmed text, buttons take it as their normal title; blank text leaves the view as it is.
  static void bindText(const std::string& text, const std::shared_ptr<View>& view);
  bool bindData(const AdData& adData, const Config& config);
  void bindComponents(const AdData& adData, const Config& config);
  void bindCoverLikeImageView(const std::shared_ptr<View>& view, const AdData& adData,
                              const std::string& imageURL);
  bool isPortraitSplash() const;
  void clearInflateState();

  // Wiring (KavrelTemplateEngineWiring.cpp).
  void wireRewardVideo(const AdData& adData, const Config& config);
  void wireInterstitial(const AdData& adData);
  void wireEndCard(const AdData& adData);
  void wireBanner(const AdData& adData);
  void wireSplash(const AdData& adData);
  void wireNative(const AdData& adData);
  void bindTap(const std::shared_ptr<View>& view, void (KavrelTemplateEngine::*action)(View* sender));
  void bindAdChoice(const std::shared_ptr<View>& view, void (KavrelTemplateEngine::*action)(View* sender));
  template <typename Callback>
  void bindCompliance(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                      const std::shared_ptr<Callback>& callback);
  void bindSplashCompliance(const std::shared_ptr<const KavrelAppInfo>& appInfo);

  // Tap actions.
  void handleRewardStatusTap(View* sender);
  void handleRewardCloseTap(View* sender);
  void handleRewardDownloadTap(View* sender);
  void handleRewardAdCardTap(View* sender);
  void handleRewardAdLogoTap(View* sender);
  void handleMuteTap(View* sender);
  void handleInterstitialCloseTap(View* sender);
  void handleInterstitialCtaTap(View* sender);
  void handleInterstitialAdCardTap(View* sender);
  void handleInterstitialAdChoiceTap(View* sender);
  void handleEndCardCloseTap(View* sender);
  void handleEndCardCtaTap(View* sender);
  void handleEndCardAdChoiceTap(View* sender);
  void handleBannerCtaTap(View* sender);
  void handleBannerCloseTap(View* sender);
  void handleSplashSkipTap(View* sender);
  void handleSplashAdTap(View* sender);
  void handleSplashAdChoiceTap(View* sender);
  void handleNativeAdChoiceTap(View* sender);
  void openPrivacyURLForAppInfo(const std::shared_ptr<const KavrelAppInfo>& appInfo, View* sender);

  // Reward progress and the card.
  void resetRewardState();
  void setupRewardStatus(const AdData& adData);
  void applyRewardProgress(int64_t positionMs, int64_t durationMs, bool notify);
  void markRewardEarned(bool notify, bool completed);
  void showRewardTexts(const std::string& tip, const std::string& status);
  void applyRewardCtaVisibility(const AdData& adData, const Config& config);
  void cancelPendingCtaReveal();
  void revealCtaCard();

  // Mute.
  void applyInitialMute(const AdData& adData);
  void updateMuteButton(bool muted);

  std::weak_ptr<View> contextView_;
  std::weak_ptr<kavrel::platform::ui::ViewController> contextViewController_;
  std::weak_ptr<const void> contextObject_;
  std::string adType_;
  std::string orientation_;
  std::string templateNumber_;
  std::string fullTemplateId_;
  std::shared_ptr<KavrelTemplateStrategy> strategy_;
  std::shared_ptr<KavrelTemplate> templateObject_;
  std::shared_ptr<KavrelTemplateComponents> components_;
  std::shared_ptr<const KavrelTemplateInflateResult> inflateResult_;
  bool destroyed_ = false;

  std::weak_ptr<KavrelRewardVideoTemplateCallback> rewardVideoCallback_;
  std::weak_ptr<KavrelInterstitialTemplateCallback> interstitialCallback_;
  std::weak_ptr<KavrelEndCardTemplateCallback> endCardCallback_;
  std::weak_ptr<KavrelSplashTemplateCallback> splashCallback_;
  std::weak_ptr<KavrelBannerTemplateCallback> bannerCallback_;
  std::weak_ptr<KavrelNativeTemplateCallback> nativeTemplateCallback_;
  std::shared_ptr<const KavrelAppInfo> splashAdChoiceAppInfo_;
  std::shared_ptr<const KavrelAppInfo> nativeAdChoiceAppInfo_;

  std::shared_ptr<kavrel::platform::dispatch::CancellableBlock> ctaDelayBlock_;
  std::weak_ptr<View> ctaTargetView_;

  int64_t rewardConditionPercent_ = 90;
  int64_t rewardTotalDurationMs_ = 0;
  int64_t rewardTotalDurationSeconds_ = 0;
  int64_t rewardCurrentPlayedSeconds_ = 0;
  int64_t rewardRemainingSecondsToReward_ = 0;
  int64_t rewardLastNotifiedRemainingSeconds_ = -1;
  bool rewardEarned_ = false;
  bool rewardVideoCompleted_ = false;
  bool rewardTipEnabled_ = true;
};
