#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/UI/Touch.h"

namespace kavrel::platform::ui {

class View;
class GestureRecognizer;

// UIGestureRecognizerState. Ended is also "recognized".
enum class GestureRecognizerState {
  Possible = 0,
  Began = 1,
  Changed = 2,
  Ended = 3,
  Cancelled = 4,
  Failed = 5
};

// UIGestureRecognizerDelegate; every method optional (the defaults allow everything and keep
// recognition exclusive). Held weakly.
class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }
  virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) {
    return true;
  }
  virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& recognizer,
                                                              GestureRecognizer& other) {
    return false;
  }
};

// UIGestureRecognizer: attached to one view (held weakly), fed touches by the window, and calls its
// actions when it recognizes (and for continuous gestures on every change). An action added with a
// target is skipped once the target is gone, as a weak target would be. Main thread only.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer& recognizer)>;
  using ActionId = uint64_t;

  virtual ~GestureRecognizer() = default;
  virtual const char* className() const { return "GestureRecognizer"; }

  // Returns an id for `removeTarget`.
  ActionId addTarget(std::weak_ptr<void> target, Action action);
  ActionId addAction(Action action);
  void removeTarget(ActionId id);
  size_t actionCount() const { return actions_.size(); }

  GestureRecognizerState state() const { return state_; }
  bool isEnabled() const { return enabled_; }
  // Disabling cancels a gesture in progress.
  void setEnabled(bool enabled);
  std::shared_ptr<View> view() const { return view_.lock(); }
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }
  // The location of the current (or last) touch in `view`'s coordinates (null: the window's).
  Point locationInView(const View* view) const;
  size_t numberOfTouches() const { return touches_.size(); }

  // Touch input, called by the window's event delivery.
  virtual void touchesBegan(const TouchSet& touches);
  virtual void touchesMoved(const TouchSet& touches);
  virtual void touchesEnded(const TouchSet& touches);
  virtual void touchesCancelled(const TouchSet& touches);
  // Back to Possible after a gesture ends, fails or is cancelled.
  virtual void reset();

 protected:
  GestureRecognizer() = default;
  // Moves to `state`; the actions run for Began, Changed, Ended and Cancelled.
  void setState(GestureRecognizerState state);

 private:
  friend class View;
  friend class Window;
  struct Entry {
    ActionId id;
    bool hasTarget;
    std::weak_ptr<void> target;
    Action action;
  };
  std::vector<Entry> actions_;
  ActionId nextId_ = 0;
  GestureRecognizerState state_ = GestureRecognizerState::Possible;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  std::weak_ptr<View> view_;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  TouchSet touches_;
  Point lastLocationInWindow_;
  // Set by the window while it delivers a touch: asked before the recognizer leaves Possible.
  std::function<bool(GestureRecognizer&)> shouldBeginGate_;
};

// UITapGestureRecognizer: recognizes when the required number of taps ends inside its view.
class TapGestureRecognizer : public GestureRecognizer {
 public:
  static std::shared_ptr<TapGestureRecognizer> create(Action action = {});
  const char* className() const override { return "TapGestureRecognizer"; }

  int numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
  int numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(int touches) { touchesRequired_ = touches < 1 ? 1 : touches; }

  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;

  TapGestureRecognizer() = default;

 private:
  int tapsRequired_ = 1;
  int touchesRequired_ = 1;
};

}  // namespace kavrel::platform::ui
