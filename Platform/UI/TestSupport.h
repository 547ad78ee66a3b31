#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Geometry.h"

namespace kavrel::platform::ui {

class View;
class Window;

// Helpers for tests of anything that builds views: finding views, tapping them the way a finger would,
// asking whether they can be seen, and printing a tree. Main thread only.

// The first view in `root`'s tree (pre-order: the root, then each subview's whole subtree in order)
// whose accessibility identifier is `identifier`; null for an empty identifier or no match.
std::shared_ptr<View> findViewByAccessibilityIdentifier(const std::shared_ptr<View>& root,
                                                        const std::string& identifier);
template <class T>
std::shared_ptr<T> findViewByAccessibilityIdentifier(const std::shared_ptr<View>& root,
                                                     const std::string& identifier) {
  return std::dynamic_pointer_cast<T>(findViewByAccessibilityIdentifier(root, identifier));
}
// Every view in pre-order for which `predicate` holds.
std::vector<std::shared_ptr<View>> findViews(const std::shared_ptr<View>& root,
                                             const std::function<bool(const View&)>& predicate);

// Taps at `point` (window coordinates) through hit-testing, after a layout pass. Returns the view the
// touch landed on, or null (window hidden, or nothing took the touch).
std::shared_ptr<View> tapAt(const std::shared_ptr<Window>& window, Point point, int tapCount = 1);
// Taps the centre of the visible part of `view` (or its centre when none of it is visible), so a view
// covered by another gives the tap to the cover, as a finger would. Returns the view hit, or null when
// `view` is not in a visible window.
std::shared_ptr<View> tap(const std::shared_ptr<View>& view, int tapCount = 1);

// Whether a person could see the view, after a layout pass: in a visible window; it and every ancestor not
// hidden and with alpha above 0.01; a non-empty size; and some of it left after clipping by ancestors that
// clip and by the window. Views of other windows and siblings drawn on top are not considered.
struct Visibility {
  bool visible = false;
  Rect visibleRectInWindow = Rect::null();
  double visibleFraction = 0;
  std::string reason;  // why not, when not visible
};
Visibility effectiveVisibility(const std::shared_ptr<View>& view);
inline bool isEffectivelyVisible(const std::shared_ptr<View>& view) {
  return effectiveVisibility(view).visible;
}

// One line per view, indented by depth: class, identifier, frame and notable state (after a layout pass).
std::string dumpViewTree(const std::shared_ptr<View>& root);

}  // namespace kavrel::platform::ui
