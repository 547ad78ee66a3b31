#pragma once

#include <memory>
#include <string>

#include "Sources/Media/KavrelImageTransformation.h"

// Crops an image to the circle inscribed in its centred square: the result is a square of the shorter
// side at the input's scale, the longer side cut equally on both ends, transparent outside the circle
// with an anti-aliased edge. Immutable; any thread.
class KavrelCircleCropTransformation : public KavrelImageTransformation {
 public:
  static std::shared_ptr<const KavrelCircleCropTransformation> create();

  // The input itself for a null or empty image, or a drawing that fails (an image without pixels).
  std::shared_ptr<const kavrel::platform::ui::Image> transformImage(
      const std::shared_ptr<const kavrel::platform::ui::Image>& image) const override;
  // "circle_crop".
  std::string key() const override { return "circle_crop"; }
};
