#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/View.h"
#include "Sources/Media/KavrelIVideoPlayer.h"

namespace kavrel::platform::media {
class PlayerLayer;
}
namespace kavrel::platform::ui {
class ActivityIndicatorView;
}

// The view's errors: no player, no URL or a source that can't be set up (1001); anything the player
// reports (1002, with the player's message).
inline constexpr int64_t KavrelVideoPlayerViewErrorVideoLoadFailed = 1001;
inline constexpr int64_t KavrelVideoPlayerViewErrorVideoPlayFailed = 1002;

// Playback events of a player view, on the main queue.
class KavrelVideoPlayerViewCallback {
 public:
  virtual ~KavrelVideoPlayerViewCallback() = default;
  virtual void onPrepared() = 0;
  // The first play after a start or a replay.
  virtual void onPlayStart() = 0;
  // Playback going on after `resume`.
  virtual void onResume() = 0;
  virtual void onPlayingWithCurrentPositionMs(int64_t currentPositionMs, int64_t durationMs) = 0;
  virtual void onCompleted() = 0;
  virtual void onFirstFrameRendered() = 0;
  virtual void onMuteStateChanged(bool muted) = 0;
  virtual void onErrorWithCode(int64_t code, const std::string& message) = 0;
};

// Preparation and error monitoring of a player view, on the main queue.
class KavrelVideoPlayerMonitorCallback {
 public:
  virtual ~KavrelVideoPlayerMonitorCallback() = default;
  virtual void onPrepareStartWithPlayerType(const std::string& playerType) = 0;
  // `message` is empty on success.
  virtual void onPrepareResultWithPlayerType(const std::string& playerType, bool success, int64_t errorCode,
                                             const std::string& message) = 0;
  virtual void onPlayErrorWithPlayerType(const std::string& playerType, int64_t errorCode,
                                         const std::string& message) = 0;
};

// The one video surface of every format and template: a view backed by a PlayerLayer that owns one
// player from KavrelVideoPlayerFactory, plays one URL, shows a loading indicator while the video
// prepares, starts by itself once prepared and reports to two weak receivers.
//
// What callers do: setVideoUrl (and setVideoSizeWithWidth from the ad's material), setCallback and
// setMonitorCallback, then start; pause/resume, setMute/toggleMute, seekToPositionMs; replay after
// completion; stop before a new URL; releasePlayer when done (the view can't play afterwards).
//
// Sequence of a start: onPrepareStartWithPlayerType (monitor), then on later turns onPrepared
// (preceded by a successful onPrepareResult) and onPlayStart, onPlayingWithCurrentPositionMs ticks,
// onCompleted. Any player failure: onPrepareResult (failed), onPlayError, then onErrorWithCode(1002).
// A pause or stop asked for before the video is ready is remembered: the view then doesn't start by
// itself; a later resume starts it (reported as onResume).
//
// Main thread only. The view is its player's listener; it holds the player, and the two callbacks
// weakly. Calls into callbacks are made synchronously from the view's methods or from the player's
// reports, never under a lock. Destroying the view releases its player.
class KavrelVideoPlayerView : public kavrel::platform::ui::View, public KavrelVideoPlayerListener {
 public:
  // A view with a new player (the factory's, with this view as context).
  static std::shared_ptr<KavrelVideoPlayerView> create(kavrel::platform::ui::Rect frame = {});
  ~KavrelVideoPlayerView() override;
  const char* className() const override { return "KavrelVideoPlayerView"; }

  // Taken at the next start; no URL is kept as "".
  void setVideoUrl(std::string videoUrl) { videoUrl_ = std::move(videoUrl); }
  const std::string& videoUrl() const { return videoUrl_; }
  // The video's pixel size, when both sides are above 0 (anything else is ignored with a debug warning).
  // Drawing keeps the aspect ratio either way; the size serves layout questions.
  void setVideoSizeWithWidth(int64_t width, int64_t height);
  int64_t videoWidth() const { return videoWidth_; }
  int64_t videoHeight() const { return videoHeight_; }
  void setCallback(const std::shared_ptr<KavrelVideoPlayerViewCallback>& callback) { callback_ = callback; }
  void setMonitorCallback(const std::shared_ptr<KavrelVideoPlayerMonitorCallback>& monitor) {
    monitorCallback_ = monitor;
  }
  std::shared_ptr<KavrelVideoPlayerViewCallback> callback() const { return callback_.lock(); }
  std::shared_ptr<KavrelVideoPlayerMonitorCallback> monitorCallback() const {
    return monitorCallback_.lock();
  }

