#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Foundation/Error.h"
#include "Sources/Media/KavrelIVideoPlayer.h"

// The common half of every player: the state, the action gate, volume and mute, the replay sequence and
// the delivery of reports on the main queue. A concrete player overrides the operations it implements
// (the base ones do nothing) and the hooks below.
//
// A player reports through weak_from_this(), so one that no shared_ptr owns would never report: players
// are made only by `make` (a concrete player's constructor takes the ConstructionKey that only `make`
// can produce).
//
// Main thread only, like every player. Holds the listener weakly. Reports hold the player until they
// have run.
class KavrelAbstractVideoPlayer : public KavrelIVideoPlayer,
                                  public std::enable_shared_from_this<KavrelAbstractVideoPlayer> {
 protected:
  class ConstructionKey {
    ConstructionKey() = default;
    friend class KavrelAbstractVideoPlayer;
  };

 public:
  // A new `Player` owned by a shared_ptr; `args` follow the key to its constructor.
  template <class Player, class... Args>
  static std::shared_ptr<Player> make(Args&&... args) {
    return std::make_shared<Player>(ConstructionKey(), std::forward<Args>(args)...);
  }

  ~KavrelAbstractVideoPlayer() override = default;
  KavrelAbstractVideoPlayer(const KavrelAbstractVideoPlayer&) = delete;
  KavrelAbstractVideoPlayer& operator=(const KavrelAbstractVideoPlayer&) = delete;

  void setDataSource(const std::shared_ptr<const KavrelVideoSource>&) override {}
  void prepareAsync() override {}
  void start() override {}
  // Allowed in PREPARED, PAUSED and COMPLETED: restarts from the beginning (restartPlaybackFromBeginning)
  // and reports a play start; a failed restart ends in ERROR with code -1 and "replay failed: <reason>".
  void replay() override;
  void pause() override {}
  void resume() override {}
  void stop() override {}
  // State RELEASED.
  void releasePlayer() override;
  void seekToPositionMs(int64_t) override {}
  // Clamps to 0…1 (NaN is 0) and keeps it; applied unless muted.
  void setVolume(float volume) override;
  // Mute saves the volume and applies 0; unmute applies the volume saved when mute was switched on (a
  // volume set while muted is kept but not applied). Setting the current value does nothing.
  void setMute(bool muted) override;
  void setLooping(bool) override {}

  KavrelVideoPlayerState state() const override { return state_; }
  int64_t currentPositionMs() const override { return 0; }
  int64_t durationMs() const override { return 0; }
  float volume() const override;
  bool isMuted() const override { return muted_; }
  bool isPlaying() const override { return state_ == KavrelVideoPlayerStatePlaying; }
  void setRenderSurface(const std::shared_ptr<kavrel::platform::ui::Layer>&) override {}
  void setRenderDisplay(const std::shared_ptr<kavrel::platform::ui::Layer>&) override {}
  void setPlayerListener(const std::shared_ptr<KavrelVideoPlayerListener>& listener) override;
  std::string playerType() const override { return "abstract"; }

 protected:
  explicit KavrelAbstractVideoPlayer(ConstructionKey) {}

  // True when the current state is one of `allowedStates`. `action` names the caller, for reading.
  bool checkAction(std::string_view action,
                   std::initializer_list<KavrelVideoPlayerState> allowedStates) const;
  void setState(KavrelVideoPlayerState state) { state_ = state; }
  float currentVolume() const { return currentVolume_; }

  // Puts `volume` on the real output.
  virtual void applyVolume(float) {}
  // Starts playback again from the beginning. Returns false with `error` filled when it can't.
  virtual bool restartPlaybackFromBeginning(kavrel::platform::foundation::Error* error);
  // Runs after a successful replay.
  virtual void onReplayStarted() {}

  // Each sends the listener operation of the same name through notifyOnMainQueue.
  void notifyPrepared();
  void notifyPlayStart();
  void notifyPlayingWithCurrentPositionMs(int64_t currentPositionMs, int64_t durationMs);
  void notifyPaused();
  void notifyCompleted();
  void notifyErrorWithCode(int64_t code, std::string message);
  void notifyBufferingUpdate(int64_t percent);
  void notifyFirstFrameRendered();
  void notifyVideoSizeChangedWithWidth(int64_t width, int64_t height);
  // Always posts to the main queue (also from the main thread); there, calls `block` with the listener
  // and this player if the listener still exists. An empty block posts nothing.
  void notifyOnMainQueue(std::function<void(KavrelVideoPlayerListener& listener,
                                            const std::shared_ptr<KavrelIVideoPlayer>& player)>
                             block);

 private:
  KavrelVideoPlayerState state_ = KavrelVideoPlayerStateIdle;
  std::weak_ptr<KavrelVideoPlayerListener> listener_;
  float currentVolume_ = 1.0f;
  bool muted_ = false;
  float volumeBeforeMute_ = 1.0f;
};
