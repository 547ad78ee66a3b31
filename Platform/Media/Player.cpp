/*
 * Keeps an item's time as a position taken at a monotonic anchor instead of ticking. currentNs
 * extrapolates from them at the rate, capped at limitNs_. Each change (rate, seek, item, item
 * loading) folds elapsed time into positionNs_ and calls reschedule. Reschedule recomputes the
 * limit from loaded ranges and duration, and arms one main-queue wake for the nearest of that
 * limit and any observer's next multiple, or at once for a pending jump or end. onWake announces
 * the end, calls due observers and reschedules, so handlers run only from that wake.
 */
#include "Platform/Media/Player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <string>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/PlatformLog.h"
#include "Platform/Media/PlayerItem.h"

namespace kavrel::platform::media {

namespace dispatch = kavrel::platform::dispatch;
namespace fnd = kavrel::platform::foundation;

namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kMaxNs = std::numeric_limits<int64_t>::max();
// A rate so small that the next event lies further away than this waits for a change instead.
constexpr long double kMaxDelayMs = 1e12;

int64_t nowMs() { return dispatch::clock().monotonicMs(); }

}  // namespace

struct Player::TimeObserver {
  int64_t intervalNs = 0;
  int64_t nextNs = 0;  // the next multiple of the interval to report
  std::function<void(MediaTime)> block;
  // Cleared when the token is dropped, so a wake that already listed this observer as due skips
  // its block.
  std::atomic<bool> alive{true};
};

class Player::Registration {
 public:
  Registration(std::weak_ptr<Player> player, std::shared_ptr<TimeObserver> observer)
      : player_(std::move(player)), observer_(std::move(observer)) {}
  ~Registration() {
    observer_->alive = false;
    // A player already gone has no list to remove from.
    if (auto player = player_.lock()) player->removeObserver(observer_);
  }

 private:
  std::weak_ptr<Player> player_;
  std::shared_ptr<TimeObserver> observer_;
};

std::shared_ptr<Player> Player::create(std::shared_ptr<PlayerItem> item) {
  auto player = std::make_shared<Player>();
  player->anchorMs_ = nowMs();
  player->replaceCurrentItem(std::move(item));
  return player;
}

Player::~Player() {
  // Without cancelling, a queued wake would still run; detaching stops the item from forwarding
  // its changes here.
  wake_.cancel();
  if (item_) item_->setPlayer({});
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
  if (item == item_) return;
  if (item) {
    auto owner = item->player();
    // An item can be current in only one player, because it keeps a single weak back-reference.
    if (owner && owner.get() != this) {
      fnd::platformLog(5, "Media", "refusing a player item that is current in another player");
      return;
    }
  }
  // Detached first, so the old item's later loading changes no longer reschedule this player.
  if (item_) item_->setPlayer({});
  item_ = std::move(item);
  if (item_) item_->setPlayer(weak_from_this());
  positionNs_ = 0;
  anchorMs_ = nowMs();
  advancing_ = false;
  endHandled_ = false;
  forcedEnd_ = false;
  // Makes the first wake report time zero to every observer.
  jumped_ = true;
  reschedule();
}

void Player::play() { setRate(1); }

void Player::pause() { setRate(0); }

void Player::setRate(float rate) {
  if (std::isnan(rate)) rate = 0;
  // Folds in the time already played at the old rate, so the new rate applies only from now on.
  positionNs_ = currentNs();
  anchorMs_ = nowMs();
  // Only a switch between stopped and moving owes observers a call; going from rate 1 to rate 2
  // does not.
  if ((rate_ > 0) != (rate > 0)) jumped_ = true;
  rate_ = rate;
  reschedule();
}

void Player::setVolume(float volume) { volume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f); }

MediaTime Player::currentTime() const {
  return item_ ? MediaTime::fromNanoseconds(currentNs()) : MediaTime::zero();
}

