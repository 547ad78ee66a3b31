/*
 * Drives the shared application's lifecycle state machine and tracks its visible and key windows.
 * Each transition runs on the main thread, directly when already there and queued otherwise.
 * Transitions post notifications in device order, so Active to Background passes through Inactive
 * with will-resign-active before did-enter-background. mutex_ guards the window list and key
 * window; state_ changes only inside the main-thread steps and in restoreLaunchState.
 */
#include "Platform/UI/Application.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/ProcessReset.h"

namespace kavrel::platform::ui {

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;

std::shared_ptr<Application> Application::sharedApplication() {
  static const std::shared_ptr<Application> application = [] {
    auto app = std::make_shared<Application>();
    // The reset captures a weak pointer, so the callback holds no strong reference of its own.
    foundation::registerProcessReset([weak = std::weak_ptr<Application>(app)] {
      if (auto strong = weak.lock()) strong->restoreLaunchState();
    });
    return app;
  }();
  return application;
}

void Application::onMain(std::function<void()> step) {
  // On the main thread the step finishes before onMain returns; from another thread the state
  // changes on a later turn.
  if (dispatch::MainQueue::onMainThread()) {
    step();
  } else {
    dispatch::MainQueue::shared().async(std::move(step));
  }
}

void Application::post(const char* name) { foundation::NotificationCenter::defaultCenter()->post(name); }

void Application::resignActive() {
  onMain([this] {
    if (applicationState() != ApplicationState::Active) return;
    // Observers of will-resign-active still see the app active, as on a device.
    post(kApplicationWillResignActiveNotification);
    state_ = ApplicationState::Inactive;
  });
}

void Application::enterBackground() {
  onMain([this] {
    // Repeated calls from Background post nothing.
    if (applicationState() == ApplicationState::Background) return;
    if (applicationState() == ApplicationState::Active) {
      post(kApplicationWillResignActiveNotification);
      state_ = ApplicationState::Inactive;
    }
    state_ = ApplicationState::Background;
    post(kApplicationDidEnterBackgroundNotification);
  });
}

void Application::enterForeground() {
  onMain([this] {
    // A no-op unless in Background, so Inactive and Active stay as they are.
    if (applicationState() != ApplicationState::Background) return;
    state_ = ApplicationState::Inactive;
    post(kApplicationWillEnterForegroundNotification);
  });
}

void Application::becomeActive() {
  onMain([this] {
    if (applicationState() == ApplicationState::Active) return;
    // Example: from Background this posts will-enter-foreground, then did-become-active.
    if (applicationState() == ApplicationState::Background) {
      state_ = ApplicationState::Inactive;
      post(kApplicationWillEnterForegroundNotification);
    }
    state_ = ApplicationState::Active;
    post(kApplicationDidBecomeActiveNotification);
  });
}

void Application::setApplicationState(ApplicationState state) {
  switch (state) {
    case ApplicationState::Active:
      becomeActive();
      break;
    case ApplicationState::Background:
      enterBackground();
      break;
    case ApplicationState::Inactive:
      onMain([this] {
        // Already on the main thread, so these nested calls run synchronously. From Active the app
        // resigns, from Background it enters the foreground, and from Inactive nothing happens.
        if (applicationState() == ApplicationState::Active) resignActive();
        if (applicationState() == ApplicationState::Background) enterForeground();
      });
      break;
  }
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return windows_;
}

std::shared_ptr<Window> Application::keyWindow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keyWindow_.lock();
}

void Application::windowDidBecomeVisible(const std::shared_ptr<Window>& window) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Duplicates are ignored; the list keeps the order in which windows first became visible.
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void Application::windowDidBecomeHidden(const Window* window) {
  std::shared_ptr<Window> released;  // dropped after the lock: a window's destructor may call back
  std::lock_guard<std::mutex> lock(mutex_);
  auto it =
      std::find_if(windows_.begin(), windows_.end(), [window](const auto& w) { return w.get() == window; });
  if (it != windows_.end()) {
    released = *it;
    windows_.erase(it);
  }
  // A hidden window that was key stops being key.
  if (auto key = keyWindow_.lock(); key.get() == window) keyWindow_.reset();
}

void Application::windowDidBecomeKey(const std::shared_ptr<Window>& window) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Held weakly, so keyWindow returns null once that window is gone.
  keyWindow_ = window;
}

void Application::restoreLaunchState() {
  std::vector<std::shared_ptr<Window>> released;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The windows are destroyed when `released` leaves scope after the lock is dropped, for the
    // same reason as in windowDidBecomeHidden.
    released.swap(windows_);
    keyWindow_.reset();
  }
  // The state is set directly, and no notifications are posted.
  state_ = ApplicationState::Active;
}

}  // namespace kavrel::platform::ui
