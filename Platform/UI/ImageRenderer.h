#pragma once

#include <memory>

#include "Platform/UI/Geometry.h"
#include "Platform/UI/Image.h"

namespace kavrel::platform::ui {

// The shape a drawing is clipped to, in the canvas's points (origin top-left).
struct ImageClip {
  enum class Kind { None, RoundedRect, Circle };

  Kind kind = Kind::None;
  Rect rect;          // RoundedRect
  double radius = 0;  // RoundedRect: corner radius, clamped to half the shorter side; Circle: radius
  Point center;       // Circle

  static ImageClip none() { return {}; }
  static ImageClip roundedRect(Rect rect, double cornerRadius) {
    return {Kind::RoundedRect, rect, cornerRadius, {}};
  }
  static ImageClip circle(Point center, double radius) { return {Kind::Circle, {}, radius, center}; }
};

// Draws a bitmap into a new, transparent (not opaque) bitmap (UIGraphicsImageRenderer): the source is
// stretched over a rectangle, resampled with alpha-weighted filtering (a Mitchell filter when it shrinks,
// Catmull-Rom when it grows or shifts by a fraction of a pixel; a pixel-aligned 1:1 drawing is copied),
// and clipped to the canvas, the rectangle and the clip shape with anti-aliased edges: a pixel the edge
// crosses keeps its colour and takes the covered fraction of its alpha. Bitmaps in and out are RGBA with
// straight (not premultiplied) alpha; a pixel left fully transparent is (0, 0, 0, 0).
//
// A value; `render` is const and keeps no state, so one renderer may be used from several threads.
class ImageRenderer {
 public:
  // A canvas of `pixelWidth` × `pixelHeight` pixels at `scale` pixels per point, so it spans
  // pixelWidth / scale by pixelHeight / scale points.
  ImageRenderer(int pixelWidth, int pixelHeight, double scale);

  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }
  double scale() const { return scale_; }
  // The canvas in points.
  Size size() const { return {pixelWidth_ / scale_, pixelHeight_ / scale_}; }

  // The canvas with `source` drawn over `rect` (canvas points) and clipped to `clip`: a new bitmap image
  // of the canvas's pixel size and scale. Parts of the rectangle outside the canvas are cut off; nothing
  // visible (the rectangle or clip outside the canvas) gives a fully transparent image.
  // Null when the canvas is not positive in size or scale; when `source` is not a bitmap with pixels;
  // when `rect` is not finite or covers less than a pixel in either direction; when the canvas, the
  // source or `rect` reaches past 2^22 pixels (from the canvas origin); when the clip's values are not
  // finite; or when memory runs out. Never throws.
  std::shared_ptr<const Image> render(const Image& source, const Rect& rect,
                                      const ImageClip& clip = ImageClip::none()) const;

 private:
  int pixelWidth_;
  int pixelHeight_;
  double scale_;
};

}  // namespace kavrel::platform::ui
