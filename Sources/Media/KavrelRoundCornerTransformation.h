#pragma once

#include <memory>
#include <string>

#include "Sources/Media/KavrelImageTransformation.h"

// Rounds the corners of an image: the result has the input's pixel size and scale, its corners outside
// the rounded rectangle transparent, with anti-aliased edges. The radius is in the image's points (pixels
// for the loader's decoded images of scale 1). Immutable; any thread.
class KavrelRoundCornerTransformation : public KavrelImageTransformation {
 public:
  static std::shared_ptr<const KavrelRoundCornerTransformation> createWithRadiusPx(double radiusPx);
  explicit KavrelRoundCornerTransformation(double radiusPx) : radiusPx_(radiusPx) {}

  double radiusPx() const { return radiusPx_; }

  // The input itself for a null image, a radius of 0 or less (or not a number), an empty image or a
  // drawing that fails (an image without pixels).
  std::shared_ptr<const kavrel::platform::ui::Image> transformImage(
      const std::shared_ptr<const kavrel::platform::ui::Image>& image) const override;
  // "round_" and the radius printed as "%g", with ".0" appended when that has no ".", "e" or "E":
  // round_8.0, round_8.5.
  std::string key() const override;

 private:
  const double radiusPx_;
};
