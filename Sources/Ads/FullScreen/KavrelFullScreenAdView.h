#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kavrel::platform::ui {
class View;
class ViewController;
}  // namespace kavrel::platform::ui
class KavrelAdResponseData;
class KavrelAppInfo;
class KavrelError;

// What the content of a full-screen ad reports back to its controller: the template's and end card's
// taps and the video player's events. The controller's adapter holds the controller weakly, so a report
// after the controller is gone does nothing. Main thread.
class KavrelFullScreenAdEvents {
 public:
  virtual ~KavrelFullScreenAdEvents() = default;
  virtual void onCloseClick() = 0;
  // The skip control (reward video only): `rewardEarned` false opens the keep-watching dialog.
  virtual void onSkipClick(int64_t remainingSecondsToReward, bool rewardEarned) = 0;
  // "cta" or "card".
  virtual void onTemplateClick(const std::string& area) = 0;
  virtual void onRewardEarned() = 0;
  virtual void onVideoPlayStart() = 0;
  virtual void onVideoPlaying(int64_t currentPositionMs, int64_t durationMs) = 0;
  virtual void onVideoCompleted() = 0;
  virtual void onVideoError(int64_t code, const std::string& message) = 0;
  // A tap on the compliance row of the template or the end card: "app_name", "version", "developer",
  // "privacy" or "permission", with the ad's app info.
  virtual void onComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                                     const std::string& elementType) = 0;
  // A privacy or permission link to open.
  virtual void onComplianceLinkClick(const std::string& url) = 0;
};

// The full-screen view controller as its controller drives it: renders the ad's template (or its own
// content) and later the end card, passes the video progress on to the template, pauses and resumes the
// video around the keep-watching dialog, and tears everything down. The real one is built on the template
// engine; tests use a fake. Main thread only.
class KavrelFullScreenAdView {
 public:
  struct RenderOutcome {
    bool ok = false;        // the ad can be shown
    bool rendered = false;  // a template was inflated (false: the view controller's own content)
    std::shared_ptr<const KavrelError> error;  // why not, when not ok (may be null)
  };

  virtual ~KavrelFullScreenAdView() = default;
  // The controller to present; never null.
  virtual std::shared_ptr<kavrel::platform::ui::ViewController> viewController() = 0;
  // The view the exposure is measured on (the template's root, else the controller's view).
  virtual std::shared_ptr<kavrel::platform::ui::View> exposureView() = 0;
  // The events go to `events`, held weakly by the caller's adapter (the view keeps the adapter).
  virtual RenderOutcome renderTemplate(const std::shared_ptr<const KavrelAdResponseData>& adData,
                                       const std::string& adType,
                                       std::shared_ptr<KavrelFullScreenAdEvents> events) = 0;
  // Replaces the video template by the end card; same meaning of the outcome.
  virtual RenderOutcome showEndCard(const std::shared_ptr<const KavrelAdResponseData>& adData) = 0;
  virtual void updateRewardProgress(int64_t currentPositionMs, int64_t durationMs) = 0;
  virtual void markRewardVideoCompleted() = 0;
  virtual void pauseVideo() = 0;
  virtual void resumeVideo() = 0;
  // Called when the user or the system closes the view controller by itself.
  virtual void setCloseHandler(std::function<void()> handler) = 0;
  // Stops the video and releases the content; the view controller stays presentable for dismissal.
  virtual void destroy() = 0;
};
