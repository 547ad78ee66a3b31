#pragma once

#include <memory>
#include <string>

#include "Platform/UI/LayoutAnchor.h"

namespace kavrel::platform::ui {

class View;
class LayoutGuide;

// Something Auto Layout positions: a view or a layout guide. Anchors and constraints refer to items
// weakly. Main thread only.
class LayoutItem : public std::enable_shared_from_this<LayoutItem> {
 public:
  virtual ~LayoutItem() = default;

  // The view whose coordinate space the item is placed in: a view's superview, a guide's owning view.
  virtual std::shared_ptr<View> layoutParentView() const = 0;
  // The view that stands for the item in the hierarchy: the view itself, or the guide's owning view.
  virtual std::shared_ptr<View> layoutHostView() const = 0;
  virtual View* asView() { return nullptr; }
  virtual LayoutGuide* asLayoutGuide() { return nullptr; }
  virtual std::string layoutItemDescription() const = 0;

  LayoutXAxisAnchor leadingAnchor() { return {weak_from_this(), LayoutAttribute::Leading}; }
  LayoutXAxisAnchor trailingAnchor() { return {weak_from_this(), LayoutAttribute::Trailing}; }
  LayoutXAxisAnchor leftAnchor() { return {weak_from_this(), LayoutAttribute::Left}; }
  LayoutXAxisAnchor rightAnchor() { return {weak_from_this(), LayoutAttribute::Right}; }
  LayoutXAxisAnchor centerXAnchor() { return {weak_from_this(), LayoutAttribute::CenterX}; }
  LayoutYAxisAnchor topAnchor() { return {weak_from_this(), LayoutAttribute::Top}; }
  LayoutYAxisAnchor bottomAnchor() { return {weak_from_this(), LayoutAttribute::Bottom}; }
  LayoutYAxisAnchor centerYAnchor() { return {weak_from_this(), LayoutAttribute::CenterY}; }
  LayoutDimension widthAnchor() { return {weak_from_this(), LayoutAttribute::Width}; }
  LayoutDimension heightAnchor() { return {weak_from_this(), LayoutAttribute::Height}; }
};

}  // namespace kavrel::platform::ui
