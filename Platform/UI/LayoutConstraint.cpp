/*
 * Creates, validates, activates and describes constraints. constraintWithItem checks the
 * attributes and numbers and stores the items weakly. Activation finds the nearest common ancestor
 * of both items' host views, appends the constraint to that view's constraints_, remembers it
 * weakly as holder_ and marks it dirty; deactivation undoes that. The constant and priority
 * setters only mark the holder dirty, so their changes take effect on the next layout pass.
 */
#include "Platform/UI/LayoutConstraint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "Platform/UI/LayoutItem.h"
#include "Platform/UI/View.h"

namespace kavrel::platform::ui {

std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem(
    const std::shared_ptr<LayoutItem>& item1, LayoutAttribute attribute1, LayoutRelation relation,
    const std::shared_ptr<LayoutItem>& item2, LayoutAttribute attribute2, double multiplier,
    double constant) {
  if (!item1 || attribute1 == LayoutAttribute::NotAnAttribute) {
    throw LayoutException("A constraint needs a first item and attribute");
  }
  if (!std::isfinite(multiplier) || !std::isfinite(constant)) {
    throw LayoutException("A multiplier or constant must be a finite number");
  }
  // A second item counts only with a real attribute. Without one, only a size may stand alone.
  // With one, sizes pair only with sizes, and positions only with positions whose
  // isHorizontalAttribute agrees.
  const bool hasSecond = item2 != nullptr && attribute2 != LayoutAttribute::NotAnAttribute;
  if (!hasSecond) {
    if (!isSizeAttribute(attribute1)) {
      throw LayoutException(std::string("A constraint cannot be made between a ") +
                            attributeName(attribute1) + " and a constant; only sizes can be fixed alone");
    }
  } else if (isSizeAttribute(attribute1) != isSizeAttribute(attribute2) ||
             (!isSizeAttribute(attribute1) &&
              isHorizontalAttribute(attribute1) != isHorizontalAttribute(attribute2))) {
    throw LayoutException(std::string("Invalid pairing of layout attributes ") + attributeName(attribute1) +
                          " and " + attributeName(attribute2));
  }
  if (hasSecond && multiplier == 0) {
    throw LayoutException("A multiplier of 0 with a second item would lose the item");
  }
  auto c = std::make_shared<LayoutConstraint>();
  c->first_ = item1;
  c->firstAttribute_ = attribute1;
  c->relation_ = relation;
  if (hasSecond) {
    c->second_ = item2;
    c->secondAttribute_ = attribute2;
    c->multiplier_ = multiplier;
  } else {
    // The multiplier the caller passed is discarded here, and secondAttribute_ stays
    // NotAnAttribute, so hasSecondItem reports false.
    c->multiplier_ = 0;
  }
  c->constant_ = constant;
  return c;
}

// Writes reason only when it returns null. Gone items are reported before host problems. A
// constant constraint goes on its first item's host. Otherwise every view from a upward goes into
// a set, and b's chain is climbed to the first match: siblings give their parent, and if b is an
// ancestor of a, b itself.
std::shared_ptr<View> LayoutConstraint::commonAncestor(std::string* reason) const {
  auto first = first_.lock();
  auto second = second_.lock();
  if (!first || (hasSecondItem() && !second)) {
    *reason = "one of its items no longer exists";
    return nullptr;
  }
  auto a = first->layoutHostView();
  if (!a) {
    *reason = "its first item is a layout guide without an owning view";
    return nullptr;
  }
  if (!hasSecondItem()) return a;
  auto b = second->layoutHostView();
  if (!b) {
    *reason = "its second item is a layout guide without an owning view";
    return nullptr;
  }
  std::unordered_set<View*> chain;
  for (auto v = a; v; v = v->superview()) chain.insert(v.get());
  for (auto v = b; v; v = v->superview()) {
    if (chain.count(v.get())) return v;
  }
  *reason =
      "they have no common ancestor. Does the constraint or its anchors reference items in different view "
      "hierarchies? That's illegal.";
  return nullptr;
}

// Called only after commonAncestor succeeded and while inactive; the holder owns the constraint
// strongly through constraints_, while holder_ is weak.
void LayoutConstraint::install(const std::shared_ptr<View>& holder) {
  holder->constraints_.push_back(shared_from_this());
  holder_ = holder;
  active_ = true;
  holder->markDirty();
}

void LayoutConstraint::setActive(bool active) {
  // Repeated calls with the same value return here, so they neither throw nor add a second entry
  // to constraints_.
  if (active == active_) return;
  if (active) {
    std::string reason;
    auto holder = commonAncestor(&reason);
    if (!holder)
      throw LayoutException("Unable to activate constraint " + description() + " because " + reason);
    install(holder);
    return;
  }
  // keep holds this constraint alive while it is erased from the holder's list, which may hold the
  // last strong reference.
  auto keep = shared_from_this();
  if (auto holder = holder_.lock()) {
    auto& list = holder->constraints_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    holder->markDirty();
  }
  // If the holder is already gone, only the local state is reset.
  holder_.reset();
  active_ = false;
}

void LayoutConstraint::activateConstraints(
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  // In the first pass a holder is found for every entry, and the call throws before anything is
  // installed; the second pass installs. holders stays index-aligned with constraints, with null
  // for null or already active entries.
  std::vector<std::shared_ptr<View>> holders;
  for (const auto& c : constraints) {
    if (!c || c->active_) {
      holders.push_back(nullptr);
      continue;
    }
    std::string reason;
    auto holder = c->commonAncestor(&reason);
    if (!holder)
      throw LayoutException("Unable to activate constraint " + c->description() + " because " + reason);
    holders.push_back(holder);
  }
  for (size_t i = 0; i < constraints.size(); ++i) {
    // Checking active_ again makes a constraint listed twice install once; its second entry finds
    // it active.
    if (holders[i] && !constraints[i]->active_) constraints[i]->install(holders[i]);
  }
}

void LayoutConstraint::deactivateConstraints(
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) {
    if (c) c->setActive(false);
  }
}

