#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sources/Media/KavrelAbstractVideoPlayer.h"

namespace kavrel::platform::media {
class Player;
class PlayerItem;
struct TimeRange;
enum class PlayerItemStatus;
}  // namespace kavrel::platform::media

// The library's video player over the platform media module (player type "AVPlayer"): one asset, item
// and player per data source, the item's status, loaded ranges and presentation size turned into
// reports, progress from a periodic time observer, and one failure path for every error.
//
// Allowed states: setDataSource IDLE; prepareAsync INITIALIZED; start PREPARED, PAUSED; pause PLAYING;
// resume PAUSED; stop INITIALIZED to COMPLETED (so a stop while preparing isn't lost); seek PREPARED,
// PLAYING, PAUSED, COMPLETED; replay as the base; releasePlayer any.
//
// Main thread only. The item may report on its loader thread: those observations are carried to the
// main queue before they touch the player, and are dropped there when the item is no longer current. A
// failure is reported once: the failure step does nothing in ERROR or RELEASED. Destroying the player
// releases it.
class KavrelAVVideoPlayer final : public KavrelAbstractVideoPlayer {
 public:
  static std::shared_ptr<KavrelAVVideoPlayer> create();
  // Only through `create` (or `make`).
  explicit KavrelAVVideoPlayer(ConstructionKey key) : KavrelAbstractVideoPlayer(key) {}
  ~KavrelAVVideoPlayer() override;

  // Fails (code -1) for a null source or an empty URL ("setDataSource failed: video source is empty")
  // and for a URL that doesn't parse ("setDataSource failed: invalid URL"). A local source whose URL has
  // no scheme is taken as a file path. Header fields go with the requests of a remote source.
  void setDataSource(const std::shared_ptr<const KavrelVideoSource>& source) override;
  void prepareAsync() override;
  void start() override;
  void pause() override;
  void resume() override;
  void stop() override;
  void releasePlayer() override;
  // Exact seek to max(positionMs, 0).
  void seekToPositionMs(int64_t positionMs) override;
  // At the end of the item a looping player starts again from zero without a report.
  void setLooping(bool looping) override { looping_ = looping; }
  bool isLooping() const { return looping_; }
  // Both 0 while there is no player or item, in IDLE, ERROR and RELEASED, and while unknown.
  int64_t currentPositionMs() const override;
  int64_t durationMs() const override;
  void setRenderSurface(const std::shared_ptr<kavrel::platform::ui::Layer>& surface) override;
  // A PlayerLayer is given the current player (none after stop); other layers are ignored.
  void setRenderDisplay(const std::shared_ptr<kavrel::platform::ui::Layer>& display) override;
  std::string playerType() const override { return "AVPlayer"; }

  // Cancels the pre-buffer's downloads if its manager was ever made.
  static void releaseSharedVideoCache();

  // Test entries into the player's own paths.
  void simulatePreparedForTesting();
  void simulateCompletedForTesting();
  // No message: "AVPlayer error".
  void simulateErrorForTestingWithCode(int64_t code, std::optional<std::string> message);
  // Clamped to 0…100.
  void simulateBufferingPercentForTesting(int64_t percent);
  void simulateFirstFrameRenderedForTesting();
  void simulateVideoSizeChangedForTestingWithWidth(int64_t width, int64_t height);
  const std::shared_ptr<kavrel::platform::media::Player>& playerForTesting() const { return player_; }
  const std::shared_ptr<kavrel::platform::media::PlayerItem>& playerItemForTesting() const {
    return playerItem_;
  }
  bool isProgressTimerRunningForTesting() const { return progressTimeObserver_ != nullptr; }

 protected:
  void applyVolume(float volume) override;
  bool restartPlaybackFromBeginning(kavrel::platform::foundation::Error* error) override;
  void onReplayStarted() override;

 private:
  std::weak_ptr<KavrelAVVideoPlayer> weakSelf();
  void addPlayerItemObserversIfNeeded();
  void removePlayerItemObservers();
  // Posts `handle` to the main queue for an observation of `item`; it runs only if the player still
  // exists and `item` is still its item.
  void onItemObservation(const std::weak_ptr<kavrel::platform::media::PlayerItem>& item,
                         std::function<void(KavrelAVVideoPlayer& self)> handle);
  void handleStatus(kavrel::platform::media::PlayerItemStatus status);
  void handlePreparedIfNeeded();
  void handlePlayerItemError(const std::string& fallbackMessage);
  void handlePlaybackCompleted();
  void playerItemDidPlayToEnd();
  void notifyLoadedTimeRangesIfPossible(const std::vector<kavrel::platform::media::TimeRange>& ranges);
  void notifyPresentationSize(double width, double height);
  void failWithCode(int64_t code, std::string message);
  void startProgressTimer();
  void stopProgressTimer();
  void tearDown(KavrelVideoPlayerState finalState);

  std::shared_ptr<kavrel::platform::media::Player> player_;
  std::shared_ptr<kavrel::platform::media::PlayerItem> playerItem_;
  std::shared_ptr<const KavrelVideoSource> videoSource_;
  std::shared_ptr<void> progressTimeObserver_;
  bool looping_ = false;
  bool observingPlayerItem_ = false;
  std::shared_ptr<void> statusObservation_;
  std::shared_ptr<void> loadedTimeRangesObservation_;
  std::shared_ptr<void> presentationSizeObservation_;
  std::shared_ptr<void> didPlayToEndObservation_;
};
