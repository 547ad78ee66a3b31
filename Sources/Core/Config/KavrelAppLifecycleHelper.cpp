/*
 * Tracks whether the application is in the foreground and tells registered listeners when that
 * changes. startObserving subscribes to the did-become-active and did-enter-background
 * notifications. handleDidBecomeActive reports the foreground at once, while
 * handleDidEnterBackground schedules reportBackgroundIfStill after kBackgroundDelayMs.
 * backgroundGeneration_ ties each scheduled report to the state it saw: activation, a later
 * background entry or destroy bumps it, and a stale report then does nothing. All state lives
 * under mutex_, and listener lists are copied under it and notified through notifyEach after it is
 * released.
 */
#include "Sources/Core/Config/KavrelAppLifecycleHelper.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/UI/Application.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace foundation = kavrel::platform::foundation;
namespace dispatch = kavrel::platform::dispatch;
namespace ui = kavrel::platform::ui;

namespace {

constexpr const char* kSubTag = "AppLifecycleHelper";

void logListenerError(const char* method, const std::string& reason) {
  if (!KavrelLogger::isDebugMode()) return;
  KavrelLog::e(kSubTag, foundation::stringWithFormat("Error notifying listener %@: %@", method, reason));
}

// Calls each non-null listener in turn and catches every exception, so one throwing listener does
// not stop the rest. The failure is logged only in debug mode.
template <typename Call>
void notifyEach(const std::vector<std::shared_ptr<KavrelAppLifecycleListener>>& listeners, const char* method,
                Call call) {
  for (const auto& listener : listeners) {
    if (!listener) continue;
    try {
      call(*listener);
    } catch (const KavrelException& e) {
      logListenerError(method, e.reason());
    } catch (const std::exception& e) {
      logListenerError(method, e.what());
    } catch (...) {
      logListenerError(method, "unknown exception");
    }
  }
}

}  // namespace

std::shared_ptr<KavrelAppLifecycleHelper> KavrelAppLifecycleHelper::sharedInstance() {
  // The helper is held by a heap shared_ptr that is never deleted, and the process-reset hook
  // calls destroy on it. The same instance therefore stays in use afterwards and can start
  // observing again. Because it is owned by a shared_ptr, weak_from_this works in the handlers.
  static std::shared_ptr<KavrelAppLifecycleHelper>* instance = [] {
    auto* created = new std::shared_ptr<KavrelAppLifecycleHelper>(new KavrelAppLifecycleHelper());
    foundation::registerProcessReset([created] { (*created)->destroy(); });
    return created;
  }();
  return *instance;
}

void KavrelAppLifecycleHelper::startObserving() {
  // Both observers hold only a weak pointer, so the notification center does not keep the helper
  // alive. A notification that arrives after the helper is gone is ignored.
  std::weak_ptr<KavrelAppLifecycleHelper> weak = weak_from_this();
  {
    std::lock_guard lock(mutex_);
    if (!observing_) {
      auto center = foundation::NotificationCenter::defaultCenter();
      observerTokens_.push_back(center->addObserver(ui::kApplicationDidBecomeActiveNotification,
                                                    [weak](const std::string&, const nlohmann::json&) {
                                                      if (auto self = weak.lock())
                                                        self->handleDidBecomeActive();
                                                    }));
      observerTokens_.push_back(center->addObserver(ui::kApplicationDidEnterBackgroundNotification,
                                                    [weak](const std::string&, const nlohmann::json&) {
                                                      if (auto self = weak.lock())
                                                        self->handleDidEnterBackground();
                                                    }));
      observing_ = true;
      // Start from where the application stands, so the first activation of an app that never went to
      // the background is no return to the foreground.
      inForeground_ =
          ui::Application::sharedApplication()->applicationState() != ui::ApplicationState::Background;
      // Only the first call subscribes. A repeated call, which happens on every registerListener
      // after the first, falls through to the debug warning once the lock is released.
      return;
    }
  }
  if (KavrelLogger::isDebugMode()) KavrelLog::w(kSubTag, "AppLifecycleHelper already observing");
}

void KavrelAppLifecycleHelper::registerListener(const std::shared_ptr<KavrelAppLifecycleListener>& listener) {
  if (!listener) return;
  {
    std::lock_guard lock(mutex_);
    // Listeners are compared by pointer, so registering the same object twice keeps one entry and
    // that listener is notified once.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
      listeners_.push_back(listener);
    }
  }
  startObserving();
}

