/*
 * Holds a player item's observable state in one Snapshot under a mutex. The state is written only
 * through the PlayerItemFeed handed to the loading engine in create. Each feed setter goes through
 * update: it applies the change under the lock, stamps a new version and collects that property's
 * observers, then delivers outside the lock and tells the current player to reschedule.
 * Per-observer versions in deliver keep each handler's values in order when changes race across
 * threads. Dropping a token removes its observer, and a failed item takes no further changes.
 */
#include "Platform/Media/PlayerItem.h"

#include <atomic>
#include <exception>
#include <string>

#include "Platform/Foundation/PlatformLog.h"
#include "Platform/Media/MediaEngine.h"
#include "Platform/Media/Player.h"

namespace kavrel::platform::media {

namespace fnd = kavrel::platform::foundation;

struct PlayerItem::Observer {
  Property property;
  std::function<void(const Snapshot&)> fn;
  // Cleared when the token is dropped; deliver checks it, so a delivery that starts afterwards
  // calls nothing.
  std::atomic<bool> alive{true};
  // Serialises the calls of this one observer, so that a handler never runs twice at once and never
  // sees an older value after a newer one (an initial value that lost the race to a change is dropped).
  std::recursive_mutex delivery;
  uint64_t delivered = 0;  // the item version last handed over
};

class PlayerItem::Registration {
 public:
  Registration(std::weak_ptr<PlayerItem> item, std::shared_ptr<Observer> observer)
      : item_(std::move(item)), observer_(std::move(observer)) {}
  ~Registration() {
    observer_->alive = false;
    if (auto item = item_.lock()) item->removeObserver(observer_);
  }

 private:
  std::weak_ptr<PlayerItem> item_;
  std::shared_ptr<Observer> observer_;
};

namespace {

void callGuarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    fnd::platformLog(6, "Media", std::string("player item observer threw: ") + e.what());
  } catch (...) {
    fnd::platformLog(6, "Media", "player item observer threw");
  }
}

}  // namespace

std::shared_ptr<PlayerItem> PlayerItem::create(std::shared_ptr<const URLAsset> asset) {
  auto item = std::make_shared<PlayerItem>(asset);
  // The feed refers to the item weakly; its setters do nothing once the item is gone.
  PlayerItemFeed feed(item);
  if (!asset) {
    // A null asset fails at once, with a bad-URL error and no engine involved.
    feed.setFailed({fnd::kURLErrorDomain, fnd::kURLErrorBadURL, "bad URL", {}});
    return item;
  }
  // The engine may already feed values through its copy of the feed before loading_ is stored.
  auto loading = mediaEngine()->startLoading(asset, feed);
  std::lock_guard lock(item->mutex_);
  item->loading_ = std::move(loading);
  return item;
}

PlayerItem::PlayerItem(std::shared_ptr<const URLAsset> asset) : asset_(std::move(asset)) {}

PlayerItem::~PlayerItem() = default;

PlayerItemStatus PlayerItem::status() const {
  // Each accessor returns a copy taken under the lock, so it may be read from any thread.
  std::lock_guard lock(mutex_);
  return snapshot_.status;
}

std::optional<foundation::Error> PlayerItem::error() const {
  std::lock_guard lock(mutex_);
  return snapshot_.error;
}

MediaTime PlayerItem::duration() const {
  std::lock_guard lock(mutex_);
  return snapshot_.duration;
}

ui::Size PlayerItem::presentationSize() const {
  std::lock_guard lock(mutex_);
  return snapshot_.presentationSize;
}

std::vector<TimeRange> PlayerItem::loadedTimeRanges() const {
  std::lock_guard lock(mutex_);
  return snapshot_.loadedTimeRanges;
}

PlayerItem::Token PlayerItem::observeStatus(std::function<void(PlayerItemStatus)> handler,
                                            ObservingOptions options) {
  return addObserver(
      Property::kStatus, [h = std::move(handler)](const Snapshot& s) { h(s.status); }, options.initial);
}

PlayerItem::Token PlayerItem::observeDuration(std::function<void(MediaTime)> handler,
                                              ObservingOptions options) {
  return addObserver(
      Property::kDuration, [h = std::move(handler)](const Snapshot& s) { h(s.duration); }, options.initial);
}

PlayerItem::Token PlayerItem::observePresentationSize(std::function<void(ui::Size)> handler,
                                                      ObservingOptions options) {
  return addObserver(
      Property::kPresentationSize, [h = std::move(handler)](const Snapshot& s) { h(s.presentationSize); },
      options.initial);
}

PlayerItem::Token PlayerItem::observeLoadedTimeRanges(
    std::function<void(const std::vector<TimeRange>&)> handler, ObservingOptions options) {
  return addObserver(
      Property::kLoadedTimeRanges, [h = std::move(handler)](const Snapshot& s) { h(s.loadedTimeRanges); },
      options.initial);
}

PlayerItem::Token PlayerItem::addDidPlayToEndObserver(std::function<void()> handler) {
  // End observers never get an initial call.
  return addObserver(
      Property::kDidPlayToEnd, [h = std::move(handler)](const Snapshot&) { h(); }, false);
}

