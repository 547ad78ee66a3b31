#pragma once

#include <memory>

#include "Platform/UI/View.h"

namespace kavrel::platform::ui {

class ViewController;
class Screen;

// UIWindow: the root of a visible hierarchy. A window is hidden until `makeKeyAndVisible()` (or
// `setHidden(false)`); the application keeps visible windows alive. Its root view controller's view fills
// it. It also delivers touches: `sendTap` hit-tests, feeds the gesture recognizers on the hit view and its
// ancestors (the deepest that recognizes wins unless a delegate allows simultaneous recognition; the
// hit view may refuse them, as controls do for their ancestors' single taps) and the hit view itself
// (cancelled when a recognizer that cancels touches recognized). Main thread only.
class Window : public View {
 public:
  // A window that fills the main screen.
  static std::shared_ptr<Window> create();
  static std::shared_ptr<Window> create(Rect frame);
  ~Window() override;
  const char* className() const override { return "Window"; }

  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  void setHidden(bool hidden) override;
  double windowLevel() const { return windowLevel_; }
  void setWindowLevel(double level) { windowLevel_ = level; }
  std::shared_ptr<Screen> screen() const;

  std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
  // Installs `controller`'s view as the window's content (sized to the window, resizing with it); the
  // old root's view leaves. Appearance callbacks run while the window is visible.
  void setRootViewController(const std::shared_ptr<ViewController>& controller);
  // The front-most presented controller above the root (or the root), or null.
  std::shared_ptr<ViewController> topViewController() const;

  // The part of the window clear of the screen's unsafe edges, in window coordinates.
  Rect safeRectInWindow() const;

  // A tap (touch down and up, `tapCount` times) at `point` in window coordinates, after laying out.
  // Returns the view the touch hit, or null when it hit nothing (the tap is then lost).
  std::shared_ptr<View> sendTap(Point point, int tapCount = 1);

  Window() = default;

 private:
  void deliver(const std::shared_ptr<View>& hit, const std::shared_ptr<Touch>& touch);

  double windowLevel_ = 0;
  std::shared_ptr<ViewController> rootViewController_;
};

}  // namespace kavrel::platform::ui
