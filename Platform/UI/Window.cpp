/*
 * Manages a window's visibility, key status, root view controller and safe area, and turns
 * synthetic taps into touch and gesture-recognizer callbacks. Showing or hiding a window notifies
 * the shared application and, while a root controller exists, starts its appearance transition.
 * `sendTap` lays out, hit-tests and then calls `deliver` once per tap. `deliver` collects
 * recognizers from the hit view upward and runs a began phase and then an ended phase. In the
 * ended phase each recognizer can be blocked by a deeper one that already recognized, and the hit
 * view's own touch either ends or is cancelled.
 */
#include "Platform/UI/Window.h"

#include <algorithm>

#include "Platform/UI/Application.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ViewController.h"

namespace kavrel::platform::ui {

std::shared_ptr<Window> Window::create() { return create(Screen::mainScreen()->bounds()); }

std::shared_ptr<Window> Window::create(Rect frame) {
  auto window = std::make_shared<Window>();
  // Sets the field directly rather than calling `setHidden`, so creating a window sends no
  // application notification and starts no appearance transition.
  window->hidden_ = true;
  window->setFrame(frame);
  return window;
}

Window::~Window() = default;

std::shared_ptr<Screen> Window::screen() const { return Screen::mainScreen(); }

void Window::setHidden(bool hidden) {
  // Without this check a repeated call would notify the application and the root controller a
  // second time.
  if (hidden == isHidden()) return;
  // Holds a strong reference for the whole call and supplies the shared pointer the application's
  // visible callback takes.
  auto self = std::static_pointer_cast<Window>(sharedFromThis());
  View::setHidden(hidden);
  auto app = Application::sharedApplication();
  if (!hidden) {
    app->windowDidBecomeVisible(self);
    setNeedsLayout();
    // On showing, the application hears first and the controller last; hiding runs in the reverse
    // order.
    if (rootViewController_) rootViewController_->beginAppearanceTransition(true, false, true);
  } else {
    if (rootViewController_) rootViewController_->beginAppearanceTransition(false, false, true);
    app->windowDidBecomeHidden(this);
  }
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

void Window::makeKeyWindow() {
  Application::sharedApplication()->windowDidBecomeKey(std::static_pointer_cast<Window>(sharedFromThis()));
}

// Compares raw pointers, so this is false when the application has no key window.
bool Window::isKeyWindow() const { return Application::sharedApplication()->keyWindow().get() == this; }

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
  // Setting the same controller again, or null over null, does nothing.
  if (controller == rootViewController_) return;
  auto keep = sharedFromThis();
  const bool visible = !isHidden();
  if (auto old = rootViewController_) {
    if (visible) old->beginAppearanceTransition(false, false, true);
    if (auto oldView = old->viewIfLoaded(); oldView && oldView->superview().get() == this)
      oldView->removeFromSuperview();
  }
  rootViewController_ = controller;
  if (!controller) return;
  auto view = controller->view();
  view->setFrame(bounds());
  view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  // Index 0 puts the content beneath any other subviews of the window.
  insertSubviewAtIndex(view, 0);
  if (visible) controller->beginAppearanceTransition(true, false, true);
}

std::shared_ptr<ViewController> Window::topViewController() const {
  auto top = rootViewController_;
  // Follows the chain of presented controllers: if the root presents A and A presents B, the
  // result is B.
  while (top) {
    auto next = top->presentedViewController();
    if (!next) break;
    top = next;
  }
  return top;
}

Rect Window::safeRectInWindow() const {
  auto screen = Screen::mainScreen();
  const Rect safeOnScreen = screen->safeAreaInsets().inset(screen->bounds());
  // Screen to window coordinates: the window's frame origin on the screen.
  const Rect f = frame();
  const Rect inWindow =
      safeOnScreen.offsetBy(-f.origin.x + bounds().origin.x, -f.origin.y + bounds().origin.y);
  const Rect clipped = inWindow.intersection(bounds());
  // When the safe area misses the window entirely, the result is an empty rect at the bounds
  // origin rather than a null rect.
  return clipped.isNull() ? Rect(bounds().origin, Size{}) : clipped;
}

std::shared_ptr<View> Window::sendTap(Point point, int tapCount) {
  auto self = std::static_pointer_cast<Window>(sharedFromThis());
  // Hit-testing needs frames that are up to date.
  layoutIfNeeded();
  auto hit = hitTest(point);
  if (!hit) return nullptr;
  auto touch = std::make_shared<Touch>();
  touch->locationInWindow = point;
  touch->view = hit;
  touch->window = self;
  // A tapCount below 1 still sends one tap. Every tap reuses the same Touch and runs a full
  // began-then-ended cycle with the next tapCount.
  for (int tap = 1; tap <= std::max(tapCount, 1); ++tap) {
    touch->tapCount = tap;
    deliver(hit, touch);
  }
  return hit;
}

void Window::deliver(const std::shared_ptr<View>& hit, const std::shared_ptr<Touch>& touch) {
  const TouchSet touches{touch};
  // The recognizers of the hit view and its ancestors, deepest first.
  std::vector<std::shared_ptr<GestureRecognizer>> candidates;
  // Walks from the hit view up through its superviews, so the deepest recognizers come first in
  // `candidates`.
  for (auto v = hit; v; v = v->superview()) {
    for (const auto& r : v->gestureRecognizers()) {
      if (!r->isEnabled()) continue;
      // Clears any state left over from an earlier delivery, so each recognizer starts this touch
      // in Possible.
      if (r->state() != GestureRecognizerState::Possible) r->reset();
      auto delegate = r->delegate();
      if (delegate && !delegate->gestureRecognizerShouldReceiveTouch(*r, *touch)) continue;
      candidates.push_back(r);
    }
  }

  touch->phase = TouchPhase::Began;
  // Recognizers see the touch begin before the hit view does.
  for (auto& r : candidates) r->touchesBegan(touches);
  hit->touchesBegan(touches);

  touch->phase = TouchPhase::Ended;
  std::vector<std::shared_ptr<GestureRecognizer>> recognized;
  for (auto& r : candidates) {
    // Skips recognizers that already failed or recognized during the began phase.
    if (r->state() != GestureRecognizerState::Possible) continue;
    bool blocked = false;
    // A recognizer is blocked if any earlier winner, which is deeper in the tree, is not paired
    // with it for simultaneous recognition by either delegate.
    for (auto& winner : recognized) {
      auto d1 = r->delegate();
      auto d2 = winner->delegate();
      const bool together = (d1 && d1->gestureRecognizerShouldRecognizeSimultaneously(*r, *winner)) ||
                            (d2 && d2->gestureRecognizerShouldRecognizeSimultaneously(*winner, *r));
      if (!together) blocked = true;
    }
    if (blocked) {
      // Sets the state directly, so the blocked recognizer never sees touchesEnded.
      r->state_ = GestureRecognizerState::Failed;
      continue;
    }
    // Recognition needs the consent of the recognizer's delegate and of the view the touch landed on,
    // asked when the recognizer is about to recognize.
    r->shouldBeginGate_ = [hit](GestureRecognizer& recognizer) {
      auto delegate = recognizer.delegate();
      if (delegate && !delegate->gestureRecognizerShouldBegin(recognizer)) return false;
      return hit->gestureRecognizerShouldBegin(recognizer);
    };
    r->touchesEnded(touches);
    // Clears the gate so it is offered only during this touchesEnded and does not keep `hit` alive
    // afterward.
    r->shouldBeginGate_ = nullptr;
    // Only recognizers that reached Ended count as winners and can block later, shallower
    // candidates.
    if (r->state() == GestureRecognizerState::Ended) recognized.push_back(r);
  }
  // A single winner that cancels touches is enough to turn the hit view's ending into a
  // cancellation.
  const bool cancel = std::any_of(recognized.begin(), recognized.end(),
                                  [](const auto& r) { return r->cancelsTouchesInView(); });
  if (cancel) {
    touch->phase = TouchPhase::Cancelled;
    hit->touchesCancelled(touches);
  } else {
    hit->touchesEnded(touches);
  }
}

}  // namespace kavrel::platform::ui
