#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kavrel::platform::ui {

// NSLayoutAttribute, with the system's values.
enum class LayoutAttribute {
  NotAnAttribute = 0,
  Left = 1,
  Right = 2,
  Top = 3,
  Bottom = 4,
  Leading = 5,
  Trailing = 6,
  Width = 7,
  Height = 8,
  CenterX = 9,
  CenterY = 10,
  LastBaseline = 11,
  FirstBaseline = 12,
};

// NSLayoutRelation.
enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

enum class LayoutAxis { Horizontal = 0, Vertical = 1 };

// UILayoutPriority: 1…1000; 1000 is required.
using LayoutPriority = float;
inline constexpr LayoutPriority kLayoutPriorityRequired = 1000;
inline constexpr LayoutPriority kLayoutPriorityDefaultHigh = 750;
inline constexpr LayoutPriority kLayoutPriorityDragThatCanResizeScene = 510;
inline constexpr LayoutPriority kLayoutPriorityDefaultLow = 250;
inline constexpr LayoutPriority kLayoutPriorityFittingSizeLevel = 50;

// UIViewNoIntrinsicMetric: an axis without an intrinsic size.
inline constexpr double kViewNoIntrinsicMetric = -1;

// UIViewAutoresizing, a bit set.
enum AutoresizingMask : uint32_t {
  AutoresizingNone = 0,
  AutoresizingFlexibleLeftMargin = 1 << 0,
  AutoresizingFlexibleWidth = 1 << 1,
  AutoresizingFlexibleRightMargin = 1 << 2,
  AutoresizingFlexibleTopMargin = 1 << 3,
  AutoresizingFlexibleHeight = 1 << 4,
  AutoresizingFlexibleBottomMargin = 1 << 5,
};

// Programming errors in the use of Auto Layout that the system reports by raising: activating a
// constraint between items with no common ancestor, or pairing attributes that cannot be related.
class LayoutException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

bool isHorizontalAttribute(LayoutAttribute attribute);
bool isSizeAttribute(LayoutAttribute attribute);
const char* attributeName(LayoutAttribute attribute);

}  // namespace kavrel::platform::ui
