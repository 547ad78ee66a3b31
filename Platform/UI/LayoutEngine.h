#pragma once

#include <memory>
#include <vector>

#include "Platform/UI/Geometry.h"
#include "Platform/UI/LayoutTypes.h"

namespace kavrel::platform::ui {

class View;
class LayoutItem;
class LayoutConstraint;

// One axis of the autoresizing rule as a linear function of the superview's new size:
// origin = originSlope × size + originIntercept, and the same for the view's size. The size change is
// shared among the flexible parts (left margin, size, right margin) in proportion to their current
// lengths (equally when they are all zero), as the system's springs and struts do.
struct AxisResize {
  double originSlope = 0;
  double originIntercept = 0;
  double sizeSlope = 0;
  double sizeIntercept = 0;
};
AxisResize autoresizeAxis(double origin, double size, double oldSuperSize, bool flexibleLeading,
                          bool flexibleSize, bool flexibleTrailing);

// Σ coefficient × attribute(item) + constant (relation) 0, with positions measured in the bounds
// coordinates of `coordinateSpace` (which must be an ancestor of, or one of, the items' views).
struct EngineTerm {
  LayoutItem* item = nullptr;
  LayoutAttribute attribute = LayoutAttribute::NotAnAttribute;
  double coefficient = 1;
};
struct EngineConstraint {
  std::vector<EngineTerm> terms;
  double constant = 0;
  LayoutRelation relation = LayoutRelation::Equal;
  LayoutPriority priority = kLayoutPriorityRequired;
  View* coordinateSpace = nullptr;
  const LayoutConstraint* source = nullptr;  // for messages; null for derived constraints
};

// The layout pass. It builds one constraint system for a whole hierarchy: four variables per view and
// guide (left, top, width, height) in the root's unscrolled coordinates, so constraints between any two
// items of the tree are linear; frame-based views enter through their autoresizing rule, constrained
// views through their constraints and intrinsic content sizes (hugging and compression resistance at
// their priorities), stack views through the arrangement they derive, and the system guides through
// their view's geometry. Required constraints that can't hold are broken (left out, with a log line),
// as on a device; a failure of the solver itself is logged too and ends the pass with the frames as they
// are. The solution becomes the views' frames; then views that changed size or asked for it
// lay out their subviews by hand (`layoutSubviews`). A pass repeats (a few times at most) while the
// answer changes what it was computed from: safe-area insets, multi-line text heights, or constraints
// changed in `layoutSubviews`. Main thread only.
class LayoutEngine {
 public:
  static void layoutHierarchy(View& root);
  // The size of `view` its subtree's constraints call for, with `target` wished at the given priorities
  // (its current size if the solver fails).
  static Size fittingSize(View& view, Size target, LayoutPriority horizontalPriority,
                          LayoutPriority verticalPriority);
  // The solver strength of a priority: required at 1000, else a weight doubling every 50 points, so a
  // priority 750 wish outweighs a thousand at 250.
  static double strengthForPriority(LayoutPriority priority);

 private:
  class System;
  // The kept system of `root` (a fresh one while that system is busy in an outer pass).
  static std::shared_ptr<System> systemFor(View& root);
};

// Windows whose hierarchy needs a pass are laid out at the end of the main queue's current turn.
class LayoutScheduler {
 public:
  static void scheduleIfWindow(View& root);
  static void runPendingPasses();
};

}  // namespace kavrel::platform::ui
