/*
 * Test helpers that walk a view tree in pre-order, search it, judge whether a view can be seen and
 * send taps through the window's hit-testing. Tapping builds on visibility: tap asks
 * effectiveVisibility for the visible rectangle in window coordinates and aims at its centre.
 * Entry points that read geometry lay the window or root out first, so frames are current.
 */
#include "Platform/UI/TestSupport.h"

#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

namespace kavrel::platform::ui {

namespace {
void preOrder(const std::shared_ptr<View>& v,
              const std::function<bool(const std::shared_ptr<View>&)>& visit) {
  // Returning false skips only this view's subtree; its siblings are still visited.
  if (!visit(v)) return;
  // A copy, so a visitor that changes the subviews does not disturb the loop.
  const auto subviews = v->subviews();
  for (const auto& s : subviews) preOrder(s, visit);
}
}  // namespace

std::shared_ptr<View> findViewByAccessibilityIdentifier(const std::shared_ptr<View>& root,
                                                        const std::string& identifier) {
  if (!root || identifier.empty()) return nullptr;
  std::shared_ptr<View> found;
  preOrder(root, [&](const std::shared_ptr<View>& v) {
    // After a match every later visit returns at once, so the first match in pre-order wins and
    // the rest of the walk does no work.
    if (found) return false;
    if (v->accessibilityIdentifier() == identifier) {
      found = v;
      return false;
    }
    return true;
  });
  return found;
}

std::vector<std::shared_ptr<View>> findViews(const std::shared_ptr<View>& root,
                                             const std::function<bool(const View&)>& predicate) {
  std::vector<std::shared_ptr<View>> out;
  if (!root) return out;
  preOrder(root, [&](const std::shared_ptr<View>& v) {
    if (predicate(*v)) out.push_back(v);
    return true;
  });
  return out;
}

std::shared_ptr<View> tapAt(const std::shared_ptr<Window>& window, Point point, int tapCount) {
  if (!window || window->isHidden()) return nullptr;
  return window->sendTap(point, tapCount);
}

std::shared_ptr<View> tap(const std::shared_ptr<View>& view, int tapCount) {
  auto window = view ? view->window() : nullptr;
  // No window, or a hidden one, sends nothing and returns null.
  if (!window || window->isHidden()) return nullptr;
  window->layoutIfNeeded();
  const Visibility v = effectiveVisibility(view);
  Point point;
  if (!v.visibleRectInWindow.isEmpty()) {
    point = {v.visibleRectInWindow.midX(), v.visibleRectInWindow.midY()};
  } else {
    const Rect r = view->convertRectToView(view->bounds(), window.get());
    point = {r.midX(), r.midY()};
  }
  return window->sendTap(point, tapCount);
}

Visibility effectiveVisibility(const std::shared_ptr<View>& view) {
  Visibility out;
  if (!view) {
    out.reason = "no view";
    return out;
  }
  auto window = view->window();
  if (!window) {
    out.reason = "not in a window";
    return out;
  }
  window->layoutIfNeeded();
  if (window->isHidden()) {
    out.reason = "window hidden";
    return out;
  }
  // The walk starts at the view itself, so its own hidden flag and alpha count as well as every
  // ancestor's.
  for (View* v = view.get(); v != nullptr; v = v->superview().get()) {
    if (v->isHidden()) {
      out.reason = "hidden: " + v->debugDescription();
      return out;
    }
    if (v->alpha() <= 0.01) {
      out.reason = "transparent: " + v->debugDescription();
      return out;
    }
  }
  const Rect rect = view->convertRectToView(view->bounds(), window.get());
  if (rect.isEmpty()) {
    out.reason = "zero size";
    return out;
  }
  // Clipping starts from the window's bounds and narrows by each ancestor that clips; the loop
  // starts at the superview, so the view's own clipsToBounds is not consulted.
  Rect container = window->bounds();
  for (auto v = view->superview(); v; v = v->superview()) {
    if (v->clipsToBounds())
      container = container.intersection(v->convertRectToView(v->bounds(), window.get()));
  }
  const Rect visible = rect.intersection(container);
  if (visible.isEmpty()) {
    out.reason = "clipped away";
    return out;
  }
  out.visible = true;
  out.visibleRectInWindow = visible;
  // Visible area over full area: a 100×50 view with its lower half clipped gives 0.5.
  out.visibleFraction = (visible.width() * visible.height()) / (rect.width() * rect.height());
  return out;
}

std::string dumpViewTree(const std::shared_ptr<View>& root) {
  std::string out;
  // Held in a std::function so the lambda can call itself; each level of depth indents by two
  // spaces.
  std::function<void(const std::shared_ptr<View>&, int)> dump = [&](const std::shared_ptr<View>& v,
                                                                    int depth) {
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + v->debugDescription() + "\n";
    for (const auto& s : v->subviews()) dump(s, depth + 1);
  };
  if (root) {
    root->layoutIfNeeded();
    dump(root, 0);
  }
  return out;
}

}  // namespace kavrel::platform::ui
