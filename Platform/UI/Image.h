#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Platform/UI/Geometry.h"

namespace kavrel::platform::ui {

enum class ImageRenderingMode { Automatic = 0, AlwaysOriginal = 1, AlwaysTemplate = 2 };

// An immutable image (UIImage), shared as `std::shared_ptr<const Image>`. Three kinds:
//   - a named image found in a bundle directory (PNG; the @3x/@2x/@1x variant nearest the screen scale;
//     its pixel size is read from the file header, its pixels are not decoded here),
//   - a system symbol with a point size and weight (a square glyph box, no pixels),
//   - an RGBA bitmap (8 bits per channel, straight alpha, rows top down) with a pixel size and scale.
// `size()` is in points: pixels divided by scale. Any thread.
class Image {
 public:
  enum class Kind { Named, Symbol, Bitmap };

  // The image `name` (with or without ".png") in `bundleDirectory`; null when no file is there or it is
  // not a PNG.
  static std::shared_ptr<const Image> imageNamed(const std::string& name,
                                                 const std::filesystem::path& bundleDirectory);
  // A system symbol ("xmark", "speaker.slash.fill", …) drawn at `pointSize`; null for an empty name.
  static std::shared_ptr<const Image> systemImageNamed(const std::string& name, double pointSize = 17,
                                                       double weight = 0);
  // A bitmap of `pixelWidth` × `pixelHeight` RGBA pixels; null when the sizes are not positive, the scale
  // is not positive, or `rgba` is not exactly width × height × 4 bytes (an empty `rgba` is allowed and
  // means "pixels not kept").
  static std::shared_ptr<const Image> bitmap(int pixelWidth, int pixelHeight, double scale,
                                             std::vector<uint8_t> rgba = {});
  // The same over pixels the caller hands over without a copy (a decoder's own buffer with its own
  // deleter): `pixels` must hold exactly width × height × 4 bytes; null means "pixels not kept". Null
  // when the sizes or the scale are not positive.
  static std::shared_ptr<const Image> bitmapWithPixels(int pixelWidth, int pixelHeight, double scale,
                                                       std::shared_ptr<const uint8_t[]> pixels);

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  const std::filesystem::path& path() const { return path_; }
  Size size() const;
  double scale() const { return scale_; }
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }
  // Empty unless the image is a bitmap made with pixels.
  std::span<const uint8_t> rgba() const { return {rgba_.get(), rgbaSize_}; }
  double symbolPointSize() const { return symbolPointSize_; }
  double symbolWeight() const { return symbolWeight_; }
  ImageRenderingMode renderingMode() const { return renderingMode_; }
  // A copy drawn with another rendering mode (template images take the tint colour).
  std::shared_ptr<const Image> imageWithRenderingMode(ImageRenderingMode mode) const;

  Image() = default;

 private:
  Kind kind_ = Kind::Bitmap;
  std::string name_;
  std::filesystem::path path_;
  int pixelWidth_ = 0;
  int pixelHeight_ = 0;
  double scale_ = 1;
  double symbolPointSize_ = 0;
  double symbolWeight_ = 0;
  ImageRenderingMode renderingMode_ = ImageRenderingMode::Automatic;
  // Shared by the copies `imageWithRenderingMode` makes.
  std::shared_ptr<const uint8_t[]> rgba_;
  size_t rgbaSize_ = 0;
};

}  // namespace kavrel::platform::ui
