#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Hears the application's foreground and background transitions. Both calls come on the main thread.
class KavrelAppLifecycleListener {
 public:
  virtual ~KavrelAppLifecycleListener() = default;
  // The application became active after a stay in the background that was reported by `onBackground`.
  virtual void onForeground() = 0;
  // The application has stayed in the background for 500 ms.
  virtual void onBackground() = 0;
};

// Watches the application becoming active and entering the background and tells its listeners. The
// background report waits 500 ms so that a brief trip to the background goes unreported; becoming active
// again (or `destroy`) within that time cancels it.
//
// Threads: state changes under the helper's lock from any thread; listeners are called on the main thread
// after the lock is released, each on a copy of the list, so they may register or unregister from inside
// their callback. Holds its listeners strongly; a throwing listener is logged and the others still hear.
class KavrelAppLifecycleHelper : public std::enable_shared_from_this<KavrelAppLifecycleHelper> {
 public:
  static constexpr int64_t kBackgroundDelayMs = 500;

  // The process-wide helper, created once.
  static std::shared_ptr<KavrelAppLifecycleHelper> sharedInstance();

  // Subscribes to the application's did-become-active and did-enter-background notifications and takes
  // the application's current state as the starting point (foreground unless it is in the background);
  // when already observing, logs a warning in debug mode.
  void startObserving();
  // Adds the listener unless it is registered already, then starts observing. Null is ignored.
  void registerListener(const std::shared_ptr<KavrelAppLifecycleListener>& listener);
  void unregisterListener(const std::shared_ptr<KavrelAppLifecycleListener>& listener);
  void clearAllListeners();
  int64_t listenerCount() const;

  // Unsubscribes, forgets the state, cancels a pending background report and drops every listener.
  void destroy();

  bool isObserving() const;
  bool isInForeground() const;

  // Call each listener in order, guarding every call.
  static void notifyForeground(const std::vector<std::shared_ptr<KavrelAppLifecycleListener>>& listeners);
  static void notifyBackground(const std::vector<std::shared_ptr<KavrelAppLifecycleListener>>& listeners);

  // The notification handlers (main thread).
  void handleDidBecomeActive();
  void handleDidEnterBackground();

  KavrelAppLifecycleHelper(const KavrelAppLifecycleHelper&) = delete;
  KavrelAppLifecycleHelper& operator=(const KavrelAppLifecycleHelper&) = delete;

 private:
  KavrelAppLifecycleHelper() = default;
  void reportBackgroundIfStill(uint64_t generation);

  mutable std::mutex mutex_;
  bool observing_ = false;
  bool inForeground_ = false;
  int64_t activeCount_ = 0;
  uint64_t backgroundGeneration_ = 0;
  std::vector<std::shared_ptr<KavrelAppLifecycleListener>> listeners_;
  std::vector<std::shared_ptr<void>> observerTokens_;
};
