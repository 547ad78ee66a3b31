#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kavrel::platform::dispatch {
class Queue;
}

namespace kavrel::platform::foundation {

// NSNotificationCenter: named notifications with a JSON user info (an object, or null for none),
// delivered to block observers. An observer says where it runs:
//   - on the main queue (`addObserver`): at once when the poster is on the main thread, else posted to
//     the main queue (the poster does not wait, so it can't deadlock against the main thread);
//   - on a dispatch queue (`addObserverOnQueue`): at once when posted from that queue, else posted to it;
//   - synchronously on the posting thread (`addSynchronousObserver`).
// Observers of one name are called in registration order. Handlers run outside the center's lock, so
// they may post, add or remove observers; an exception a handler throws is caught and logged.
// Thread-safe. The center holds observers (and their queues) strongly until their token goes.
class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
 public:
  using Handler = std::function<void(const std::string& name, const nlohmann::json& userInfo)>;
  // Keeps the observer registered. Dropping the last copy unregisters it: a delivery still queued
  // for it is skipped, though a handler already running on another thread finishes.
  using Token = std::shared_ptr<void>;

  // The process-wide center (created once, never destroyed).
  static std::shared_ptr<NotificationCenter> defaultCenter();

  [[nodiscard]] Token addObserver(std::string name, Handler handler);
  // A null `queue` delivers synchronously, as NSNotificationCenter does for a nil queue.
  [[nodiscard]] Token addObserverOnQueue(std::string name, std::shared_ptr<dispatch::Queue> queue,
                                         Handler handler);
  [[nodiscard]] Token addSynchronousObserver(std::string name, Handler handler);

  // Delivers `name` with `userInfo` (null when omitted) to every observer of that name registered now.
  void post(const std::string& name);
  void post(const std::string& name, const nlohmann::json& userInfo);

  // Unregisters every observer (their tokens then do nothing). Run on the default centre by the process
  // resets.
  void removeAllObservers();

  NotificationCenter() = default;

 private:
  struct Observer;
  class Registration;
  enum class Mode { kMain, kQueue, kSync };
  Token add(std::string name, Mode mode, std::shared_ptr<dispatch::Queue> queue, Handler handler);
  void remove(const std::shared_ptr<Observer>& observer);
  static void deliver(const std::shared_ptr<Observer>& observer, const std::string& name,
                      const std::shared_ptr<const nlohmann::json>& userInfo);

  std::mutex mutex_;
  std::vector<std::shared_ptr<Observer>> observers_;
};

}  // namespace kavrel::platform::foundation
