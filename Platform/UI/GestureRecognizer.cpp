/*
 * Implements the base recognizer's state machine and the tap recognizer. The window feeds touches
 * to the touches* methods. The base records the touch set and the last window location, and
 * subclasses decide the outcome by calling setState. setState is the only place actions run and
 * where shouldBeginGate_ can veto leaving Possible. reset returns the recognizer to Possible, and
 * setEnabled(false) cancels and then resets.
 */
#include "Platform/UI/GestureRecognizer.h"

#include <algorithm>

#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

namespace kavrel::platform::ui {

// One counter serves both add methods, so ids start at 1 and are never reused.
GestureRecognizer::ActionId GestureRecognizer::addTarget(std::weak_ptr<void> target, Action action) {
  actions_.push_back({++nextId_, true, std::move(target), std::move(action)});
  return nextId_;
}

GestureRecognizer::ActionId GestureRecognizer::addAction(Action action) {
  actions_.push_back({++nextId_, false, {}, std::move(action)});
  return nextId_;
}

void GestureRecognizer::removeTarget(ActionId id) {
  actions_.erase(
      std::remove_if(actions_.begin(), actions_.end(), [id](const Entry& e) { return e.id == id; }),
      actions_.end());
}

void GestureRecognizer::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // Only an in-progress gesture is cancelled, which runs the actions. reset then puts any state
  // back to Possible.
  if (!enabled && (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed)) {
    setState(GestureRecognizerState::Cancelled);
  }
  if (!enabled) reset();
}

Point GestureRecognizer::locationInView(const View* target) const {
  // touches_ is set only in touchesBegan and cleared by reset, so after reset the last window
  // location is used instead.
  if (!touches_.empty()) return touches_.front()->locationInView(target);
  auto v = view();
  auto w = v ? v->window() : nullptr;
  // Without a window, or with a null target, the point stays in window coordinates.
  if (!w || target == nullptr) return lastLocationInWindow_;
  return target->convertPointFromView(lastLocationInWindow_, w.get());
}

void GestureRecognizer::touchesBegan(const TouchSet& touches) {
  // Only began replaces the touch set; moved and ended update just the location.
  touches_ = touches;
  if (!touches.empty()) lastLocationInWindow_ = touches.front()->locationInWindow;
}

void GestureRecognizer::touchesMoved(const TouchSet& touches) {
  if (!touches.empty()) lastLocationInWindow_ = touches.front()->locationInWindow;
}

void GestureRecognizer::touchesEnded(const TouchSet& touches) {
  if (!touches.empty()) lastLocationInWindow_ = touches.front()->locationInWindow;
}

void GestureRecognizer::touchesCancelled(const TouchSet&) {
  // An in-progress gesture becomes Cancelled and runs its actions; Possible becomes Failed and
  // runs none. Ended and Failed are left as they are.
  if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed) {
    setState(GestureRecognizerState::Cancelled);
  } else if (state_ == GestureRecognizerState::Possible) {
    setState(GestureRecognizerState::Failed);
  }
}

void GestureRecognizer::reset() {
  state_ = GestureRecognizerState::Possible;
  touches_.clear();
}

void GestureRecognizer::setState(GestureRecognizerState state) {
  // Ended counts as beginning because a discrete gesture such as a tap goes straight from Possible
  // to Ended.
  const bool begins = state == GestureRecognizerState::Began || state == GestureRecognizerState::Ended;
  // The gate is asked only when leaving Possible, and only if one is set. A veto sets Failed
  // without running any action.
  if (state_ == GestureRecognizerState::Possible && begins && shouldBeginGate_ && !shouldBeginGate_(*this)) {
    state_ = GestureRecognizerState::Failed;
    return;
  }
  state_ = state;
  // Possible and Failed run no actions.
  if (state != GestureRecognizerState::Began && state != GestureRecognizerState::Changed &&
      state != GestureRecognizerState::Ended && state != GestureRecognizerState::Cancelled) {
    return;
  }
  // A strong reference and a copied list, so actions may release the recognizer or edit actions_
  // mid-loop.
  auto keep = shared_from_this();
  const auto actions = actions_;  // an action may add or remove actions
  for (const auto& entry : actions) {
    if (entry.hasTarget && entry.target.expired()) continue;
    if (entry.action) entry.action(*this);
  }
}

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::create(Action action) {
  auto recognizer = std::make_shared<TapGestureRecognizer>();
  // An empty action is not registered, so actionCount stays 0.
  if (action) recognizer->addAction(std::move(action));
  return recognizer;
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches) {
  GestureRecognizer::touchesBegan(touches);
  // More fingers than required fail at once. Fewer are allowed until touchesEnded checks the exact
  // count.
  if (static_cast<int>(touches.size()) > touchesRequired_) setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches) {
  GestureRecognizer::touchesMoved(touches);
  // A finger that wanders off the view is no longer a tap.
  auto v = view();
  if (!v || touches.empty()) return;
  if (!v->pointInside(touches.front()->locationInView(v.get()))) setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches) {
  GestureRecognizer::touchesEnded(touches);
  // Only a recognizer still in Possible decides here; after failing, later ends are ignored.
  if (state() != GestureRecognizerState::Possible || touches.empty()) return;
  auto v = view();
  if (!v || !v->pointInside(touches.front()->locationInView(v.get()))) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  // Needs the exact touch count and a tapCount of at least the required taps. With two taps
  // required, a first lift at tapCount 1 leaves the state Possible.
  if (static_cast<int>(touches.size()) == touchesRequired_ && touches.front()->tapCount >= tapsRequired_) {
    setState(GestureRecognizerState::Ended);
  }
}

}  // namespace kavrel::platform::ui
