#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Sources/Ads/SplashBanner/KavrelSplashDisplay.h"

namespace kavrel::platform::ui {
class ViewController;
}
class KavrelAppInfo;
class KavrelClickContext;
class KavrelClickManager;
class KavrelComplianceDetailViewController;
class KavrelCountdownHelper;
class KavrelExposureDetector;
class KavrelSplashShakeSession;
class KavrelSplashStrategyForwarder;
class KavrelTemplateEngine;
class KavrelTrackEngine;
class KavrelVideoPlayerView;

// The template-based splash display: renders the splash template into the publisher's container, puts the
// brand view into the template's brand area, plays the ad's video (muted), runs the countdown that ends
// the ad, wires shake-to-click, detects the exposure, fires the ad's tracking events, routes clicks through
// the click pipeline and opens the compliance sheet and links.
//
// The ad ends itself: the countdown's or the video's end, a skip and every accepted click report the close.
// A render that throws reports onRenderFail and stops what it had started (countdown, shake detector,
// exposure detector) and drops the display callback, so nothing of that show follows the failure.
//
// Main thread only. One strategy serves every show of its controller; the countdown helper and click
// manager live as long as it. The forwarders it hands out hold it weakly.
class KavrelSplashStrategy final : public KavrelSplashDisplay,
                                   public std::enable_shared_from_this<KavrelSplashStrategy> {
 public:
  static std::shared_ptr<KavrelSplashStrategy> create();

  void showInContainer(const std::shared_ptr<kavrel::platform::ui::View>& container,
                       const std::shared_ptr<kavrel::platform::ui::View>& brandView,
                       const std::optional<std::string>& loadId, const std::string& slotId,
                       const std::shared_ptr<const KavrelAdResponseData>& adData,
                       std::shared_ptr<KavrelSplashDisplayCallback> displayCallback) override;
  void onPause() override;
  void onResume() override;
  void onDestroy() override;

  // "landscape" when the ad's response config (else its ad configuration) names it, in any case; else
  // "portrait".
  static std::string resolveOrientation(const std::shared_ptr<const KavrelAdResponseData>& adData);
  // How long the root view must stay visible: `durationMs` when shorter than the splash time, else
  // max(splash, 1200) - 1000 so an impression can still happen before the splash ends. A splash time
  // below 1 counts as 5000.
  static int64_t exposureDurationMs(int64_t durationMs, int64_t splashDurationMs);

  // State for tests.
  const std::shared_ptr<KavrelTemplateEngine>& templateEngine() const { return templateEngine_; }
  const std::shared_ptr<KavrelCountdownHelper>& countdownHelper() const { return countdownHelper_; }
  const std::shared_ptr<KavrelVideoPlayerView>& videoPlayerView() const { return videoPlayerView_; }
  const std::shared_ptr<KavrelExposureDetector>& exposureDetector() const { return exposureDetector_; }
  const std::shared_ptr<KavrelSplashShakeSession>& shakeSession() const { return shakeSession_; }
  bool hasDisplayCallback() const { return displayCallback_ != nullptr; }

  KavrelSplashStrategy();

 private:
  friend class KavrelSplashStrategyForwarder;

  void render(const std::shared_ptr<kavrel::platform::ui::View>& container,
              const std::shared_ptr<kavrel::platform::ui::View>& brandView);
  void renderFailed(const std::shared_ptr<const KavrelError>& error);
  void resetRenderedTemplateState();
  void attachBrandView(const std::shared_ptr<kavrel::platform::ui::View>& brandView);
  bool isPortrait30010() const;

  // Video.
  void bindVideoIfNeeded();
  void handleVideoFirstFrameRendered();
  void handleVideoProgress(int64_t currentPositionMs, int64_t durationMs);
  void handleVideoCompleted();
  void handleVideoError(int64_t code, const std::string& message);

  // Countdown.
  void startImageCountdownIfNeeded();
  void startCountdownWithDurationMs(int64_t durationMs);
  int64_t adSplashDurationMs() const;
  void handleCountdownTick(int64_t remainingSeconds);
  void handleCountdownFinish();

  // Taps, clicks and exposure.
  void handleTemplateSkipClick();
  void handleTemplateAdClick();
  void handleAcceptedClick(const std::shared_ptr<const KavrelClickContext>& context);
  void startExposureDetection();
  void handleExposureSatisfied();

  // Compliance.
  void presentComplianceDetail(const std::shared_ptr<const KavrelAppInfo>& appInfo);
  void openComplianceURL(const std::string& url, bool manageLifecycle);
  void handleComplianceDetailDismissed();
  std::shared_ptr<kavrel::platform::ui::ViewController> viewControllerForCompliancePresentation() const;

  std::weak_ptr<kavrel::platform::ui::View> lastContainer_;
  std::weak_ptr<kavrel::platform::ui::View> lastBrandView_;
  std::optional<std::string> lastLoadId_;
  std::string lastSlotId_;
  std::shared_ptr<const KavrelAdResponseData> lastAdData_;
  std::shared_ptr<KavrelSplashDisplayCallback> displayCallback_;

  std::shared_ptr<KavrelTemplateEngine> templateEngine_;
  std::shared_ptr<KavrelSplashStrategyForwarder> forwarder_;  // template taps, compliance, sheet dismissal
  std::shared_ptr<KavrelTrackEngine> trackEngine_;
  std::shared_ptr<KavrelExposureDetector> exposureDetector_;
  std::shared_ptr<KavrelVideoPlayerView> videoPlayerView_;
  std::shared_ptr<KavrelSplashStrategyForwarder> videoForwarder_;
  int64_t lastVideoCountdownSecond_ = std::numeric_limits<int64_t>::min();
  bool videoTerminalEventHandled_ = false;
  const std::shared_ptr<KavrelCountdownHelper> countdownHelper_;
  const std::shared_ptr<KavrelClickManager> clickManager_;
  std::shared_ptr<KavrelSplashShakeSession> shakeSession_;
  std::shared_ptr<KavrelComplianceDetailViewController> complianceDetailViewController_;
};
