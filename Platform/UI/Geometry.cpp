/*
 * Implements Rect operations with CoreGraphics meanings, EdgeInsets and AffineTransform. Rect
 * operations check for the null rectangle first and then work from min/max edges, so negative
 * sizes are handled. Intersections, unions and insets come back standardised. Transforms use row
 * vectors, so concat(o) applies this transform first and then o.
 */
#include "Platform/UI/Geometry.h"

#include <algorithm>
#include <cstdio>

namespace kavrel::platform::ui {

Rect Rect::null() {
  const double inf = std::numeric_limits<double>::infinity();
  // The null rectangle is marked by an infinite origin; isNull checks either coordinate.
  return Rect(inf, inf, 0, 0);
}

Rect Rect::standardized() const {
  // Returned as is so the infinite origin is left alone.
  if (isNull()) return *this;
  Rect r = *this;
  if (r.size.width < 0) {
    // Moves the origin to the far edge, e.g. (10, 0, -4, 5) becomes (6, 0, 4, 5).
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

double Rect::minX() const { return std::min(origin.x, origin.x + size.width); }
double Rect::minY() const { return std::min(origin.y, origin.y + size.height); }
double Rect::maxX() const { return std::max(origin.x, origin.x + size.width); }
double Rect::maxY() const { return std::max(origin.y, origin.y + size.height); }

Rect Rect::intersection(const Rect& other) const {
  if (isNull() || other.isNull()) return null();
  const double x0 = std::max(minX(), other.minX());
  const double y0 = std::max(minY(), other.minY());
  const double x1 = std::min(maxX(), other.maxX());
  const double y1 = std::min(maxY(), other.maxY());
  // Strict comparison, so edges that only touch give zero width, which is empty but not null:
  // (0,0,10,10) ∩ (10,0,5,5) = (10,0,0,5).
  if (x1 < x0 || y1 < y0) return null();
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

// False for rectangles that only touch, since their overlap is empty.
bool Rect::intersects(const Rect& other) const { return !intersection(other).isEmpty(); }

Rect Rect::unionWith(const Rect& other) const {
  if (isNull()) return other;
  if (other.isNull()) return *this;
  const double x0 = std::min(minX(), other.minX());
  const double y0 = std::min(minY(), other.minY());
  const double x1 = std::max(maxX(), other.maxX());
  const double y1 = std::max(maxY(), other.maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::contains(Point p) const {
  if (isEmpty()) return false;
  // Half-open, so (0,0,10,10) contains (0,0) but not (10,5). An empty rectangle contains no point.
  return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& other) const {
  if (isNull() || other.isNull()) return false;
  // Closed comparisons, so a rectangle equal to this one, or an empty one lying on its edge,
  // counts as contained.
  return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
}

Rect Rect::insetBy(double dx, double dy) const {
  if (isNull()) return *this;
  // Standardised first so dx shrinks both sides even for a negative width; a negative dx grows the
  // rectangle.
  Rect r = standardized();
  r.origin.x += dx;
  r.origin.y += dy;
  r.size.width -= 2 * dx;
  r.size.height -= 2 * dy;
  // Insetting too far gives null, e.g. width 10 with dx 6 leaves -2.
  if (r.size.width < 0 || r.size.height < 0) return null();
  return r;
}

Rect Rect::offsetBy(double dx, double dy) const {
  if (isNull()) return *this;
  Rect r = *this;
  r.origin.x += dx;
  r.origin.y += dy;
  return r;
}

std::string Rect::description() const {
  if (isNull()) return "(null)";
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%g %g; %g %g)", origin.x, origin.y, size.width, size.height);
  return buf;
}

Rect EdgeInsets::inset(const Rect& rect) const {
  if (rect.isNull()) return rect;
  Rect r = rect.standardized();
  r.origin.x += left;
  r.origin.y += top;
  r.size.width -= left + right;
  r.size.height -= top + bottom;
  // Unlike insetBy, insets larger than the rectangle leave a negative size here instead of null.
  return r;
}

AffineTransform AffineTransform::makeRotation(double radians) {
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  // With row vectors, +π/2 sends (1,0) to (0,1).
  return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& o) const {
  // The matrix product this × o. For example, translation (5,0) concat scale (2,2) maps (1,0) to
  // (12,0).
  return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
          c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
}

AffineTransform AffineTransform::inverted() const {
  const double det = a * d - b * c;
  // A singular or non-finite determinant returns the transform unchanged.
  if (det == 0 || !std::isfinite(det)) return *this;
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // The inverse's translation is minus the old translation run through the inverted linear part.
  return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

Rect AffineTransform::apply(const Rect& r) const {
  if (r.isNull()) return r;
  const Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                      apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
  // The box spans all four transformed corners; a unit square rotated by 45° gets a box about
  // 1.414 wide.
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const auto& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace kavrel::platform::ui
