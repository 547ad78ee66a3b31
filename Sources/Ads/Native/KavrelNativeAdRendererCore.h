#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Sources/Ads/Native/KavrelNativeClickViewBindings.h"

namespace kavrel::platform::ui {
class View;
}
class KavrelBaseNativeAdData;
class KavrelClickManager;
class KavrelError;
class KavrelExposureDetector;
class KavrelNativeAdInteractionBinder;
class KavrelNativeRendererVideoAdapter;
class KavrelVideoPlayerView;

// The machinery both native renderers share (template, self-render): exposure on the bound view, the
// two click lists (ordinary and creative) through one click manager, the muted video in a player view
// with its reports to the ad's video listener, and the release of all of it. A renderer adds its binding
// entry points and says how show and clicks are reported.
//
// Main thread only; no lock. Holds the bound ad data weakly; every adapter, action and timer holds the
// renderer weakly. Owns the exposure detector, click manager, binder and player view.
class KavrelNativeAdRendererCore : public std::enable_shared_from_this<KavrelNativeAdRendererCore> {
 public:
  using View = kavrel::platform::ui::View;
  using Views = std::vector<std::shared_ptr<View>>;
  using VisibilityEvaluator = std::function<bool(const std::shared_ptr<View>& view, double visibleRatio)>;

  virtual ~KavrelNativeAdRendererCore();
  KavrelNativeAdRendererCore(const KavrelNativeAdRendererCore&) = delete;
  KavrelNativeAdRendererCore& operator=(const KavrelNativeAdRendererCore&) = delete;

  // Pauses a playing video and tells the video listener (`onVideoPause`).
  void notifyVideoPause();
  // Resumes a prepared, paused video (the player's resume report sends `onVideoResume`).
  void notifyVideoResume();
  void setVideoMuted(bool muted);
  // 0 after destroy or without a player.
  int64_t videoCurrentPositionMs() const;
  int64_t videoDurationMs() const;

  size_t boundClickViewCount() const { return ordinaryBindings_.count(); }
  size_t boundCreativeViewCount() const { return creativeBindings_.count(); }
  // Used by the next exposure detector in place of the real visibility test.
  void setExposureVisibilityEvaluatorForTesting(VisibilityEvaluator evaluator);
  bool isDestroyed() const { return destroyed_; }
  bool isShowStarted() const { return showStarted_; }
  bool isShowCompleted() const { return showCompleted_; }
  const std::shared_ptr<KavrelVideoPlayerView>& videoPlayerView() const { return videoPlayerView_; }
  const std::shared_ptr<KavrelNativeAdInteractionBinder>& interactionBinder() const { return binder_; }

 protected:
  explicit KavrelNativeAdRendererCore(std::string fallbackAdType);

  // --- what a renderer supplies ---
  // Exposure reached: the show report to its callback.
  virtual void reportShow(const std::shared_ptr<KavrelBaseNativeAdData>& adData) = 0;
  // An accepted click (or a tap without click manager): the click report to its callback.
  virtual void reportClick(const std::shared_ptr<KavrelBaseNativeAdData>& adData, bool creative) = 0;
  // The click area of ordinary views ("card" or "custom").
  virtual std::string ordinaryClickArea() const = 0;
  // The monitor text of a show released before exposure.
  virtual std::string releasedBeforeExposureMessage() const = 0;
  // The player's first frame is on screen.
  virtual void handleVideoFirstFrameRendered() {}

  // --- shared steps ---
  // Detaches the previous detector, reports show start, attaches a new one to `view` with the ad's own
  // viewability values (else 1000 ms and 0.5).
  void attachExposureToView(const std::shared_ptr<View>& view);
  // A show attached but not reached is reported as a failure (-999); both show flags are cleared.
  void closePendingShowIfNeeded();
  void detachExposure();
  void bindClickViews(const Views& views, bool creative);
  void unbindClickViews(bool creative);
  void handleNativeClickCreative(bool creative);
  // The player view for `container` (itself when it is one, else a new owned one pinned inside); starts
  // the ad's video in it, muted, hidden when `hidden`, and logs `configuredLogFormat` (one "%@": the
  // redacted URL), which names the caller. False when there is no container.
  bool startVideoInContainer(const std::shared_ptr<View>& container, bool hidden,
                             std::string_view configuredLogFormat);
  void releaseVideoResources();
  // Reports an error to the video listener (`onVideoError`).
  void reportVideoError(const std::shared_ptr<const KavrelError>& error);
  void ensureClickManager();
  void destroyClickManager();

  std::shared_ptr<KavrelBaseNativeAdData> boundAdData() const { return adData_.lock(); }
  void setBoundAdData(const std::shared_ptr<KavrelBaseNativeAdData>& adData) { adData_ = adData; }
  std::string adTypeForMonitor() const;

  bool destroyed_ = false;

 private:
  friend class KavrelNativeRendererVideoAdapter;
  friend class KavrelNativeRendererClickAdapter;
  friend class KavrelNativeRendererOutcomeAdapter;

  void handleExposure();
  void handleVideoPrepared();
  void handleVideoPlayStart();
  void handleVideoResume();
  void handleVideoPlaying(int64_t positionMs, int64_t durationMs);
  void handleVideoCompleted();
  void handleVideoError(int64_t code, const std::string& message);
  // Runs `call` on the bound ad's video listener under "KavrelNativeVideoListener.<method>".
  template <typename Call>
  void notifyVideoListener(const char* method, Call&& call);

  std::weak_ptr<KavrelBaseNativeAdData> adData_;
  const std::shared_ptr<KavrelNativeAdInteractionBinder> binder_;
  std::shared_ptr<KavrelExposureDetector> exposureDetector_;
  std::shared_ptr<KavrelClickManager> clickManager_;
  KavrelNativeClickViewBindings ordinaryBindings_;
  KavrelNativeClickViewBindings creativeBindings_;
  std::shared_ptr<KavrelVideoPlayerView> videoPlayerView_;
  std::shared_ptr<KavrelNativeRendererVideoAdapter> videoAdapter_;
  bool ownsEmbeddedVideoPlayerView_ = false;
  bool videoStarted_ = false;
  bool showStarted_ = false;
  bool showCompleted_ = false;
  VisibilityEvaluator exposureVisibilityEvaluatorForTesting_;
};