PlayerItem::Token PlayerItem::addObserver(Property property, std::function<void(const Snapshot&)> fn,
                                          bool initial) {
  auto observer = std::make_shared<Observer>();
  observer->property = property;
  observer->fn = std::move(fn);
  Snapshot current;
  uint64_t version = 0;
  {
    std::lock_guard lock(mutex_);
    // Registering and copying the snapshot happen under one lock, so every later change reaches
    // this observer with a higher version.
    observers_.push_back(observer);
    current = snapshot_;
    version = version_;
  }
  // Delivered outside the lock; if a newer change got to the observer first, this older value is
  // dropped by version.
  if (initial) deliver(observer, current, version);
  return std::make_shared<Registration>(weak_from_this(), observer);
}

void PlayerItem::removeObserver(const std::shared_ptr<Observer>& observer) {
  std::lock_guard lock(mutex_);
  std::erase(observers_, observer);
}

void PlayerItem::update(Property property, const std::function<bool(Snapshot&)>& change) {
  std::shared_ptr<Player> player;
  Delivery delivery;
  {
    std::lock_guard lock(mutex_);
    // A failed item is final: every later change, another failure included, is ignored. A change
    // that returns false makes no version and calls nothing.
    if (snapshot_.status == PlayerItemStatus::kFailed || !change(snapshot_)) return;
    player = player_.lock();
    delivery = collectLocked(property);
  }
  for (const auto& o : delivery.targets) deliver(o, delivery.snapshot, delivery.version);
  // The player is told after the observers, and does its work later on the main queue.
  if (player) player->itemDidChange();
}

// The change and its version are taken under one lock, so an initial value read meanwhile is either
// older (and overtaken) or carries the change's own version.
PlayerItem::Delivery PlayerItem::collectLocked(Property property) {
  Delivery delivery;
  // Every change and every end notice takes the next version, starting from 1.
  delivery.version = ++version_;
  delivery.snapshot = snapshot_;
  for (const auto& o : observers_) {
    if (o->property == property) delivery.targets.push_back(o);
  }
  return delivery;
}

void PlayerItem::deliver(const std::shared_ptr<Observer>& observer, const Snapshot& snapshot,
                         uint64_t version) {
  std::lock_guard lock(observer->delivery);
  // Stale or repeated versions are dropped: if an initial read carries version 3 and change 4 was
  // delivered first, version 3 is never shown.
  if (!observer->alive || version <= observer->delivered) return;
  observer->delivered = version;
  // A throwing handler is logged; the exception does not reach the feed or the other observers.
  callGuarded([&] { observer->fn(snapshot); });
}

std::shared_ptr<Player> PlayerItem::player() const {
  std::lock_guard lock(mutex_);
  return player_.lock();
}

void PlayerItem::setPlayer(std::weak_ptr<Player> player) {
  std::lock_guard lock(mutex_);
  // Weak, since the player holds its current item strongly.
  player_ = std::move(player);
}

void PlayerItem::notifyDidPlayToEnd() {
  Delivery delivery;
  {
    std::lock_guard lock(mutex_);
    // An end notice takes a version with the snapshot unchanged, reaches only did-play-to-end
    // observers, and is not blocked by failure.
    delivery = collectLocked(Property::kDidPlayToEnd);
  }
  for (const auto& o : delivery.targets) deliver(o, delivery.snapshot, delivery.version);
}

// --- PlayerItemFeed -----------------------------------------------------------------------------------

void PlayerItemFeed::setDuration(MediaTime duration) const {
  if (auto item = item_.lock()) {
    item->update(PlayerItem::Property::kDuration, [&](PlayerItem::Snapshot& s) {
      // An equal value is not a change: no version and no calls.
      if (s.duration == duration) return false;
      s.duration = duration;
      return true;
    });
  }
}

void PlayerItemFeed::setPresentationSize(ui::Size size) const {
  if (auto item = item_.lock()) {
    item->update(PlayerItem::Property::kPresentationSize, [&](PlayerItem::Snapshot& s) {
      if (s.presentationSize == size) return false;
      s.presentationSize = size;
      return true;
    });
  }
}

void PlayerItemFeed::setLoadedTimeRanges(std::vector<TimeRange> ranges) const {
  if (auto item = item_.lock()) {
    item->update(PlayerItem::Property::kLoadedTimeRanges, [&](PlayerItem::Snapshot& s) {
      if (s.loadedTimeRanges == ranges) return false;
      s.loadedTimeRanges = std::move(ranges);
      return true;
    });
  }
}

void PlayerItemFeed::setReadyToPlay() const {
  if (auto item = item_.lock()) {
    item->update(PlayerItem::Property::kStatus, [](PlayerItem::Snapshot& s) {
      // Only an item of unknown status becomes ready; a ready or failed item stays as it is.
      if (s.status != PlayerItemStatus::kUnknown) return false;
      s.status = PlayerItemStatus::kReadyToPlay;
      return true;
    });
  }
}

void PlayerItemFeed::setFailed(foundation::Error error) const {
  if (auto item = item_.lock()) {
    item->update(PlayerItem::Property::kStatus, [&](PlayerItem::Snapshot& s) {
      s.status = PlayerItemStatus::kFailed;
      s.error = std::move(error);
      return true;
    });
  }
}

void PlayerItemFeed::playToEnd() const {
  auto item = item_.lock();
  if (!item) return;
  // The scripted end goes through the player, so it runs from the main queue under the player's
  // end-action rule; with no player, nothing happens.
  if (auto player = item->player()) player->playItemToEnd(item);
}

}  // namespace kavrel::platform::media
