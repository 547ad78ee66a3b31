#pragma once

#include <memory>
#include <vector>

#include "Platform/UI/Geometry.h"

namespace kavrel::platform::ui {

class View;
class Window;

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

// One finger on the screen (UITouch). The window delivers it to the hit-tested view and to the gesture
// recognizers on that view and its ancestors. Holds its view and window weakly. Main thread only.
struct Touch {
  Point locationInWindow;
  TouchPhase phase = TouchPhase::Began;
  int tapCount = 1;
  std::weak_ptr<View> view;
  std::weak_ptr<Window> window;

  // The location in `view`'s coordinates (null: the window's).
  Point locationInView(const View* view) const;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

}  // namespace kavrel::platform::ui
