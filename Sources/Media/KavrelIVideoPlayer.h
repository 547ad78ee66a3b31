#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kavrel::platform::ui {
class Layer;
}

class KavrelVideoSource;
class KavrelVideoPlayerListener;

// The states of a video player. The numbers are part of the contract (monitoring reads them).
enum KavrelVideoPlayerState : int64_t {
  KavrelVideoPlayerStateIdle = 0,         // new, or stopped: accepts a data source
  KavrelVideoPlayerStateInitialized = 1,  // data source set
  KavrelVideoPlayerStatePreparing = 2,    // preparation asked for, media not ready yet
  KavrelVideoPlayerStatePrepared = 3,     // media ready, not started
  KavrelVideoPlayerStatePlaying = 4,
  KavrelVideoPlayerStatePaused = 5,
  KavrelVideoPlayerStateCompleted = 6,  // reached the end without looping
  KavrelVideoPlayerStateError = 7,      // a failure was reported; only releasePlayer leads out
  KavrelVideoPlayerStateReleased = 8,   // resources released; only releasePlayer is accepted
};

// One video player: plays one source at a time and reports what happens to its listener.
//
// Main thread only. An operation the current state doesn't allow returns at once without a change, a
// report or a log line. Reports reach the listener asynchronously on the main queue, in the order they
// were issued, with the values of the moment they were issued; a listener gone by then gets nothing.
// The player holds its listener weakly.
class KavrelIVideoPlayer {
 public:
  virtual ~KavrelIVideoPlayer() = default;

  // IDLE → INITIALIZED. A null source, or one the player can't turn into a URL, is a failure (ERROR).
  virtual void setDataSource(const std::shared_ptr<const KavrelVideoSource>& source) = 0;
  // INITIALIZED → PREPARING, then PREPARED (reported) once the media is ready to play.
  virtual void prepareAsync() = 0;
  // PREPARED or PAUSED → PLAYING (reported as a play start).
  virtual void start() = 0;
  // PREPARED, PAUSED or COMPLETED → PLAYING from the beginning (reported as a play start).
  virtual void replay() = 0;
  // PLAYING → PAUSED (reported).
  virtual void pause() = 0;
  // PAUSED → PLAYING (reported as a play start).
  virtual void resume() = 0;
  // Back to IDLE without a report, dropping the source.
  virtual void stop() = 0;
  // RELEASED from any state, without a report.
  virtual void releasePlayer() = 0;
  virtual void seekToPositionMs(int64_t positionMs) = 0;
  // Clamped to 0…1; NaN counts as 0.
  virtual void setVolume(float volume) = 0;
  virtual void setMute(bool muted) = 0;
  virtual void setLooping(bool looping) = 0;

  virtual KavrelVideoPlayerState state() const = 0;
  virtual int64_t currentPositionMs() const = 0;
  // 0 while unknown.
  virtual int64_t durationMs() const = 0;
  // 0 while muted.
  virtual float volume() const = 0;
  virtual bool isMuted() const = 0;
  virtual bool isPlaying() const = 0;

  // Where the picture goes. A player takes the kinds of layer it can draw into and ignores the others.
  virtual void setRenderSurface(const std::shared_ptr<kavrel::platform::ui::Layer>& surface) = 0;
  virtual void setRenderDisplay(const std::shared_ptr<kavrel::platform::ui::Layer>& display) = 0;
  // Null removes the listener.
  virtual void setPlayerListener(const std::shared_ptr<KavrelVideoPlayerListener>& listener) = 0;
  // Names the implementation ("AVPlayer").
  virtual std::string playerType() const = 0;
};

// What a player reports, always on the main queue; `player` is the reporting player.
class KavrelVideoPlayerListener {
 public:
  virtual ~KavrelVideoPlayerListener() = default;

  virtual void onPrepared(const std::shared_ptr<KavrelIVideoPlayer>& player) = 0;
  virtual void onPlayStart(const std::shared_ptr<KavrelIVideoPlayer>& player) = 0;
  virtual void onPlaying(const std::shared_ptr<KavrelIVideoPlayer>& player, int64_t currentPositionMs,
                         int64_t durationMs) = 0;
  virtual void onPaused(const std::shared_ptr<KavrelIVideoPlayer>& player) = 0;
  virtual void onCompleted(const std::shared_ptr<KavrelIVideoPlayer>& player) = 0;
  virtual void onError(const std::shared_ptr<KavrelIVideoPlayer>& player, int64_t errorCode,
                       const std::string& errorMessage) = 0;
  // 0…100.
  virtual void onBufferingUpdate(const std::shared_ptr<KavrelIVideoPlayer>& player, int64_t percent) = 0;
  virtual void onFirstFrameRendered(const std::shared_ptr<KavrelIVideoPlayer>& player) = 0;
  // In pixels.
  virtual void onVideoSizeChanged(const std::shared_ptr<KavrelIVideoPlayer>& player, int64_t width,
                                  int64_t height) = 0;
};

// A listener that ignores every report, to derive from when only a few matter.
class KavrelSimpleVideoPlayerListener : public KavrelVideoPlayerListener {
 public:
  void onPrepared(const std::shared_ptr<KavrelIVideoPlayer>&) override {}
  void onPlayStart(const std::shared_ptr<KavrelIVideoPlayer>&) override {}
  void onPlaying(const std::shared_ptr<KavrelIVideoPlayer>&, int64_t, int64_t) override {}
  void onPaused(const std::shared_ptr<KavrelIVideoPlayer>&) override {}
  void onCompleted(const std::shared_ptr<KavrelIVideoPlayer>&) override {}
  void onError(const std::shared_ptr<KavrelIVideoPlayer>&, int64_t, const std::string&) override {}
  void onBufferingUpdate(const std::shared_ptr<KavrelIVideoPlayer>&, int64_t) override {}
  void onFirstFrameRendered(const std::shared_ptr<KavrelIVideoPlayer>&) override {}
  void onVideoSizeChanged(const std::shared_ptr<KavrelIVideoPlayer>&, int64_t, int64_t) override {}
};
