#pragma once

#include <memory>

#include "Platform/UI/Window.h"

// The demo scene's delegate: holds the window the app's main interface made (a navigation controller
// around the demo screen); its scene callbacks have nothing to do. Main thread only.
class SceneDelegate {
 public:
  const std::shared_ptr<kavrel::platform::ui::Window>& window() const { return window_; }
  void setWindow(std::shared_ptr<kavrel::platform::ui::Window> window) { window_ = std::move(window); }

  void sceneDidBecomeActive() {}
  void sceneWillResignActive() {}
  void sceneWillEnterForeground() {}
  void sceneDidEnterBackground() {}
  void sceneDidDisconnect() {}

 private:
  std::shared_ptr<kavrel::platform::ui::Window> window_;
};
