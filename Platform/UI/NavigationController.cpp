/*
 * Keeps a stack of child controllers and shows the last one inside the navigation controller's own
 * view. Every push, pop and replacement goes through setViewControllers. It tells leaving
 * controllers they are moving, adopts newcomers as children, swaps the shown view through show
 * when the top changes, and then sends didMove to every controller left in the stack. show does
 * nothing until the view is loaded, so viewDidLoad shows whatever top controller was set before
 * loading.
 */
#include "Platform/UI/NavigationController.h"

#include <algorithm>

#include "Platform/UI/View.h"

namespace kavrel::platform::ui {

std::shared_ptr<NavigationController> NavigationController::create(
    const std::shared_ptr<ViewController>& root) {
  auto nav = std::make_shared<NavigationController>();
  // A null root leaves the stack empty.
  if (root) nav->setViewControllers({root}, false);
  return nav;
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
  auto top = topViewController();
  if (!top) return nullptr;
  auto presented = top->presentedViewController();
  return presented ? presented : top;
}

// Only the top controller takes part in appearance forwarding, so the covered entries get no
// appearance callbacks from it.
std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
  auto top = topViewController();
  if (!top) return {};
  return {top};
}

void NavigationController::viewDidLoad() {
  if (auto top = topViewController()) show(nullptr, top, false);
}

// Swaps the shown child: `to`'s view fills ours, `from`'s leaves; appearance runs while we are visible.
void NavigationController::show(const std::shared_ptr<ViewController>& from,
                                const std::shared_ptr<ViewController>& to, bool animated) {
  // Before the view loads there is nowhere to put the child's view; viewDidLoad makes the first
  // show later.
  if (!isViewLoaded()) return;
  if (to) to->loadViewIfNeeded();
  // Begin and end calls run only while visible, and each pair brackets the removal and addition of
  // the views.
  const bool visible = isVisible();
  if (from && visible) from->beginAppearanceTransition(false, animated);
  if (to && visible) to->beginAppearanceTransition(true, animated);
  if (from && from->isViewLoaded() && from != to) {
    auto fromView = from->view();
    if (fromView->superview() == view()) {
      // Leaving by our own hand: keep the appearance we drive, not the one a window move would.
      fromView->removeFromSuperview();
    }
  }
  if (to) {
    auto toView = to->view();
    toView->setFrame(view()->bounds());
    // With a flexible width and height, the child's view keeps filling ours when our bounds change
    // later.
    toView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    view()->addSubview(toView);
  }
  if (from && visible) from->endAppearanceTransition();
  if (to && visible) to->endAppearanceTransition();
}

void NavigationController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
                                              bool animated) {
  // shared_from_this needs this controller to be owned by a shared_ptr, as create arranges.
  auto self = shared_from_this();
  auto oldTop = topViewController();
  for (auto& c : stack_) {
    if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
      c->willMoveToParentViewController(nullptr);
      // The old top stays a child until show has taken its view out; its removal from the parent
      // is done after the swap.
      if (c != oldTop) c->removeFromParentViewController();
    }
  }
  std::vector<std::shared_ptr<ViewController>> next;
  for (auto& c : controllers) {
    // Nulls and repeats are dropped and the first occurrence is kept: {a, b, a, null} becomes {a,
    // b}.
    if (!c || std::find(next.begin(), next.end(), c) != next.end()) continue;
    next.push_back(c);
  }
  stack_ = next;
  for (auto& c : stack_) {
    if (c->parentViewController() != self) addChildViewController(c);
  }
  auto newTop = topViewController();
  // When the top is unchanged, for example when only lower entries are replaced, the views are not
  // swapped and no appearance callbacks run.
  if (newTop != oldTop) show(oldTop, newTop, animated);
  if (oldTop && std::find(stack_.begin(), stack_.end(), oldTop) == stack_.end())
    oldTop->removeFromParentViewController();
  // Every controller in the new stack gets didMove, including those that were already children.
  for (auto& c : stack_) c->didMoveToParentViewController(self);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller,
                                              bool animated) {
  // A null controller or one already in the stack is ignored, not moved to the top.
  if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
  auto next = stack_;
  next.push_back(controller);
  setViewControllers(next, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  // The root is never popped: with one entry or none, nothing changes.
  if (stack_.size() <= 1) return nullptr;
  auto popped = stack_.back();
  auto next = stack_;
  next.pop_back();
  setViewControllers(next, animated);
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
  if (stack_.size() <= 1) return {};
  // The popped controllers are returned in stack order, from just above the root to the old top.
  std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + 1, stack_.end());
  setViewControllers({stack_.front()}, animated);
  return popped;
}

}  // namespace kavrel::platform::ui
