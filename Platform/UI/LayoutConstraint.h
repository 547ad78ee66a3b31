#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/LayoutTypes.h"

namespace kavrel::platform::ui {

class LayoutItem;
class View;

// NSLayoutConstraint: `first.attribute (relation) multiplier × second.attribute + constant`, or
// `first.size (relation) constant` when there is no second item. Items are held weakly.
//
// Activating installs the constraint on the closest common ancestor of its items (that view holds it
// strongly, and a layout pass follows); items without a common ancestor make activation throw a
// `LayoutException`, as on a device. A constraint whose items are separated by `removeFromSuperview`
// is deactivated. Changing the constant, priority or activation asks the hierarchy for a layout pass.
// Priorities below 1000 make the constraint optional: the solver satisfies it as far as stronger
// constraints allow. Main thread only.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
 public:
  // Throws LayoutException for a missing first item or attributes that can't be related (an edge to a
  // constant, an x-axis to a y-axis attribute, a position to a size).
  static std::shared_ptr<LayoutConstraint> constraintWithItem(const std::shared_ptr<LayoutItem>& item1,
                                                              LayoutAttribute attribute1,
                                                              LayoutRelation relation,
                                                              const std::shared_ptr<LayoutItem>& item2,
                                                              LayoutAttribute attribute2, double multiplier,
                                                              double constant);

  // Activates every constraint, or none: a constraint that can't be activated makes the call throw
  // LayoutException before anything changed.
  static void activateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  static void deactivateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

  std::shared_ptr<LayoutItem> firstItem() const { return first_.lock(); }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  std::shared_ptr<LayoutItem> secondItem() const { return second_.lock(); }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }
  bool hasSecondItem() const { return secondAttribute_ != LayoutAttribute::NotAnAttribute; }
  LayoutRelation relation() const { return relation_; }
  double multiplier() const { return multiplier_; }

  double constant() const { return constant_; }
  void setConstant(double constant);
  LayoutPriority priority() const { return priority_; }
  // Clamped to 1…1000.
  void setPriority(LayoutPriority priority);
  bool isRequired() const { return priority_ >= kLayoutPriorityRequired; }

  bool isActive() const { return active_; }
  // Throws LayoutException when activation is impossible (see the class comment).
  void setActive(bool active);

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  // The view holding the active constraint; null while inactive.
  std::shared_ptr<View> installedView() const { return holder_.lock(); }
  // Whether `item` is one of the constraint's items.
  bool refersTo(const LayoutItem* item) const;
  std::string description() const;

  LayoutConstraint() = default;

 private:
  friend class View;
  // The view to install on, or null with a reason.
  std::shared_ptr<View> commonAncestor(std::string* reason) const;
  void install(const std::shared_ptr<View>& holder);
  void requestLayout() const;

  std::weak_ptr<LayoutItem> first_;
  std::weak_ptr<LayoutItem> second_;
  LayoutAttribute firstAttribute_ = LayoutAttribute::NotAnAttribute;
  LayoutAttribute secondAttribute_ = LayoutAttribute::NotAnAttribute;
  LayoutRelation relation_ = LayoutRelation::Equal;
  double multiplier_ = 1;
  double constant_ = 0;
  LayoutPriority priority_ = kLayoutPriorityRequired;
  bool active_ = false;
  std::string identifier_;
  std::weak_ptr<View> holder_;
};

}  // namespace kavrel::platform::ui
