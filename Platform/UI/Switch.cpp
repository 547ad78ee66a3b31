#include "Platform/UI/Switch.h"

#include "Platform/UI/Touch.h"

namespace kavrel::platform::ui {

std::shared_ptr<Switch> Switch::create(Rect frame) {
  auto control = std::make_shared<Switch>();
  control->setFrame(frame);
  return control;
}

void Switch::setOn(bool on, bool) { on_ = on; }

void Switch::touchesEnded(const TouchSet& touches) {
  const bool flips = isTracking() && !touches.empty() && pointInside(touches.front()->locationInView(this));
  auto keep = sharedFromThis();
  // The value changes before the touch-up actions run, so every action sees the new state.
  if (flips) on_ = !on_;
  Control::touchesEnded(touches);
  if (flips) sendActionsForControlEvents(ControlEventValueChanged);
}

std::string Switch::debugDescription() const {
  return View::debugDescription() + (on_ ? " on" : " off") + (isEnabled() ? "" : " disabled");
}

}  // namespace kavrel::platform::ui