void Player::seekToTime(MediaTime time) {
  if (!time.isNumeric()) return;
  int64_t target = std::max<int64_t>(0, time.nanoseconds());
  if (item_) {
    const MediaTime duration = item_->duration();
    // Clamped only once the duration is known: seeking to 90 s in a 60 s item lands at 60 s.
    if (duration.isNumeric()) target = std::min(target, std::max<int64_t>(0, duration.nanoseconds()));
  }
  positionNs_ = target;
  anchorMs_ = nowMs();
  // With advancing_ false, currentNs returns the target exactly until reschedule works out a new
  // limit.
  advancing_ = false;
  jumped_ = true;
  reschedule();
}

Player::Token Player::addPeriodicTimeObserver(MediaTime interval, std::function<void(MediaTime)> block) {
  if (!interval.isNumeric() || interval.nanoseconds() <= 0 || !block) return nullptr;
  auto observer = std::make_shared<TimeObserver>();
  observer->intervalNs = std::max(kNsPerMs, interval.nanoseconds());
  // The first multiple strictly after now: at 2.5 s with a 1 s interval, the first report is due
  // at 3 s.
  observer->nextNs = (currentNs() / observer->intervalNs + 1) * observer->intervalNs;
  observer->block = std::move(block);
  {
    std::lock_guard lock(observersMutex_);
    observers_.push_back(observer);
  }
  reschedule();
  // The token holds the player weakly, so a token that outlives the player removes nothing.
  return std::make_shared<Registration>(weak_from_this(), observer);
}

void Player::removeObserver(const std::shared_ptr<TimeObserver>& observer) {
  std::lock_guard lock(observersMutex_);
  std::erase(observers_, observer);
}

void Player::itemDidChange() {
  // May be called from any thread; the work moves to the main queue, and a player destroyed
  // meanwhile ignores it.
  dispatch::MainQueue::shared().async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->reschedule();
  });
}

void Player::playItemToEnd(const std::shared_ptr<PlayerItem>& item) {
  dispatch::MainQueue::shared().async([weak = weak_from_this(), weakItem = std::weak_ptr<PlayerItem>(item)] {
    auto self = weak.lock();
    auto target = weakItem.lock();
    // The item may have been replaced between posting and running; a scripted end for a former
    // item is dropped.
    if (!self || !target || self->item_ != target) return;
    self->forcedEnd_ = true;
    self->reschedule();
  });
}

int64_t Player::currentNs() const {
  if (!advancing_) return positionNs_;
  // A clock reading behind the anchor counts as no time elapsed.
  const int64_t elapsed = std::max<int64_t>(0, nowMs() - anchorMs_);
  // Computed in long double so that milliseconds × 1e6 × rate cannot overflow: 1500 ms at rate 2
  // moves 3e9 ns.
  const long double moved = static_cast<long double>(elapsed) * kNsPerMs * rate_;
  const long double position = positionNs_ + moved;
  // Time halts at the limit, which is where data runs out or the item ends.
  if (position >= static_cast<long double>(limitNs_)) return limitNs_;
  return static_cast<int64_t>(position);
}

// How far time may run from `positionNs`: to the end of the loaded data that covers it (touching ranges
// joined), and never past the duration.
int64_t Player::limitFrom(int64_t positionNs) const {
  // Until the item is ready, time cannot move at all.
  if (!item_ || item_->status() != PlayerItemStatus::kReadyToPlay) return positionNs;
  const MediaTime duration = item_->duration();
  const int64_t end = duration.isNumeric() ? std::max<int64_t>(0, duration.nanoseconds()) : kMaxNs;
  if (positionNs >= end) return positionNs;
  const auto ranges = item_->loadedTimeRanges();
  int64_t covered = positionNs;
  // Passes repeat until none extends coverage, so ranges may come in any order. Starting at 0 with
  // [5,10) listed before [0,5): the first pass reaches 5, the second reaches 10, and the third
  // changes nothing.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& range : ranges) {
      const int64_t start = range.start.nanoseconds();
      const int64_t rangeEnd = range.endNanoseconds();
      if (start <= covered && rangeEnd > covered) {
        covered = rangeEnd;
        grew = true;
      }
    }
  }
  // A gap in the ranges stops coverage; the result never passes the duration.
  return std::min(covered, end);
}

