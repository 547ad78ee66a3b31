/*
 * Converts a touch's window location into a view's coordinates; with no live window or no target,
 * returns it unchanged.
 */
#include "Platform/UI/Touch.h"

#include "Platform/UI/Window.h"

namespace kavrel::platform::ui {

Point Touch::locationInView(const View* target) const {
  auto w = window.lock();
  if (!w || target == nullptr) return locationInWindow;
  return target->convertPointFromView(locationInWindow, w.get());
}

}  // namespace kavrel::platform::ui
