/*
 * Sorts layout attributes by axis and by size, and gives each one a name for debug text.
 */
#include "Platform/UI/LayoutTypes.h"

namespace kavrel::platform::ui {

// Returns false for NotAnAttribute and the baselines as well as for the vertical attributes, so
// false does not prove that an attribute is vertical.
bool isHorizontalAttribute(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Right:
    case LayoutAttribute::Leading:
    case LayoutAttribute::Trailing:
    case LayoutAttribute::CenterX:
    case LayoutAttribute::Width:
      return true;
    default:
      return false;
  }
}

// Only Width and Height count as sizes; the centers and edges are positions.
bool isSizeAttribute(LayoutAttribute a) {
  return a == LayoutAttribute::Width || a == LayoutAttribute::Height;
}

const char* attributeName(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::NotAnAttribute:
      return "notAnAttribute";
    case LayoutAttribute::Left:
      return "left";
    case LayoutAttribute::Right:
      return "right";
    case LayoutAttribute::Top:
      return "top";
    case LayoutAttribute::Bottom:
      return "bottom";
    case LayoutAttribute::Leading:
      return "leading";
    case LayoutAttribute::Trailing:
      return "trailing";
    case LayoutAttribute::Width:
      return "width";
    case LayoutAttribute::Height:
      return "height";
    case LayoutAttribute::CenterX:
      return "centerX";
    case LayoutAttribute::CenterY:
      return "centerY";
    case LayoutAttribute::LastBaseline:
      return "lastBaseline";
    case LayoutAttribute::FirstBaseline:
      return "firstBaseline";
  }
  // Reached only for a value outside the named enumerators, such as one cast from an integer,
  // since the switch covers each of them.
  return "?";
}

}  // namespace kavrel::platform::ui
