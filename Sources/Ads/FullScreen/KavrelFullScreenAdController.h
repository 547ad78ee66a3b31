#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Sources/Ads/Controller/KavrelBaseAdController.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenAdView.h"

class KavrelAdSlot;
class KavrelAppInfo;
class KavrelClickContext;
class KavrelClickManager;
class KavrelClickResult;
class KavrelComplianceDetailViewController;
class KavrelExposureDetector;
class KavrelRewardVerifyResult;
class KavrelSkipRetentionDialog;
class KavrelSkipRetentionDialogCallback;
class KavrelTrackEngine;

// What sets the two full-screen formats apart.
struct KavrelFullScreenFormat {
  std::string adType;            // "reward_video" or "interstitial": monitor, tracking, template
  std::string listenerProtocol;  // "KavrelRewardVideoAdListener" or "KavrelInterstitialAdListener"
  bool reward = false;           // reward, skip and the keep-watching dialog
};

// One full-screen ad (reward video or interstitial) from show to close, on top of the load pipeline of
// KavrelBaseAdController: the show checks, the view controller and its template, the presentation,
// exposure and impression, the reward (once per show), skip with the keep-watching dialog, the end card,
// close, the video callbacks with their tracking, the compliance links and sheet, and destroy while shown.
//
// The view controller comes from the view factory registered for the format's ad type: by default
// KavrelFullScreenViewController for both formats; without a factory a show is a render failure. The format
// subclasses add only the loader entry and the listener.
//
// Publisher callbacks follow the base's delivery (queued to the main queue, nothing once destroyed, the
// controller kept alive while the publisher runs, so a publisher may destroy the ad inside any callback).
// The reward's REWARD_VERIFY tracking goes with the `onRewardVerify` block whether or not a listener is
// there.
//
// Threads: `load`, `destroy`, `setListener` and the reads on any thread; the show, the content's events
// and the presentation on the main thread. View work of `destroy` hops to the main queue when called
// elsewhere. The show fields are guarded by `showMutex_`; nothing calls out while holding it.
class KavrelFullScreenAdController : public KavrelBaseAdController {
 public:
  using ViewFactory = std::function<std::shared_ptr<KavrelFullScreenAdView>(
      const std::string& loadId, const std::string& requestId,
      const std::shared_ptr<const KavrelAdSlot>& slot)>;
  using PresentationCompletion = std::function<void(bool presented, std::shared_ptr<const KavrelError>)>;
  using PresentationHandler =
      std::function<void(const std::shared_ptr<kavrel::platform::ui::ViewController>& adViewController,
                         const std::shared_ptr<kavrel::platform::ui::ViewController>& presenting,
                         PresentationCompletion completion)>;
  // Answers the dialog it showed, or null.
  using SkipRetentionDialogHandler = std::function<std::shared_ptr<KavrelSkipRetentionDialog>(
      const std::shared_ptr<kavrel::platform::ui::ViewController>& presenting, int64_t remainingSeconds,
      std::shared_ptr<KavrelSkipRetentionDialogCallback> callback)>;

  // Presents the "关于此广告" sheet from the ad's view controller.
  using ComplianceDetailPresentationHandler =
      std::function<void(const std::shared_ptr<kavrel::platform::ui::ViewController>& presenting,
                         const std::shared_ptr<KavrelComplianceDetailViewController>& sheet)>;

  // Replaces the view controller maker of `adType`; a null factory removes it. Any thread.
  static void setViewFactory(const std::string& adType, ViewFactory factory);
  // Tests replace how the ad is presented and how the dialog is shown; reset restores the defaults.
  static void setPresentationHandlerForTesting(PresentationHandler handler);
  static void resetPresentationHandlerForTesting();
  static void setSkipRetentionDialogHandlerForTesting(SkipRetentionDialogHandler handler);
  static void resetSkipRetentionDialogHandlerForTesting();
  // A null handler presents nothing.
  static void setComplianceDetailPresentationHandlerForTesting(ComplianceDetailPresentationHandler handler);
  static void resetComplianceDetailPresentationHandlerForTesting();

