/*
 * Turns an anchor pair into a constraint: each weak item is locked, and an anchor whose item is
 * gone throws LayoutException. A null other anchor gives a constant constraint with NotAnAttribute
 * as the second attribute. Every other check is left to LayoutConstraint::constraintWithItem.
 */
#include "Platform/UI/LayoutAnchor.h"

#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutItem.h"

namespace kavrel::platform::ui {

std::shared_ptr<LayoutConstraint> LayoutAnchor::make(LayoutRelation relation, const LayoutAnchor* other,
                                                     double multiplier, double constant) const {
  auto first = item_.lock();
  if (!first) throw LayoutException("A constraint cannot be made from an anchor whose item is gone");
  if (other == nullptr) {
    return LayoutConstraint::constraintWithItem(first, attribute_, relation, nullptr,
                                                LayoutAttribute::NotAnAttribute, multiplier, constant);
  }
  auto second = other->item_.lock();
  if (!second) throw LayoutException("A constraint cannot be made to an anchor whose item is gone");
  return LayoutConstraint::constraintWithItem(first, attribute_, relation, second, other->attribute_,
                                              multiplier, constant);
}

}  // namespace kavrel::platform::ui