void Player::reschedule() {
  positionNs_ = currentNs();
  anchorMs_ = nowMs();
  // Only one wake is ever pending; the old one is cancelled before a new one is armed.
  wake_.cancel();
  wake_ = {};

  bool atEnd = false;
  if (item_ && item_->status() == PlayerItemStatus::kReadyToPlay) {
    const MediaTime duration = item_->duration();
    atEnd = duration.isNumeric() && positionNs_ >= duration.nanoseconds();
  }
  // Leaving the end, for example by seeking back, lets the end be announced again the next time it
  // is reached.
  if (!atEnd) endHandled_ = false;
  limitNs_ = limitFrom(positionNs_);
  advancing_ = rate_ > 0 && positionNs_ < limitNs_;

  int64_t delayMs = -1;
  // Wake at once for a scripted end, an owed observer call, or an unannounced end reached while
  // playing.
  if (forcedEnd_ || jumped_ || (atEnd && rate_ > 0 && !endHandled_)) {
    delayMs = 0;
  } else if (advancing_) {
    int64_t target = limitNs_;
    {
      std::lock_guard lock(observersMutex_);
      // Reading observers_ needs the lock, because the list can change from a token dropped on
      // another thread.
      for (const auto& o : observers_) target = std::min(target, o->nextNs);
    }
    const long double wait =
        std::ceil(static_cast<long double>(std::max<int64_t>(0, target - positionNs_)) / (kNsPerMs * rate_));
    // A wait beyond kMaxDelayMs arms nothing; the next rate, seek or item change reschedules.
    if (wait <= kMaxDelayMs) delayMs = static_cast<int64_t>(wait);
  }
  if (delayMs < 0) return;
  wake_ = dispatch::MainQueue::shared().asyncAfter(delayMs, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->onWake();
  });
}

void Player::onWake() {
  // Keeps the player alive while end handlers and observer blocks run, even if one of them drops
  // the last other reference.
  auto keep = shared_from_this();
  positionNs_ = currentNs();
  anchorMs_ = nowMs();
  if (item_ && item_->status() == PlayerItemStatus::kReadyToPlay) {
    const MediaTime duration = item_->duration();
    const bool known = duration.isNumeric();
    if (forcedEnd_) {
      // A scripted end jumps to the duration when it is known, and otherwise ends where time
      // stands.
      if (known) positionNs_ = std::max<int64_t>(0, duration.nanoseconds());
      advancing_ = false;
      handleEnd();
    } else if (known && rate_ > 0 && positionNs_ >= duration.nanoseconds() && !endHandled_) {
      handleEnd();
    }
  } else if (forcedEnd_ && item_) {
    handleEnd();
  }
  forcedEnd_ = false;

  // The end's observers may have moved time (a loop seeks back and plays): report where it is now.
  const int64_t position = currentNs();
  std::vector<std::shared_ptr<TimeObserver>> due;
  {
    std::lock_guard lock(observersMutex_);
    for (const auto& o : observers_) {
      // A pending jump makes every observer due, whatever its next multiple.
      if (!jumped_ && position < o->nextNs) continue;
      due.push_back(o);
      o->nextNs = (position / o->intervalNs + 1) * o->intervalNs;
    }
  }
  // Cleared before the blocks run, so a seek made inside a block sets it again and earns its own
  // call.
  jumped_ = false;
  // Blocks run outside the mutex, so they may add or drop observers.
  for (const auto& o : due) {
    if (!o->alive) continue;
    try {
      o->block(MediaTime::fromNanoseconds(position));
    } catch (const std::exception& e) {
      fnd::platformLog(6, "Media", std::string("periodic time observer threw: ") + e.what());
    } catch (...) {
      fnd::platformLog(6, "Media", "periodic time observer threw");
    }
  }
  reschedule();
}

void Player::handleEnd() {
  endHandled_ = true;
  forcedEnd_ = false;
  // With kNone the rate is kept, and because endHandled_ stays set, the end is not announced again
  // until time leaves it.
  if (actionAtItemEnd_ == ActionAtItemEnd::kPause && rate_ > 0) {
    rate_ = 0;
    jumped_ = true;
  }
  advancing_ = false;
  anchorMs_ = nowMs();
  // A local copy keeps the item alive even if an end handler replaces the player's current item.
  auto item = item_;
  item->notifyDidPlayToEnd();
}

}  // namespace kavrel::platform::media
