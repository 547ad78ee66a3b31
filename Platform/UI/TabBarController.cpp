/*
 * Keeps an ordered list of child controllers and shows just the selected one, its view filling the
 * container's view. Every change of list or selection ends in show, which loads the incoming view,
 * swaps the subviews and, only while the container is visible, brackets the swap with begin and
 * end appearance transitions.
 */
#include "Platform/UI/TabBarController.h"

#include <algorithm>

#include "Platform/UI/View.h"

namespace kavrel::platform::ui {

std::shared_ptr<TabBarController> TabBarController::create() { return std::make_shared<TabBarController>(); }

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
  // An out-of-range index, including any index into an empty list, yields null, which callers
  // treat as nothing selected.
  return selectedIndex_ < tabs_.size() ? tabs_[selectedIndex_] : nullptr;
}

std::vector<std::shared_ptr<ViewController>> TabBarController::appearanceChildren() const {
  auto selected = selectedViewController();
  if (!selected) return {};
  return {selected};
}

void TabBarController::viewDidLoad() {
  if (auto selected = selectedViewController()) show(nullptr, selected);
}

void TabBarController::show(const std::shared_ptr<ViewController>& from,
                            const std::shared_ptr<ViewController>& to) {
  // Before the container's view exists nothing is swapped; viewDidLoad shows the selection later.
  // Showing the current controller again is a no-op.
  if (!isViewLoaded() || from == to) return;
  if (to) to->loadViewIfNeeded();
  const bool visible = isVisible();
  if (from && visible) from->beginAppearanceTransition(false, false);
  if (to && visible) to->beginAppearanceTransition(true, false);
  // Detached only while still our subview, so a view moved elsewhere meanwhile is left alone.
  if (from && from->isViewLoaded() && from->view()->superview() == view())
    from->view()->removeFromSuperview();
  if (to) {
    auto v = to->view();
    v->setFrame(view()->bounds());
    v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    view()->addSubview(v);
  }
  if (from && visible) from->endAppearanceTransition();
  if (to && visible) to->endAppearanceTransition();
}

void TabBarController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers) {
  auto self = shared_from_this();
  auto old = selectedViewController();
  for (auto& c : tabs_) {
    if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
      c->willMoveToParentViewController(nullptr);
    }
  }
  std::vector<std::shared_ptr<ViewController>> kept;
  for (auto& c : controllers) {
    // Null entries and repeats are dropped; the first occurrence keeps its place.
    if (c && std::find(kept.begin(), kept.end(), c) == kept.end()) kept.push_back(c);
  }
  auto removed = tabs_;
  tabs_ = kept;
  for (auto& c : tabs_) {
    if (c->parentViewController() != self) {
      addChildViewController(c);
      c->didMoveToParentViewController(self);
    }
  }
  auto it = std::find(tabs_.begin(), tabs_.end(), old);
  // With tabs A,B and B selected, setting [C,B] keeps B at index 1 and show does nothing; setting
  // [C] drops the index to 0 and C replaces B.
  selectedIndex_ = it != tabs_.end() ? static_cast<size_t>(it - tabs_.begin()) : 0;
  show(old, selectedViewController());
  // Leaving children are detached only after the swap, so the outgoing controller's disappearance
  // runs while it is still a child.
  for (auto& c : removed) {
    if (std::find(tabs_.begin(), tabs_.end(), c) == tabs_.end()) c->removeFromParentViewController();
  }
}

void TabBarController::setSelectedIndex(size_t index) {
  if (index >= tabs_.size() || index == selectedIndex_) return;
  auto from = selectedViewController();
  selectedIndex_ = index;
  show(from, selectedViewController());
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& controller) {
  auto it = std::find(tabs_.begin(), tabs_.end(), controller);
  if (it != tabs_.end()) setSelectedIndex(static_cast<size_t>(it - tabs_.begin()));
}

}  // namespace kavrel::platform::ui
