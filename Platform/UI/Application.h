#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrel::platform::ui {

class Window;

// UIApplicationState, with the system's values.
enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

// The names of the application notifications, as the system spells them. Posted on the main queue
// through the Foundation notification center with an empty user info.
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";

// The running application (UIApplication): its state and its windows. A headless process starts active,
// as an app does once launched; the host or a test moves it through the states the way the system does,
// and every step posts the system's notification:
//   active --resignActive--> inactive --enterBackground--> background
//   background --enterForeground--> inactive --becomeActive--> active
// The transitions that skip a state walk through it (`enterBackground` from active first resigns active;
// `becomeActive` from background first enters the foreground), so observers see the same sequence as on a
// device. A transition to the current state posts nothing.
//
// Threads: `applicationState()` may be read on any thread. Transitions and the window list are main-thread
// work; a transition requested on another thread is posted to the main queue and happens on its next
// turn. Notifications are posted on the main thread after the state has changed (the did-/will- pairs:
// will-resign-active is posted while the state still reads active, as on a device).
// Owns the windows that are visible (as the system's scene does); holds no other object.
class Application {
 public:
  // The process-wide application; never null.
  static std::shared_ptr<Application> sharedApplication();

  ApplicationState applicationState() const { return state_.load(); }
  bool isActive() const { return applicationState() == ApplicationState::Active; }

  // Transitions; see the class comment for the notifications each posts.
  void becomeActive();
  void resignActive();
  void enterBackground();
  void enterForeground();
  // Walks from the current state to `state` through the intermediate ones.
  void setApplicationState(ApplicationState state);

  // Visible windows, back to front; the key window is the last one made key that is still visible, or null.
  std::vector<std::shared_ptr<Window>> windows() const;
  std::shared_ptr<Window> keyWindow() const;

  // Restores the launch state (active, no windows) without posting anything. Run by the process resets.
  void restoreLaunchState();

  Application() = default;

 private:
  friend class Window;
  // Window bookkeeping, called by Window on the main thread.
  void windowDidBecomeVisible(const std::shared_ptr<Window>& window);
  void windowDidBecomeHidden(const Window* window);
  void windowDidBecomeKey(const std::shared_ptr<Window>& window);

  void post(const char* name);
  // Runs `step` on the main thread: at once when already there, else on the next main-queue turn.
  void onMain(std::function<void()> step);

  std::atomic<ApplicationState> state_{ApplicationState::Active};
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
};

}  // namespace kavrel::platform::ui
