/*
 * Keeps a locked list of observers, each holding a name, a delivery mode, an optional queue, a
 * handler and an active flag. Adding an observer returns a Registration token whose destruction
 * removes it. Posting copies the matching observers under the lock, then delivers outside it,
 * either inline or through the main queue or the observer's queue. Every path ends in deliver,
 * which checks the active flag, so clearing that flag is what stops deliveries that are already
 * queued.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/PlatformLog.h"
#include "Platform/Foundation/ProcessReset.h"

namespace kavrel::platform::foundation {

struct NotificationCenter::Observer {
  std::string name;
  Mode mode;
  std::shared_ptr<dispatch::Queue> queue;
  Handler handler;
  // Cleared by remove, by the token's destructor and by removeAllObservers. A delivery already
  // queued when it turns false does nothing.
  std::atomic<bool> active{true};
};

// The token's object: unregisters its observer when the last copy of the token is dropped.
class NotificationCenter::Registration {
 public:
  Registration(std::weak_ptr<NotificationCenter> center, std::shared_ptr<Observer> observer)
      : center_(std::move(center)), observer_(std::move(observer)) {}
  ~Registration() {
    // The center is held weakly, so a token that outlives the center skips removal. The flag is
    // still cleared on the next line, so queued deliveries are skipped either way.
    if (auto center = center_.lock()) center->remove(observer_);
    observer_->active.store(false);
  }

 private:
  std::weak_ptr<NotificationCenter> center_;
  std::shared_ptr<Observer> observer_;
};

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
  static const std::shared_ptr<NotificationCenter> center = [] {
    auto created = std::make_shared<NotificationCenter>();
    // The reset holds the center weakly and empties its observer list.
    registerProcessReset([weak = std::weak_ptr<NotificationCenter>(created)] {
      if (auto c = weak.lock()) c->removeAllObservers();
    });
    return created;
  }();
  return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Handler handler) {
  return add(std::move(name), Mode::kMain, nullptr, std::move(handler));
}

NotificationCenter::Token NotificationCenter::addObserverOnQueue(std::string name,
                                                                 std::shared_ptr<dispatch::Queue> queue,
                                                                 Handler handler) {
  const Mode mode = queue ? Mode::kQueue : Mode::kSync;
  return add(std::move(name), mode, std::move(queue), std::move(handler));
}

NotificationCenter::Token NotificationCenter::addSynchronousObserver(std::string name, Handler handler) {
  return add(std::move(name), Mode::kSync, nullptr, std::move(handler));
}

NotificationCenter::Token NotificationCenter::add(std::string name, Mode mode,
                                                  std::shared_ptr<dispatch::Queue> queue, Handler handler) {
  auto observer = std::make_shared<Observer>();
  observer->name = std::move(name);
  observer->mode = mode;
  observer->queue = std::move(queue);
  observer->handler = std::move(handler);
  {
    std::lock_guard lock(mutex_);
    observers_.push_back(observer);
  }
  // The observer was appended under the lock, so registration order is delivery order.
  return std::make_shared<Registration>(weak_from_this(), std::move(observer));
}

void NotificationCenter::remove(const std::shared_ptr<Observer>& observer) {
  observer->active.store(false);
  std::lock_guard lock(mutex_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void NotificationCenter::post(const std::string& name) { post(name, nlohmann::json()); }

void NotificationCenter::post(const std::string& name, const nlohmann::json& userInfo) {
  // Matches are copied under the lock so handlers run unlocked and may add, remove or post. An
  // observer added during this post is not among the targets.
  std::vector<std::shared_ptr<Observer>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& observer : observers_) {
      if (observer->name == name) targets.push_back(observer);
    }
  }
  if (targets.empty()) return;
  // One shared copy serves every queued delivery; the caller's value may be gone by then.
  const auto info = std::make_shared<const nlohmann::json>(userInfo);
  for (const auto& observer : targets) {
    switch (observer->mode) {
      case Mode::kSync:
        deliver(observer, name, info);
        break;
      case Mode::kMain: {
        auto& main = dispatch::MainQueue::shared();
        // On the main thread the handler runs inline. From other threads the queued closure holds
        // the observer, the name and the info by value.
        if (main.isMainThread()) {
          deliver(observer, name, info);
        } else {
          main.async([observer, name, info] { deliver(observer, name, info); });
        }
        break;
      }
      case Mode::kQueue:
        // A kQueue observer always has a queue, since addObserverOnQueue picks kSync for a null
        // one.
        if (observer->queue->isCurrent()) {
          deliver(observer, name, info);
        } else {
          observer->queue->async([observer, name, info] { deliver(observer, name, info); });
        }
        break;
    }
  }
}

void NotificationCenter::removeAllObservers() {
  std::vector<std::shared_ptr<Observer>> dropped;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the list in one step under the lock. The flags are cleared and the dropped
    // observers released only after the lock is freed.
    dropped.swap(observers_);
  }
  for (const auto& observer : dropped) observer->active.store(false);
}

void NotificationCenter::deliver(const std::shared_ptr<Observer>& observer, const std::string& name,
                                 const std::shared_ptr<const nlohmann::json>& userInfo) {
  // Skips an observer unregistered after the post was queued. Exceptions are logged at level 6 and
  // reach neither the poster nor the other observers.
  if (!observer->active.load()) return;
  try {
    observer->handler(name, *userInfo);
  } catch (const std::exception& e) {
    platformLog(6, "NotificationCenter", "observer of " + name + " threw: " + e.what());
  } catch (...) {
    platformLog(6, "NotificationCenter", "observer of " + name + " threw a non-standard exception");
  }
}

}  // namespace kavrel::platform::foundation
