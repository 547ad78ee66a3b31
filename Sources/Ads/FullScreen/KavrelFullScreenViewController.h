#pragma once

#include <memory>
#include <string>

#include "Platform/UI/ViewController.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenAdView.h"
#include "Sources/Template/KavrelInterstitialDisplayContext.h"

namespace kavrel::platform::dispatch {
class CancellableBlock;
}
class KavrelAdSlot;
class KavrelTemplateEngine;
class KavrelVideoPlayerView;

// How the two full-screen formats differ in their view controller.
struct KavrelFullScreenViewSettings {
  std::string adType;  // "reward_video" or "interstitial": template, binding and monitor ad type
  // Reward video: full-screen style, the video pauses while covered and resumes when shown again, and a
  // dismissal by anything but the owner runs the close handler (a swipe-down is refused). Interstitial:
  // over-full-screen style, so the app shows through the card modes' backdrop; none of the above.
  bool followsAppearance = false;
  std::string displayMode = "fullscreen";
  double widthRatio = 0.9;
  double heightRatio = 0.65;

  static KavrelFullScreenViewSettings rewardVideo();
  // An empty display mode becomes "fullscreen"; a ratio of 0 or less becomes 0.9 (width), 0.65 (height).
  // Other values are kept as given (the template strategy limits the ratios).
  static KavrelFullScreenViewSettings interstitial(const std::string& displayMode, double widthRatio,
                                                   double heightRatio);
};

// The view controller a full-screen ad is shown in. It renders the ad's template through a template
// engine (or keeps a placeholder with a "Close" button when the ad type has no template), starts the ad's
// video in the template's video area, swaps in the end card, reveals the end card's close control after
// the ad's delay, reports its appearance to the lifecycle monitor ("onCreate" … "onDestroy", only while
// the load id is non-empty) and tells its owner through the close handler when it is closed from inside.
// It presents nothing and never dismisses itself.
//
// Owns the engine, the template's root view, the player view and the adapter to the owner's events; the
// engine and the player hold that adapter weakly. Main thread only.
class KavrelFullScreenViewController : public kavrel::platform::ui::ViewController,
                                       public KavrelFullScreenAdView,
                                       public KavrelInterstitialDisplayContext,
                                       public kavrel::platform::ui::AdaptivePresentationControllerDelegate {
 public:
  static std::shared_ptr<KavrelFullScreenViewController> create(std::string loadId, std::string requestId,
                                                                std::string slotId,
                                                                KavrelFullScreenViewSettings settings);
  // The default view of the controller's view factory: an interstitial slot's display mode and ratios
  // are used for "interstitial"; any other ad type is a reward video.
  static std::shared_ptr<KavrelFullScreenAdView> makeForAdType(
      const std::string& adType, const std::string& loadId, const std::string& requestId,
      const std::shared_ptr<const KavrelAdSlot>& slot);

  KavrelFullScreenViewController(std::string loadId, std::string requestId, std::string slotId,
                                 KavrelFullScreenViewSettings settings);
  ~KavrelFullScreenViewController() override;
  const char* className() const override { return "KavrelFullScreenViewController"; }

  // KavrelFullScreenAdView. Rendering with null ad data or an empty ad type, or for a type without a
  // strategy, is ok and not rendered (the placeholder stays); an inflate failure or an exception of the
  // template layer is not ok, with a render failure (30101). The end card's default number is "90010";
  // without a strategy the view stays empty (ok, not rendered).
  std::shared_ptr<kavrel::platform::ui::ViewController> viewController() override;
  std::shared_ptr<kavrel::platform::ui::View> exposureView() override;
  RenderOutcome renderTemplate(const std::shared_ptr<const KavrelAdResponseData>& adData,
                               const std::string& adType,
                               std::shared_ptr<KavrelFullScreenAdEvents> events) override;
  RenderOutcome showEndCard(const std::shared_ptr<const KavrelAdResponseData>& adData) override;
  void updateRewardProgress(int64_t currentPositionMs, int64_t durationMs) override;
  void markRewardVideoCompleted() override;
  void pauseVideo() override;
  void resumeVideo() override;
  void setCloseHandler(std::function<void()> handler) override { closeHandler_ = std::move(handler); }
  // Reports "onDestroy" when due, cancels the close-control reveal, stops the video, drops the engine,
  // the root view and the close handler. A later dismissal no longer calls the close handler.
  void destroy() override;

  // KavrelInterstitialDisplayContext.
  std::string displayMode() const override { return settings_.displayMode; }
  double widthRatio() const override { return settings_.widthRatio; }
  double heightRatio() const override { return settings_.heightRatio; }

  // The presentation controller's delegate (reward video): refuses the swipe-down and reports any other
  // dismissal that was not the owner's.
  bool presentationControllerShouldDismiss(kavrel::platform::ui::PresentationController&) override {
    return false;
  }
  void presentationControllerDidDismiss(kavrel::platform::ui::PresentationController&) override;

  const std::shared_ptr<KavrelTemplateEngine>& templateEngine() const { return templateEngine_; }
  const std::shared_ptr<kavrel::platform::ui::View>& templateRootView() const { return templateRootView_; }
  const std::shared_ptr<KavrelVideoPlayerView>& templateVideoPlayerView() const { return playerView_; }
  const KavrelFullScreenViewSettings& settings() const { return settings_; }
  // The placeholder's "Close" action; the outside-dismissal path.
  void simulateCloseForTesting() { handleCloseButton(); }
  void simulateSystemDismissForTesting() { notifySystemDismissIfNeeded(); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  class Bridge;

  void trackLifecycle(const char* event);
  void trackDestroyIfDue();
  void installPlaceholderContentIfNeeded();
  void handleCloseButton();
  void notifySystemDismissIfNeeded();
  void attachRootView(const std::shared_ptr<kavrel::platform::ui::View>& rootView);
  void bindTemplateVideoIfPossible(const std::shared_ptr<const KavrelAdResponseData>& adData);
  std::shared_ptr<KavrelVideoPlayerView> currentTemplateVideoPlayerView() const;
  void stopTemplateVideo();
  void applyEndCardCloseDelay(const std::shared_ptr<const KavrelAdResponseData>& adData);
  void cancelPendingEndCardCloseDelay();
  void dropContent();

  const std::string loadId_;
  const std::string requestId_;
  const std::string slotId_;
  const KavrelFullScreenViewSettings settings_;
  std::function<void()> closeHandler_;
  std::shared_ptr<Bridge> bridge_;  // the owner's events; the engine and the player hold it weakly
  std::shared_ptr<KavrelTemplateEngine> templateEngine_;
  std::shared_ptr<kavrel::platform::ui::View> templateRootView_;
  std::shared_ptr<KavrelVideoPlayerView> playerView_;
  std::shared_ptr<kavrel::platform::dispatch::CancellableBlock> endCardCloseDelayBlock_;
  bool lifecycleStarted_ = false;
  bool createTracked_ = false;
  bool destroyTracked_ = false;
  bool systemDismissHandled_ = false;
};
