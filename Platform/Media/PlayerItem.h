#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/URLAsset.h"
#include "Platform/UI/Geometry.h"

namespace kavrel::platform::media {

class Player;
class PlayerItemFeed;

enum class PlayerItemStatus { kUnknown, kReadyToPlay, kFailed };

struct ObservingOptions {
  // Also call the handler once with the current value, synchronously, before `observe…` returns.
  bool initial = false;
};

// One presentation of an asset (AVPlayerItem): its loading state as the media engine (MediaEngine.h)
// reports it, and the end-of-playback notification.
//
// Loading starts when the item is made and stops when it is destroyed. Values only move forward: the
// status goes from unknown to ready to play or failed, and from ready to failed; a failed item keeps its
// error and changes no more. Duration is indefinite and the presentation size 0 x 0 until known.
//
// Threads: getters and `observe…` may be called on any thread. A property observer runs on the thread
// that made the change (with the Linux engine its loader thread, never the main thread), outside the
// item's lock, so a handler that touches players or views hops to the main queue itself; it must not
// block on the main thread. Calls of one observer never overlap and never bring an older value after a
// newer one (an initial value that a concurrent change overtook is not delivered). Did-play-to-end
// observers run on the main queue. Dropping a token unregisters its observer; a call already running on
// another thread finishes. A handler that throws is caught and logged.
// Ownership: the item owns its asset and its loading; it holds its player weakly.
class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
 public:
  using Token = std::shared_ptr<void>;

  // A new item for `asset`, loading at once through the installed media engine. A null asset gives an
  // item that fails at once.
  static std::shared_ptr<PlayerItem> create(std::shared_ptr<const URLAsset> asset);
  ~PlayerItem();
  PlayerItem(const PlayerItem&) = delete;
  PlayerItem& operator=(const PlayerItem&) = delete;

  const std::shared_ptr<const URLAsset>& asset() const { return asset_; }
  PlayerItemStatus status() const;
  // Set exactly when the status is failed.
  std::optional<foundation::Error> error() const;
  MediaTime duration() const;
  ui::Size presentationSize() const;
  // The spans of the timeline that can play without waiting for data, in order.
  std::vector<TimeRange> loadedTimeRanges() const;

  // Each handler receives the new value after every change.
  [[nodiscard]] Token observeStatus(std::function<void(PlayerItemStatus status)> handler,
                                    ObservingOptions options = {});
  [[nodiscard]] Token observeDuration(std::function<void(MediaTime duration)> handler,
                                      ObservingOptions options = {});
  [[nodiscard]] Token observePresentationSize(std::function<void(ui::Size size)> handler,
                                              ObservingOptions options = {});
  [[nodiscard]] Token observeLoadedTimeRanges(
      std::function<void(const std::vector<TimeRange>& ranges)> handler, ObservingOptions options = {});
  // Called on the main queue each time the player playing this item reaches the item's end.
  [[nodiscard]] Token addDidPlayToEndObserver(std::function<void()> handler);

  explicit PlayerItem(std::shared_ptr<const URLAsset> asset);

 private:
  friend class PlayerItemFeed;
  friend class Player;

  struct Snapshot {
    PlayerItemStatus status = PlayerItemStatus::kUnknown;
    std::optional<foundation::Error> error;
    MediaTime duration = MediaTime::indefinite();
    ui::Size presentationSize;
    std::vector<TimeRange> loadedTimeRanges;
  };
  enum class Property { kStatus, kDuration, kPresentationSize, kLoadedTimeRanges, kDidPlayToEnd };
  struct Observer;
  class Registration;

  Token addObserver(Property property, std::function<void(const Snapshot&)> fn, bool initial);
  void removeObserver(const std::shared_ptr<Observer>& observer);
  // Applies `change` under the lock unless the item failed; when it reports a change, calls the
  // observers of `property` with the new values and tells the player.
  void update(Property property, const std::function<bool(Snapshot&)>& change);
  struct Delivery {
    std::vector<std::shared_ptr<Observer>> targets;
    Snapshot snapshot;
    uint64_t version = 0;
  };
  // Under the lock: a new version of the values, for the observers of `property`.
  Delivery collectLocked(Property property);
  static void deliver(const std::shared_ptr<Observer>& observer, const Snapshot& snapshot, uint64_t version);
  // Player side, main thread.
  std::shared_ptr<Player> player() const;
  void setPlayer(std::weak_ptr<Player> player);
  void notifyDidPlayToEnd();

  const std::shared_ptr<const URLAsset> asset_;
  mutable std::mutex mutex_;
  Snapshot snapshot_;
  uint64_t version_ = 1;  // bumped by every notification; an initial value carries the current one
  std::vector<std::shared_ptr<Observer>> observers_;
  std::weak_ptr<Player> player_;
  std::shared_ptr<void> loading_;
};

}  // namespace kavrel::platform::media
