#pragma once

#include <cmath>
#include <limits>
#include <string>

namespace kavrel::platform::ui {

// Plain geometry values (CoreGraphics). Values; usable on any thread.

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// A rectangle with the CoreGraphics notions: the null rectangle (the result of intersecting two disjoint
// rectangles, origin at infinity) is distinct from an empty one (zero width or height). Accessors work on
// the standardised form, so a negative width counts from the other edge.
struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
  Rect(Point o, Size s) : origin(o), size(s) {}

  static Rect null();
  static Rect zero() { return Rect(); }

  bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
  // True for the null rectangle and for a zero width or height.
  bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

  Rect standardized() const;
  double minX() const;
  double minY() const;
  double maxX() const;
  double maxY() const;
  double midX() const { return (minX() + maxX()) / 2; }
  double midY() const { return (minY() + maxY()) / 2; }
  double width() const { return std::fabs(size.width); }
  double height() const { return std::fabs(size.height); }

  // The overlap of two rectangles; the null rectangle when they don't meet (touching edges give an
  // empty, non-null rectangle) or when either is null.
  Rect intersection(const Rect& other) const;
  // True when the overlap has a positive area.
  bool intersects(const Rect& other) const;
  // The smallest rectangle holding both; a null operand is ignored.
  Rect unionWith(const Rect& other) const;
  // Half-open containment: the min edges are inside, the max edges are not.
  bool contains(Point p) const;
  bool contains(const Rect& other) const;
  Rect insetBy(double dx, double dy) const;
  Rect offsetBy(double dx, double dy) const;

  bool operator==(const Rect&) const = default;
  std::string description() const;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const EdgeInsets&) const = default;

  // `rect` shrunk by the insets (UIEdgeInsetsInsetRect).
  Rect inset(const Rect& rect) const;
};

// A 2-D affine transform [a b 0; c d 0; tx ty 1] applied to row vectors, as CGAffineTransform.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform makeTranslation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform makeRotation(double radians);

  bool isIdentity() const { return *this == AffineTransform{}; }
  // `this` followed by `other`.
  AffineTransform concat(const AffineTransform& other) const;
  AffineTransform scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
  AffineTransform translated(double x, double y) const { return makeTranslation(x, y).concat(*this); }
  AffineTransform rotated(double radians) const { return makeRotation(radians).concat(*this); }
  // The inverse; the transform itself when it cannot be inverted (as CoreGraphics).
  AffineTransform inverted() const;
  Point apply(Point p) const;
  // The bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const;

  bool operator==(const AffineTransform&) const = default;
};

}  // namespace kavrel::platform::ui
