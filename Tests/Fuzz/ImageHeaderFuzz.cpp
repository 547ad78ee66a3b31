#include <span>

#include "Platform/Foundation/Error.h"
#include "Platform/Media/ImageDecoder.h"
#include "Tests/Fuzz/FuzzSupport.h"

namespace media = kavrel::platform::media;
namespace foundation = kavrel::platform::foundation;

namespace {
// Larger images are checked up to the header only: decoding them is correct but slow for a fuzzer.
constexpr int64_t kDecodedPixelBound = 1 << 20;
}  // namespace

// The image header check: dimensions come from the header alone, an image beyond the pixel cap is refused
// before decoding, and what decodes has exactly the size its header promised.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  foundation::Error error;
  const auto dimensions = media::ImageDecoder::dimensions(bytes, &error);
  if (!dimensions) {
    KAVREL_FUZZ_CHECK(error.code != 0);
    KAVREL_FUZZ_CHECK(media::ImageDecoder::decode(bytes) == nullptr);
    return 0;
  }
  KAVREL_FUZZ_CHECK(dimensions->width > 0 && dimensions->height > 0);
  if (!media::ImageDecoder::withinPixelCap(*dimensions)) {
    foundation::Error refused;
    KAVREL_FUZZ_CHECK(media::ImageDecoder::decode(bytes, &refused) == nullptr);
    KAVREL_FUZZ_CHECK(refused.code == media::kImageDecoderErrorTooLarge);
    return 0;
  }
  if (static_cast<int64_t>(dimensions->width) * dimensions->height > kDecodedPixelBound) return 0;
  foundation::Error failed;
  const auto image = media::ImageDecoder::decode(bytes, &failed);
  if (!image) {
    KAVREL_FUZZ_CHECK(failed.code == media::kImageDecoderErrorUnreadable);
    return 0;
  }
  KAVREL_FUZZ_CHECK(image->pixelWidth() == dimensions->width && image->pixelHeight() == dimensions->height);
  KAVREL_FUZZ_CHECK(image->rgba().size() == static_cast<size_t>(dimensions->width) * dimensions->height * 4);
  return 0;
}
