#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/UI/View.h"

namespace kavrel::platform::ui {

// UIControlEvents, a bit set.
enum ControlEvents : uint32_t {
  ControlEventTouchDown = 1 << 0,
  ControlEventTouchDownRepeat = 1 << 1,
  ControlEventTouchDragInside = 1 << 2,
  ControlEventTouchDragOutside = 1 << 3,
  ControlEventTouchDragEnter = 1 << 4,
  ControlEventTouchDragExit = 1 << 5,
  ControlEventTouchUpInside = 1 << 6,
  ControlEventTouchUpOutside = 1 << 7,
  ControlEventTouchCancel = 1 << 8,
  ControlEventValueChanged = 1 << 12,
  ControlEventPrimaryActionTriggered = 1 << 13,
  ControlEventAllTouchEvents = 0x0FFF,
  ControlEventAllEvents = 0xFFFFFFFF,
};

// UIControlState, a bit set (Normal is 0).
enum ControlState : uint32_t {
  ControlStateNormal = 0,
  ControlStateHighlighted = 1 << 0,
  ControlStateDisabled = 1 << 1,
  ControlStateSelected = 1 << 2,
};

// UIControl: target-actions per event, enabled / selected / highlighted state, and touch tracking
// that turns a touch into touch-down and touch-up-inside (or -outside, or cancel). A disabled control
// tracks nothing and sends nothing. While enabled it refuses its ancestors' single-tap recognizers, so a
// control under the touch wins over them. Actions added with a target are skipped once the target is
// gone (a weak target). Main thread only.
class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;
  using ActionId = uint64_t;

  static std::shared_ptr<Control> create(Rect frame = {});
  const char* className() const override { return "Control"; }

  ActionId addTarget(std::weak_ptr<void> target, Action action, uint32_t events);
  ActionId addAction(Action action, uint32_t events);
  void removeTarget(ActionId id);
  void removeAllTargets();
  // The events some action listens to.
  uint32_t allControlEvents() const;
  size_t actionCount() const { return actions_.size(); }
  // Runs the actions registered for any of `events`, in registration order.
  void sendActionsForControlEvents(uint32_t events);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  uint32_t state() const;
  bool isTracking() const { return tracking_; }

  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

  Control() = default;

 protected:
  // Called when the state bits change (titles and images follow it in buttons).
  virtual void stateDidChange() {}

 private:
  struct Entry {
    ActionId id;
    bool hasTarget;
    std::weak_ptr<void> target;
    Action action;
    uint32_t events;
  };
  std::vector<Entry> actions_;
  ActionId nextId_ = 0;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
};

}  // namespace kavrel::platform::ui