void LayoutConstraint::requestLayout() const {
  if (auto holder = holder_.lock()) holder->markDirty();
}

void LayoutConstraint::setConstant(double constant) {
  // Non-finite values are ignored here, while constraintWithItem throws for them; an unchanged
  // value requests no layout.
  if (!std::isfinite(constant) || constant == constant_) return;
  constant_ = constant;
  requestLayout();
}

void LayoutConstraint::setPriority(LayoutPriority priority) {
  // Clamped before the comparison, so 0 and -5 both become 1, and a second such call does nothing.
  priority = std::clamp(priority, 1.0f, kLayoutPriorityRequired);
  if (priority == priority_) return;
  priority_ = priority;
  requestLayout();
}

// Compares addresses only; an item that is gone locks to null and never matches a non-null item.
bool LayoutConstraint::refersTo(const LayoutItem* item) const {
  if (item == nullptr) return false;
  return first_.lock().get() == item || second_.lock().get() == item;
}

std::string LayoutConstraint::description() const {
  auto name = [](const std::shared_ptr<LayoutItem>& item) {
    return item ? item->layoutItemDescription() : std::string("<gone>");
  };
  // The result takes the form `<Constraint id=x A.attr == 2 × B.attr +8 @750>`: the multiplier
  // only when not 1, the constant with its sign only when nonzero, and the priority only when
  // below required. A constant constraint reads `A.attr >= 44`.
  std::string out = "<Constraint";
  if (!identifier_.empty()) out += " id=" + identifier_;
  // Appended piece by piece: GCC 12 misreads `" " + std::string` as an overlapping copy (-Wrestrict) at -O3.
  out += ' ';
  out += name(first_.lock());
  out += '.';
  out += attributeName(firstAttribute_);
  out += relation_ == LayoutRelation::Equal             ? " == "
         : relation_ == LayoutRelation::LessThanOrEqual ? " <= "
                                                        : " >= ";
  char buf[64];
  if (hasSecondItem()) {
    if (multiplier_ != 1) {
      std::snprintf(buf, sizeof buf, "%g × ", multiplier_);
      out += buf;
    }
    out += name(second_.lock()) + "." + attributeName(secondAttribute_);
    if (constant_ != 0) {
      std::snprintf(buf, sizeof buf, " %+g", constant_);
      out += buf;
    }
  } else {
    std::snprintf(buf, sizeof buf, "%g", constant_);
    out += buf;
  }
  if (priority_ < kLayoutPriorityRequired) {
    std::snprintf(buf, sizeof buf, " @%g", static_cast<double>(priority_));
    out += buf;
  }
  return out + ">";
}

}  // namespace kavrel::platform::ui