  // Main thread. Refuses a null presenter (30002) or a show outside LOADED (30001 with the state's text)
  // with `onAdShowFailed` only. A render failure gives `onRenderFail` then `onAdClosed` (COMPLETED); a
  // failed presentation (one the platform refused included) gives `onAdShowFailed` and LOADED again.
  void showFromViewController(
      const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController) override;
  // Also tears down a show in progress: no callback follows; the view controller leaves the screen.
  void destroy() override;

  // The view of the current show, or null.
  std::shared_ptr<KavrelFullScreenAdView> presentedViewForTesting() const;

  // --- the content's events (main thread); see KavrelFullScreenAdEvents ---
  void closePresentedAd();
  void handleSkip(int64_t remainingSecondsToReward, bool rewardEarned);
  // Through the click pipeline; an accepted click gives `onAdClicked` and CLICK, its outcome
  // CLICK_SUCCESS or CLICK_FAIL.
  void handleTemplateClick(const std::string& area);
  void notifyClickStarted(const std::shared_ptr<const KavrelClickContext>& context);
  void notifyClickOutcome(const std::shared_ptr<const KavrelClickContext>& context,
                          const std::shared_ptr<const KavrelClickResult>& result);
  void dispatchRewardVerifyForLoadedAdData();
  void handleVideoPlayStart();
  void handleVideoPlaying(int64_t currentPositionMs, int64_t durationMs);
  void handleVideoCompleted();
  void handleVideoError(int64_t code, const std::string& message);
  // --- the compliance row (main thread; only while an ad is on screen) ---
  // "privacy" and "permission" open the app info's link; "app_name", "version" and "developer" present
  // the detail sheet; anything else, or no app info, does nothing.
  void handleComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                                 const std::string& elementType);
  // Through the compliance link opener, from the ad's view controller.
  void openComplianceURL(const std::string& url);
  // The sheet with the remote "privacy_url" and "terms_url"; its links open through openComplianceURL.
  // It is dismissed, without animation, when the ad closes or is destroyed.
  void presentComplianceDetailWithAppInfo(const std::shared_ptr<const KavrelAppInfo>& appInfo);
  // --- the keep-watching dialog ---
  void handleSkipRetentionContinue();
  void handleSkipRetentionExit();
  void handleSkipRetentionDismiss(KavrelSkipRetentionDialog& dialog);

 protected:
  // `slot` may be null (then the slot id is "").
  KavrelFullScreenAdController(std::shared_ptr<const KavrelAdSlot> slot, KavrelFullScreenFormat format);

  std::string monitorAdType() const override { return format_.adType; }
  std::string listenerProtocolName() const override { return format_.listenerProtocol; }

 private:
  struct Show;  // what belongs to one show

  void handleShowFailure(const std::shared_ptr<const KavrelError>& error, bool restoreLoaded);
  void handleShowPresented();
  void showEndCardOrClose();
  void showSkipRetentionDialog(int64_t remainingSeconds);
  void dispatchRewardVerify(std::shared_ptr<const KavrelRewardVerifyResult> result);
  void dispatchAdClosed();
  void dispatchAdSkipped();
  void post(std::string_view method, std::function<void(KavrelAdListener&)> call);
  std::shared_ptr<Show> currentShow() const;
  // The current show while SHOWING, else null.
  std::shared_ptr<Show> showOnScreen() const;
  std::shared_ptr<KavrelTrackEngine> trackEngine() const;
  std::string showRequestId(const std::shared_ptr<const KavrelAdResponseData>& adData) const;

  const KavrelFullScreenFormat format_;
  const std::shared_ptr<const KavrelAdSlot> slot_;
  mutable std::mutex showMutex_;
  std::shared_ptr<Show> show_;                        // under showMutex_; null outside a show
  std::shared_ptr<KavrelTrackEngine> trackEngine_;    // under showMutex_; kept after close until destroy
  bool rewardVerifyDispatched_ = false;               // under showMutex_
  std::shared_ptr<KavrelClickManager> clickManager_;  // under showMutex_; until destroy
};
