/*
 * Declares the anchor types that build LayoutConstraint objects. The base holds a weak item and an
 * attribute, and every public method passes its relation, other anchor, multiplier and constant to
 * its protected make. LayoutPositionAnchor is templated on its own subclass, so an x-axis anchor
 * accepts only another x-axis anchor and a y-axis anchor only a y-axis one, and a mixed pair fails
 * to compile. LayoutDimension adds forms that take only a constant and forms with a multiplier.
 */
#pragma once

#include <memory>

#include "Platform/UI/LayoutTypes.h"

namespace kavrel::platform::ui {

class LayoutItem;
class LayoutConstraint;

// NSLayoutAnchor: an attribute of an item, from which constraints are made. The typed subclasses keep
// x-axis, y-axis and size attributes from being related to each other. Anchors hold their item weakly.
// The constraints they make are inactive; activate them (LayoutConstraint::activateConstraints).
// Main thread only.
class LayoutAnchor {
 public:
  // The item is held weakly, so an anchor can outlive it; item() then returns null and every
  // constraint-making call throws.
  LayoutAnchor(std::weak_ptr<LayoutItem> item, LayoutAttribute attribute)
      : item_(std::move(item)), attribute_(attribute) {}

  std::shared_ptr<LayoutItem> item() const { return item_.lock(); }
  LayoutAttribute attribute() const { return attribute_; }

 protected:
  // other is null only for constant constraints, which pass multiplier 0 and the fixed size as
  // constant.
  std::shared_ptr<LayoutConstraint> make(LayoutRelation relation, const LayoutAnchor* other,
                                         double multiplier, double constant) const;

  std::weak_ptr<LayoutItem> item_;
  LayoutAttribute attribute_;
};

// Edges and centres. `constant` is added to the other anchor: `a.constraintEqualToAnchor(b, 8)` means
// a = b + 8.
template <class Self>
class LayoutPositionAnchor : public LayoutAnchor {
 public:
  using LayoutAnchor::LayoutAnchor;
  // Position anchors always pass multiplier 1, so the constraint is a plain offset: constant -4
  // gives a = b − 4.
  std::shared_ptr<LayoutConstraint> constraintEqualToAnchor(const Self& anchor, double constant = 0) const {
    return make(LayoutRelation::Equal, &anchor, 1, constant);
  }
  std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToAnchor(const Self& anchor,
                                                                         double constant = 0) const {
    return make(LayoutRelation::GreaterThanOrEqual, &anchor, 1, constant);
  }
  std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualToAnchor(const Self& anchor,
                                                                      double constant = 0) const {
    return make(LayoutRelation::LessThanOrEqual, &anchor, 1, constant);
  }
  // The system spacing (8 points) times `multiplier` after `anchor`.
  std::shared_ptr<LayoutConstraint> constraintEqualToSystemSpacingAfterAnchor(const Self& anchor,
                                                                              double multiplier = 1) const {
    // With multiplier 2 the constant becomes 16, so a = b + 16.
    return make(LayoutRelation::Equal, &anchor, 1, 8 * multiplier);
  }
};

// Passes itself as Self, so its methods accept only another LayoutXAxisAnchor.
class LayoutXAxisAnchor : public LayoutPositionAnchor<LayoutXAxisAnchor> {
 public:
  using LayoutPositionAnchor::LayoutPositionAnchor;
};

// Same pattern: only another LayoutYAxisAnchor is accepted.
class LayoutYAxisAnchor : public LayoutPositionAnchor<LayoutYAxisAnchor> {
 public:
  using LayoutPositionAnchor::LayoutPositionAnchor;
};

// Widths and heights. Two-argument forms add a constant; three-argument forms scale the other dimension
// first: `a.constraintEqualToAnchor(b, 0.5, 10)` means a = 0.5 × b + 10.
class LayoutDimension : public LayoutAnchor {
 public:
  using LayoutAnchor::LayoutAnchor;

  // Passes no other anchor and multiplier 0, giving `first.size (relation) constant`; for example,
  // 44 fixes the size at 44.
  std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const {
    return make(LayoutRelation::Equal, nullptr, 0, constant);
  }
  std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToConstant(double constant) const {
    return make(LayoutRelation::GreaterThanOrEqual, nullptr, 0, constant);
  }
  std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualToConstant(double constant) const {
    return make(LayoutRelation::LessThanOrEqual, nullptr, 0, constant);
  }
  std::shared_ptr<LayoutConstraint> constraintEqualToAnchor(const LayoutDimension& anchor,
                                                            double constant = 0) const {
    return make(LayoutRelation::Equal, &anchor, 1, constant);
  }
  // The two-argument overloads keep multiplier 1; these pass it through, and constraintWithItem
  // throws for 0 because there is a second item.
  std::shared_ptr<LayoutConstraint> constraintEqualToAnchor(const LayoutDimension& anchor, double multiplier,
                                                            double constant) const {
    return make(LayoutRelation::Equal, &anchor, multiplier, constant);
  }
  std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToAnchor(const LayoutDimension& anchor,
                                                                         double constant = 0) const {
    return make(LayoutRelation::GreaterThanOrEqual, &anchor, 1, constant);
  }
  std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToAnchor(const LayoutDimension& anchor,
                                                                         double multiplier,
                                                                         double constant) const {
    return make(LayoutRelation::GreaterThanOrEqual, &anchor, multiplier, constant);
  }
  std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualToAnchor(const LayoutDimension& anchor,
                                                                      double constant = 0) const {
    return make(LayoutRelation::LessThanOrEqual, &anchor, 1, constant);
  }
  std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualToAnchor(const LayoutDimension& anchor,
                                                                      double multiplier,
                                                                      double constant) const {
    return make(LayoutRelation::LessThanOrEqual, &anchor, multiplier, constant);
  }
};

}  // namespace kavrel::platform::ui