void KavrelAppLifecycleHelper::unregisterListener(
    const std::shared_ptr<KavrelAppLifecycleListener>& listener) {
  if (!listener) return;
  // released is declared before the lock, so it is destroyed after the lock is released. If it
  // held the last reference, the listener's destructor runs outside mutex_.
  std::shared_ptr<KavrelAppLifecycleListener> released;
  std::lock_guard lock(mutex_);
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it == listeners_.end()) return;
  released = std::move(*it);
  listeners_.erase(it);
}

void KavrelAppLifecycleHelper::clearAllListeners() {
  // Declared before the lock for the same reason: the dropped listeners are destroyed only after
  // mutex_ is released.
  std::vector<std::shared_ptr<KavrelAppLifecycleListener>> released;
  std::lock_guard lock(mutex_);
  released.swap(listeners_);
}

int64_t KavrelAppLifecycleHelper::listenerCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int64_t>(listeners_.size());
}

void KavrelAppLifecycleHelper::destroy() {
  // Released after the lock: dropping a token or a listener may run arbitrary destructors.
  std::vector<std::shared_ptr<void>> tokens;
  std::vector<std::shared_ptr<KavrelAppLifecycleListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    tokens.swap(observerTokens_);
    observing_ = false;
    inForeground_ = false;
    activeCount_ = 0;
    // Bumping the generation means any background report still scheduled finds a mismatch and
    // returns without notifying.
    ++backgroundGeneration_;
    listeners.swap(listeners_);
  }
}

bool KavrelAppLifecycleHelper::isObserving() const {
  std::lock_guard lock(mutex_);
  return observing_;
}

bool KavrelAppLifecycleHelper::isInForeground() const {
  std::lock_guard lock(mutex_);
  return inForeground_;
}

void KavrelAppLifecycleHelper::notifyForeground(
    const std::vector<std::shared_ptr<KavrelAppLifecycleListener>>& listeners) {
  notifyEach(listeners, "onForeground", [](KavrelAppLifecycleListener& l) { l.onForeground(); });
}

void KavrelAppLifecycleHelper::notifyBackground(
    const std::vector<std::shared_ptr<KavrelAppLifecycleListener>>& listeners) {
  notifyEach(listeners, "onBackground", [](KavrelAppLifecycleListener& l) { l.onBackground(); });
}

void KavrelAppLifecycleHelper::handleDidBecomeActive() {
  std::vector<std::shared_ptr<KavrelAppLifecycleListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    // The bump cancels a pending background report, and setting activeCount_ to 1 blocks it as
    // well. If inForeground_ is already true, after a background trip shorter than 500 ms or at
    // the starting state, nothing is reported. So onForeground follows only a reported
    // onBackground, a destroy, or a start in the background.
    ++backgroundGeneration_;
    activeCount_ = 1;
    if (inForeground_) return;
    inForeground_ = true;
    listeners = listeners_;
  }
  notifyForeground(listeners);
}

void KavrelAppLifecycleHelper::handleDidEnterBackground() {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    activeCount_ = 0;
    // Example: generation 4 becomes 5 and the timer carries 5. If the app becomes active within
    // 500 ms, the generation becomes 6 and the timer's check fails. If the app enters the
    // background twice, only the second timer's generation still matches.
    generation = ++backgroundGeneration_;
  }
  std::weak_ptr<KavrelAppLifecycleHelper> weak = weak_from_this();
  // The timer captures a weak pointer, so a helper released before the delay ends simply skips the
  // report.
  dispatch::MainQueue::shared().asyncAfter(kBackgroundDelayMs, [weak, generation] {
    if (auto self = weak.lock()) self->reportBackgroundIfStill(generation);
  });
}

void KavrelAppLifecycleHelper::reportBackgroundIfStill(uint64_t generation) {
  std::vector<std::shared_ptr<KavrelAppLifecycleListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    // The report goes out only if nothing happened since scheduling: the generation is unchanged,
    // activeCount_ is still 0, and the foreground was the last state reported. It then flips to
    // the background and notifies outside the lock.
    if (backgroundGeneration_ != generation || activeCount_ > 0 || !inForeground_) return;
    inForeground_ = false;
    listeners = listeners_;
  }
  notifyBackground(listeners);
}
