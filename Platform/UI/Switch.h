#pragma once

#include <memory>

#include "Platform/UI/Control.h"

namespace kavrel::platform::ui {

// UISwitch: an on/off control of the system's fixed size (51 × 31). A completed tap (touch-up inside)
// flips it and sends value-changed; `setOn` changes the value without sending anything, as the system's
// setter does. A disabled switch ignores touches (Control). Main thread only.
class Switch : public Control {
 public:
  static std::shared_ptr<Switch> create(Rect frame = {});
  const char* className() const override { return "Switch"; }

  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  Color onTintColor() const { return onTintColor_; }
  void setOnTintColor(const Color& color) { onTintColor_ = color; }

  void touchesEnded(const TouchSet& touches) override;
  Size intrinsicContentSize() const override { return {51, 31}; }
  Size sizeThatFits(Size) const override { return {51, 31}; }
  std::string debugDescription() const override;

  Switch() = default;

 private:
  bool on_ = false;
  Color onTintColor_ = Color::fromRGB(0x34C759);
};

}  // namespace kavrel::platform::ui
