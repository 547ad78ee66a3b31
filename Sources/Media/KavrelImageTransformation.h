#pragma once

#include <memory>
#include <string>

namespace kavrel::platform::ui {
class Image;
}

// A redrawing step the image loader applies after decoding. Its key becomes part of the memory-cache key,
// so differently transformed versions of one URL are cached apart: two transformations with the same key
// must draw the same result.
//
// Implementations are immutable and called on the loader's concurrent decode queue, possibly for several
// images at once.
class KavrelImageTransformation {
 public:
  virtual ~KavrelImageTransformation() = default;

  // The transformed image; the input itself when there is nothing to do or the drawing fails. Null only
  // for a null input. Never throws.
  virtual std::shared_ptr<const kavrel::platform::ui::Image> transformImage(
      const std::shared_ptr<const kavrel::platform::ui::Image>& image) const = 0;
  virtual std::string key() const = 0;
};
