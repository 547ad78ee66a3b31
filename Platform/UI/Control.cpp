/*
 * Implements a control's target-action list, its state bits and its touch tracking. Touch
 * callbacks set tracking_, touchInside_ and the highlight, then turn each step into event bits for
 * sendActionsForControlEvents. That method runs the matching entries from a copy of actions_.
 * State setters call stateDidChange only on a real change. gestureRecognizerShouldBegin decides
 * whether other recognizers may take a touch from an enabled control.
 */
#include "Platform/UI/Control.h"

#include <algorithm>

#include "Platform/UI/GestureRecognizer.h"

namespace kavrel::platform::ui {

std::shared_ptr<Control> Control::create(Rect frame) {
  auto control = std::make_shared<Control>();
  control->setFrame(frame);
  return control;
}

// addTarget and addAction share one counter, so ids start at 1 and each registration gets a new
// one. removeTarget with an unknown id removes nothing.
Control::ActionId Control::addTarget(std::weak_ptr<void> target, Action action, uint32_t events) {
  actions_.push_back({++nextId_, true, std::move(target), std::move(action), events});
  return nextId_;
}

Control::ActionId Control::addAction(Action action, uint32_t events) {
  actions_.push_back({++nextId_, false, {}, std::move(action), events});
  return nextId_;
}

void Control::removeTarget(ActionId id) {
  actions_.erase(
      std::remove_if(actions_.begin(), actions_.end(), [id](const Entry& e) { return e.id == id; }),
      actions_.end());
}

void Control::removeAllTargets() { actions_.clear(); }

uint32_t Control::allControlEvents() const {
  uint32_t all = 0;
  for (const auto& e : actions_) all |= e.events;
  return all;
}

void Control::sendActionsForControlEvents(uint32_t events) {
  // Holds a strong reference so the control outlives an action that drops its last owner while the
  // loop runs.
  auto keep = sharedFromThis();
  const auto actions = actions_;  // an action may add or remove actions
  for (const auto& e : actions) {
    if ((e.events & events) == 0) continue;
    // Entries made with addTarget are skipped once their weak target has expired but stay in the
    // list. Entries made with addAction always run.
    if (e.hasTarget && e.target.expired()) continue;
    if (e.action) e.action(*this);
  }
}

void Control::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // Tracking and highlight are cleared directly rather than through setHighlighted, so
  // stateDidChange is called once for the whole change.
  if (!enabled) {
    tracking_ = false;
    highlighted_ = false;
  }
  stateDidChange();
}

void Control::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  stateDidChange();
}

uint32_t Control::state() const {
  uint32_t s = ControlStateNormal;
  if (highlighted_) s |= ControlStateHighlighted;
  if (!enabled_) s |= ControlStateDisabled;
  if (selected_) s |= ControlStateSelected;
  return s;
}

void Control::touchesBegan(const TouchSet& touches) {
  if (!enabled_ || touches.empty()) return;
  tracking_ = true;
  touchInside_ = true;
  setHighlighted(true);
  // A tapCount above 1 adds TouchDownRepeat to the same send, so an action registered for both
  // events runs once.
  sendActionsForControlEvents(touches.front()->tapCount > 1
                                  ? (ControlEventTouchDown | ControlEventTouchDownRepeat)
                                  : ControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet& touches) {
  if (!tracking_ || touches.empty()) return;
  const bool inside = pointInside(touches.front()->locationInView(this));
  // DragEnter and DragExit fire only when the touch crosses the bounds since the previous sample.
  // DragInside and DragOutside fire on every move.
  if (inside != touchInside_)
    sendActionsForControlEvents(inside ? ControlEventTouchDragEnter : ControlEventTouchDragExit);
  touchInside_ = inside;
  setHighlighted(inside);
  sendActionsForControlEvents(inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside);
}

void Control::touchesEnded(const TouchSet& touches) {
  if (!tracking_ || touches.empty()) return;
  // Kept alive across setHighlighted and the actions, either of which could release the control.
  auto keep = sharedFromThis();
  tracking_ = false;
  setHighlighted(false);
  // Where the finger lifts decides the outcome. PrimaryActionTriggered goes out in the same call
  // as TouchUpInside.
  if (pointInside(touches.front()->locationInView(this))) {
    sendActionsForControlEvents(ControlEventTouchUpInside | ControlEventPrimaryActionTriggered);
  } else {
    sendActionsForControlEvents(ControlEventTouchUpOutside);
  }
}

void Control::touchesCancelled(const TouchSet&) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(ControlEventTouchCancel);
}

bool Control::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  // The system keeps an ancestor's single tap from stealing a tap meant for an enabled control.
  if (!enabled_ || recognizer.view().get() == this) return true;
  auto* tap = dynamic_cast<TapGestureRecognizer*>(&recognizer);
  // Only a one-tap, one-touch TapGestureRecognizer is refused; double taps and other recognizer
  // types may begin.
  return !(tap != nullptr && tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1);
}

}  // namespace kavrel::platform::ui