  // Prepares the URL and plays it once ready. No player: 1001 "Video player is unavailable"; no URL:
  // 1001 "Video URL is empty"; a source that can't be set up: 1001 with the reason, else "Video URL is
  // invalid". A second start without a stop only shows the indicator and tells the monitor again.
  // A player that failed can't play again: start and replay report its error again (1002) and leave
  // the indicator hidden.
  void start();
  // Pauses a playing video; before the video is ready, holds back its automatic start.
  void pause();
  // Goes on after a pause (reported as onResume); before the video is ready, undoes a held-back start.
  void resume();
  // Plays again from the beginning (reported as onPlayStart); before the video is ready, nothing.
  void replay();
  // Stops playback without a callback; a new start (with a new URL) may follow.
  void stop();
  // Stops and drops the player without a callback; the view can't play afterwards.
  void releasePlayer();
  // Applies the flag (now, and to a player that becomes ready later) and reports onMuteStateChanged,
  // also when the flag didn't change.
  void setMute(bool muted);
  void toggleMute() { setMute(!muted_); }

  // Forwarded to the player; false or 0 without one.
  bool isPlaying() const;
  int64_t currentPositionMs() const;
  int64_t durationMs() const;
  void seekToPositionMs(int64_t positionMs);

  bool isMuted() const { return muted_; }
  // From the prepared report until stop, completion or release.
  bool isPrepared() const { return prepared_; }
  // Whether the loading indicator shows.
  bool isLoading() const { return loading_; }
  const std::shared_ptr<KavrelIVideoPlayer>& videoPlayer() const { return videoPlayer_; }
  const std::shared_ptr<kavrel::platform::media::PlayerLayer>& playerLayer() const { return playerLayer_; }
  const std::shared_ptr<kavrel::platform::ui::ActivityIndicatorView>& activityIndicator() const {
    return activityIndicator_;
  }

  // Replaces the player (the old one loses the view as its listener).
  void setVideoPlayerForTesting(std::shared_ptr<KavrelIVideoPlayer> player);
  // The aspect-fit rectangle of the video's size inside `bounds`, centred; `bounds` itself while the
  // size is unknown or `bounds` is empty.
  kavrel::platform::ui::Rect videoContentRectForTestingInBounds(kavrel::platform::ui::Rect bounds) const;

  // KavrelVideoPlayerListener.
  void onPrepared(const std::shared_ptr<KavrelIVideoPlayer>& player) override;
  void onPlayStart(const std::shared_ptr<KavrelIVideoPlayer>& player) override;
  void onPlaying(const std::shared_ptr<KavrelIVideoPlayer>& player, int64_t currentPositionMs,
                 int64_t durationMs) override;
  void onPaused(const std::shared_ptr<KavrelIVideoPlayer>& player) override {}
  void onCompleted(const std::shared_ptr<KavrelIVideoPlayer>& player) override;
  void onError(const std::shared_ptr<KavrelIVideoPlayer>& player, int64_t errorCode,
               const std::string& errorMessage) override;
  void onBufferingUpdate(const std::shared_ptr<KavrelIVideoPlayer>& player, int64_t percent) override {}
  void onFirstFrameRendered(const std::shared_ptr<KavrelIVideoPlayer>& player) override;
  void onVideoSizeChanged(const std::shared_ptr<KavrelIVideoPlayer>& player, int64_t width,
                          int64_t height) override;

  KavrelVideoPlayerView() = default;

 protected:
  std::shared_ptr<kavrel::platform::ui::Layer> makeLayer() override;
  void layoutSubviews() override;

 private:
  void commonInit();
  void createVideoPlayerIfNeeded();
  std::shared_ptr<KavrelVideoPlayerView> self();
  void showLoading(bool loading);
  void notifyErrorWithCode(int64_t code, const std::string& message);
  // True when the player is in ERROR; then its failure is reported again (1002), or, while its own
  // report is still on the way, the indicator is hidden.
  bool reportedPlayerFailure();

  std::shared_ptr<KavrelIVideoPlayer> videoPlayer_;
  std::shared_ptr<kavrel::platform::media::PlayerLayer> playerLayer_;
  std::shared_ptr<kavrel::platform::ui::ActivityIndicatorView> activityIndicator_;
  std::string videoUrl_;
  std::weak_ptr<KavrelVideoPlayerViewCallback> callback_;
  std::weak_ptr<KavrelVideoPlayerMonitorCallback> monitorCallback_;
  bool muted_ = false;
  bool prepared_ = false;
  bool loading_ = false;
  bool resumePendingPlayStart_ = false;
  // A start is under way and its prepared report hasn't been handled yet; cleared by stop and release,
  // so a report that was already queued then starts nothing.
  bool awaitingPrepared_ = false;
  // A pause came before the video was ready: don't start by itself.
  bool startHeldUntilResume_ = false;
  // The message of the player's failure report, once it has arrived.
  std::optional<std::string> playerFailure_;
  int64_t videoWidth_ = 0;
  int64_t videoHeight_ = 0;
};
