#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kavrel::platform::ui {
class Image;
}

// Turns downloaded or cached bytes into the bitmap the loader shows: decodes them (refusing images beyond
// the platform decoder's pixel cap before any pixel memory is taken) and, when a target size is given,
// shrinks the bitmap by a power-of-two sample size so that it stays at least as large as the target.
// Stateless; any thread (the loader calls it on its concurrent decode queue).
class KavrelImageDecoder {
 public:
  KavrelImageDecoder() = delete;

  // The decoded (and possibly downsampled) RGBA image at scale 1, or null for empty bytes, bytes that
  // are no image, damaged bytes or an image beyond the pixel cap. `preferredConfigurationName` only
  // appears in a log line. Never throws.
  static std::shared_ptr<const kavrel::platform::ui::Image> decodeData(
      std::span<const uint8_t> data, int64_t targetWidth, int64_t targetHeight,
      std::string_view preferredConfigurationName);

  // The largest power of two (at least 1) that keeps original / size at least the target in both
  // directions, counted on the halves: 1 when any value is 0 or less or the target is at least the
  // original in both directions. 1000×1000 → 200×200 gives 4, → 300×300 gives 2, → 600×100 gives 1.
  static int64_t sampleSizeForOriginalWidth(int64_t originalWidth, int64_t originalHeight,
                                            int64_t targetWidth, int64_t targetHeight);

  // A bitmap of floor(width / sampleSize) × floor(height / sampleSize) pixels at scale 1 with the whole
  // of `image` drawn in by a box filter: each pixel is the mean of the source area it covers (the
  // sampleSize × sampleSize block when the sides are multiples of it), colours weighted by alpha, a fully
  // transparent result (0, 0, 0, 0). `image` itself when the sample size is 1 or less, the image has no
  // pixels, the reduced size would be empty or memory runs out.
  static std::shared_ptr<const kavrel::platform::ui::Image> imageByDownsamplingImage(
      const std::shared_ptr<const kavrel::platform::ui::Image>& image, int64_t sampleSize);
};
