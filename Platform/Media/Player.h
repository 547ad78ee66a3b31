#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Dispatch/TaskHandle.h"
#include "Platform/Media/MediaTime.h"

namespace kavrel::platform::media {

class PlayerItem;
class PlayerItemFeed;

// Plays one item at a time on the process clock (AVPlayer). No picture or sound is made: the player
// keeps the item's time, which advances at `rate` while the rate is positive, the item is ready to play
// and its loaded time ranges cover the current time; where loading hasn't caught up, time waits and
// goes on once the data is there. Reaching the item's duration ends playback: with ActionAtItemEnd::kPause
// the rate drops to 0, then the item's did-play-to-end observers run.
//
// Threads: main thread only; periodic time observers run on the main queue. Nothing is called back
// synchronously from a method of the player: time observers and the end run from the main queue.
// Ownership: holds its current item strongly (the item holds the player weakly).
class Player : public std::enable_shared_from_this<Player> {
 public:
  enum class ActionAtItemEnd { kPause, kNone };
  using Token = std::shared_ptr<void>;

  // A player with `item` (null for none) as its current item.
  static std::shared_ptr<Player> create(std::shared_ptr<PlayerItem> item = nullptr);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  std::shared_ptr<PlayerItem> currentItem() const { return item_; }
  // Makes `item` (null for none) current, at time zero. An item that is current in another player is
  // refused (logged) and nothing changes.
  void replaceCurrentItem(std::shared_ptr<PlayerItem> item);

  // Rate 1 and 0.
  void play();
  void pause();
  float rate() const { return rate_; }
  // Time advances only while the rate is positive; NaN counts as 0.
  void setRate(float rate);
  // 0…1 (values outside are clamped, NaN is 0). Kept for the host's output; nothing is heard here.
  float volume() const { return volume_; }
  void setVolume(float volume);
  ActionAtItemEnd actionAtItemEnd() const { return actionAtItemEnd_; }
  void setActionAtItemEnd(ActionAtItemEnd action) { actionAtItemEnd_ = action; }
  // Kept as set (default true); this player always waits for data before time moves on.
  bool automaticallyWaitsToMinimizeStalling() const { return waitsToMinimizeStalling_; }
  void setAutomaticallyWaitsToMinimizeStalling(bool waits) { waitsToMinimizeStalling_ = waits; }

  // The current item's time in nanoseconds (timescale 1e9); zero without an item.
  MediaTime currentTime() const;
  // Moves exactly to `time` (zero tolerance), clamped to 0 and, once known, the duration. A time that is
  // not numeric is ignored. Time observers are told of the jump.
  void seekToTime(MediaTime time);

  // Calls `block` on the main queue with the current time each time the item's time crosses a multiple of
  // `interval`, and once whenever playback starts or stops or the time jumps (seek, new item). Intervals
  // below 1 ms count as 1 ms. Returns null (and calls nothing) for an interval that is not a positive
  // numeric time. Dropping the token removes the observer.
  [[nodiscard]] Token addPeriodicTimeObserver(MediaTime interval, std::function<void(MediaTime time)> block);

  Player() = default;

 private:
  friend class PlayerItem;
  friend class PlayerItemFeed;
  struct TimeObserver;
  class Registration;

  // Item side, any thread: the item's loading state changed; its end was scripted.
  void itemDidChange();
  void playItemToEnd(const std::shared_ptr<PlayerItem>& item);

  int64_t currentNs() const;
  // Brings the position up to now and schedules the next wake; calls nothing out.
  void reschedule();
  void onWake();
  void handleEnd();
  int64_t limitFrom(int64_t positionNs) const;
  void removeObserver(const std::shared_ptr<TimeObserver>& observer);

  std::shared_ptr<PlayerItem> item_;
  float rate_ = 0;
  float volume_ = 1;
  ActionAtItemEnd actionAtItemEnd_ = ActionAtItemEnd::kPause;
  bool waitsToMinimizeStalling_ = true;

  // The item's time was `positionNs_` at the clock's monotonic `anchorMs_`; while `advancing_` it moves
  // at `rate_` up to `limitNs_` (the end of the loaded data or of the item).
  int64_t positionNs_ = 0;
  int64_t anchorMs_ = 0;
  int64_t limitNs_ = 0;
  bool advancing_ = false;
  bool endHandled_ = false;  // the end at the current position was already announced
  bool jumped_ = false;      // time observers owe a call for a start, stop or jump
  bool forcedEnd_ = false;   // a scripted end waits for the next wake
  dispatch::TaskHandle wake_;

  mutable std::mutex observersMutex_;
  std::vector<std::shared_ptr<TimeObserver>> observers_;
};

}  // namespace kavrel::platform::media
