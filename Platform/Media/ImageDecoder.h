#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "Platform/Foundation/Error.h"
#include "Platform/UI/Image.h"

namespace kavrel::platform::media {

// Errors of the image decoder (the `Error*` out-parameters below).
inline constexpr const char* kImageDecoderErrorDomain = "com.kavrel.platform.image_decoder";
enum ImageDecoderErrorCode : int64_t {
  kImageDecoderErrorEmptyData = 1,   // no bytes
  kImageDecoderErrorUnreadable = 2,  // not an image format the decoder reads, or damaged
  kImageDecoderErrorTooLarge = 3,    // beyond the pixel cap (or more than 2 GiB of bytes)
};

struct ImageDimensions {
  int width = 0;
  int height = 0;
  bool operator==(const ImageDimensions&) const = default;
};

// Decodes image bytes (PNG, JPEG, GIF's first frame, BMP, TGA, PSD, HDR, PIC, 8-bit PNM: what stb_image
// reads safely) into RGBA bitmaps. The header is read first and an image beyond the pixel cap is refused before
// any pixel memory is taken, so a small file cannot expand into gigabytes. EXIF orientation is not
// applied. Stateless; every function may be called from several threads at once.
class ImageDecoder {
 public:
  // The pixel cap: at most this many pixels a side, and at most this many pixels in all.
  static constexpr int kMaxPixelsPerSide = 16384;
  static constexpr int64_t kMaxPixelCount = 40'000'000;

  // Width and height in pixels from the header alone, whatever the cap; nullopt with `error` set
  // (empty data, unreadable header, more than 2 GiB of bytes) otherwise.
  static std::optional<ImageDimensions> dimensions(std::span<const uint8_t> data,
                                                   foundation::Error* error = nullptr);

  // True when an image of that size may be decoded.
  static bool withinPixelCap(ImageDimensions dimensions);

  // The decoded image: a bitmap of the header's pixel size at scale 1, RGBA with straight alpha
  // (grey, grey-alpha and RGB sources get full alpha and their grey repeated). Null with `error` set
  // when the bytes are empty, unreadable or damaged, or the image is beyond the pixel cap (code
  // kImageDecoderErrorTooLarge, the user info holding "width" and "height"). Never throws.
  static std::shared_ptr<const ui::Image> decode(std::span<const uint8_t> data,
                                                 foundation::Error* error = nullptr);
};

}  // namespace kavrel::platform::media
