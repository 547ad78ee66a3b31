#pragma once

#include <memory>
#include <string>

#include "Platform/UI/Geometry.h"
#include "Platform/UI/LayoutItem.h"

namespace kavrel::platform::ui {

// UILayoutGuide: a rectangle that takes part in Auto Layout without being a view. Custom guides are
// placed by constraints only; the system guides (a view's safe area and layout margins, a scroll view's
// content and frame) are tied to their view by the layout engine. `layoutFrame()` is in the owning
// view's coordinates and is updated by each layout pass. Held strongly by its owning view, which it
// holds weakly. Main thread only.
class LayoutGuide : public LayoutItem {
 public:
  enum class Kind { Custom, SafeArea, LayoutMargins, ScrollContent, ScrollFrame };

  static std::shared_ptr<LayoutGuide> create();

  std::shared_ptr<View> owningView() const { return owner_.lock(); }
  Rect layoutFrame() const { return layoutFrame_; }
  Kind kind() const { return kind_; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  std::shared_ptr<View> layoutParentView() const override { return owningView(); }
  std::shared_ptr<View> layoutHostView() const override { return owningView(); }
  LayoutGuide* asLayoutGuide() override { return this; }
  std::string layoutItemDescription() const override;

  explicit LayoutGuide(Kind kind = Kind::Custom) : kind_(kind) {}

 private:
  friend class View;
  friend class LayoutEngine;
  std::weak_ptr<View> owner_;
  Kind kind_;
  Rect layoutFrame_;
  std::string identifier_;
};

}  // namespace kavrel::platform::ui
