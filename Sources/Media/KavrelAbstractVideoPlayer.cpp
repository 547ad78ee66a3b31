/*
 * Implements the behaviour every player shares. replay checks the state, asks the concrete player
 * to restart, then sets PLAYING, reapplies the effective volume and reports a play start. Volume
 * and mute keep a stored level and push only the effective one through applyVolume. Every report
 * is wrapped as a listener call and posted to the main queue, where it is skipped if the listener
 * is gone.
 */
#include "Sources/Media/KavrelAbstractVideoPlayer.h"

#include <algorithm>
#include <cmath>

#include "Platform/Dispatch/MainQueue.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;

using Player = std::shared_ptr<KavrelIVideoPlayer>;

void KavrelAbstractVideoPlayer::replay() {
  if (!checkAction("replay", {KavrelVideoPlayerStatePrepared, KavrelVideoPlayerStatePaused,
                              KavrelVideoPlayerStateCompleted})) {
    return;
  }
  foundation::Error error;
  // A failed restart moves to ERROR and reports code -1; an empty description becomes "unknown",
  // giving "replay failed: unknown".
  if (!restartPlaybackFromBeginning(&error)) {
    setState(KavrelVideoPlayerStateError);
    notifyErrorWithCode(-1, "replay failed: " + (error.description.empty() ? "unknown" : error.description));
    return;
  }
  setState(KavrelVideoPlayerStatePlaying);
  // Reapplied after the restart so the output matches the stored level: 0 while muted, otherwise
  // the clamped volume.
  applyVolume(muted_ ? 0.0f : volume());
  // The hook runs before the play start is posted, so whatever it starts is already in place when
  // the listener hears of it.
  onReplayStarted();
  notifyPlayStart();
}

void KavrelAbstractVideoPlayer::releasePlayer() { setState(KavrelVideoPlayerStateReleased); }

void KavrelAbstractVideoPlayer::setVolume(float volume) {
  // Example: 1.5 becomes 1, -0.2 becomes 0 and NaN becomes 0. While muted the value is stored but
  // never applied, because unmute restores volumeBeforeMute_ instead.
  currentVolume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  if (!muted_) applyVolume(currentVolume_);
}

void KavrelAbstractVideoPlayer::setMute(bool muted) {
  // The early return keeps a second mute from overwriting volumeBeforeMute_ with a volume set
  // while muted.
  if (muted == muted_) return;
  if (muted) {
    volumeBeforeMute_ = currentVolume_;
    muted_ = true;
    applyVolume(0.0f);
  } else {
    muted_ = false;
    applyVolume(volumeBeforeMute_);
  }
}

float KavrelAbstractVideoPlayer::volume() const { return muted_ ? 0.0f : currentVolume_; }

void KavrelAbstractVideoPlayer::setPlayerListener(
    const std::shared_ptr<KavrelVideoPlayerListener>& listener) {
  listener_ = listener;
}

bool KavrelAbstractVideoPlayer::checkAction(
    std::string_view, std::initializer_list<KavrelVideoPlayerState> allowedStates) const {
  // A linear search over a few states; the action name is not used.
  return std::find(allowedStates.begin(), allowedStates.end(), state_) != allowedStates.end();
}

// The base reports success, so a player that doesn't override this replays only by switching state
// and reporting.
bool KavrelAbstractVideoPlayer::restartPlaybackFromBeginning(foundation::Error*) { return true; }

void KavrelAbstractVideoPlayer::notifyPrepared() {
  notifyOnMainQueue([](KavrelVideoPlayerListener& l, const Player& p) { l.onPrepared(p); });
}

void KavrelAbstractVideoPlayer::notifyPlayStart() {
  notifyOnMainQueue([](KavrelVideoPlayerListener& l, const Player& p) { l.onPlayStart(p); });
}

void KavrelAbstractVideoPlayer::notifyPlayingWithCurrentPositionMs(int64_t currentPositionMs,
                                                                   int64_t durationMs) {
  notifyOnMainQueue([currentPositionMs, durationMs](KavrelVideoPlayerListener& l, const Player& p) {
    l.onPlaying(p, currentPositionMs, durationMs);
  });
}

void KavrelAbstractVideoPlayer::notifyPaused() {
  notifyOnMainQueue([](KavrelVideoPlayerListener& l, const Player& p) { l.onPaused(p); });
}

void KavrelAbstractVideoPlayer::notifyCompleted() {
  notifyOnMainQueue([](KavrelVideoPlayerListener& l, const Player& p) { l.onCompleted(p); });
}

void KavrelAbstractVideoPlayer::notifyErrorWithCode(int64_t code, std::string message) {
  // The message is moved into the capture, so the listener sees the text as it was when the report
  // was issued.
  notifyOnMainQueue([code, message = std::move(message)](KavrelVideoPlayerListener& l, const Player& p) {
    l.onError(p, code, message);
  });
}

void KavrelAbstractVideoPlayer::notifyBufferingUpdate(int64_t percent) {
  notifyOnMainQueue(
      [percent](KavrelVideoPlayerListener& l, const Player& p) { l.onBufferingUpdate(p, percent); });
}

void KavrelAbstractVideoPlayer::notifyFirstFrameRendered() {
  notifyOnMainQueue([](KavrelVideoPlayerListener& l, const Player& p) { l.onFirstFrameRendered(p); });
}

void KavrelAbstractVideoPlayer::notifyVideoSizeChangedWithWidth(int64_t width, int64_t height) {
  notifyOnMainQueue([width, height](KavrelVideoPlayerListener& l, const Player& p) {
    l.onVideoSizeChanged(p, width, height);
  });
}

void KavrelAbstractVideoPlayer::notifyOnMainQueue(
    std::function<void(KavrelVideoPlayerListener& listener, const Player& player)> block) {
  if (!block) return;
  // A player being destroyed has no owner left to report to.
  auto self = weak_from_this().lock();
  if (!self) return;
  // The captured shared_ptr keeps the player alive until the post runs. The listener is locked
  // only then, so one dropped in the meantime gets nothing.
  dispatch::MainQueue::shared().async([self, block = std::move(block)] {
    auto listener = self->listener_.lock();
    if (!listener) return;
    block(*listener, self);
  });
}
