#include "Sources/Media/KavrelImageDecoder.h"

#include <KavrelAdSDK/KavrelLogger.h>

#include <limits>

#include "Platform/Foundation/Error.h"
#include "Platform/Media/ImageDecoder.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageRenderer.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Media/KavrelImageGuard.h"

namespace foundation = kavrel::platform::foundation;
namespace media = kavrel::platform::media;
namespace ui = kavrel::platform::ui;

namespace {
constexpr std::string_view kTag = "ImageDecoder";
}

std::shared_ptr<const ui::Image> KavrelImageDecoder::decodeData(std::span<const uint8_t> data,
                                                                int64_t targetWidth, int64_t targetHeight,
                                                                std::string_view preferredConfigurationName) {
  std::shared_ptr<const ui::Image> result;
  KavrelImageRunGuarded(kTag, "Error decoding image", [&] {
    if (data.empty()) {
      KavrelLog::w(kTag, "Decode failed: data is null or empty");
      return;
    }
    foundation::Error error;
    auto image = media::ImageDecoder::decode(data, &error);
    if (!image || image->kind() != ui::Image::Kind::Bitmap || image->rgba().empty()) {
      KavrelLog::w(kTag, "UIImage imageWithData returned nil", error);
      return;
    }
    const int64_t sampleSize =
        sampleSizeForOriginalWidth(image->pixelWidth(), image->pixelHeight(), targetWidth, targetHeight);
    if (targetWidth > 0 && targetHeight > 0) {
      KavrelLog::vFormat(kTag, "Calculated inSampleSize: %ld (src: %ldx%ld, target: %ldx%ld)", sampleSize,
                         static_cast<int64_t>(image->pixelWidth()),
                         static_cast<int64_t>(image->pixelHeight()), targetWidth, targetHeight);
    }
    if (sampleSize >= 2) image = imageByDownsamplingImage(image, sampleSize);
    KavrelLog::vFormat(
        kTag, "Decoded image: %.0fx%.0f, config: %@", image->size().width * image->scale(),
        image->size().height * image->scale(),
        preferredConfigurationName.empty() ? std::string_view("DEFAULT") : preferredConfigurationName);
    result = std::move(image);
  });
  return result;
}

int64_t KavrelImageDecoder::sampleSizeForOriginalWidth(int64_t originalWidth, int64_t originalHeight,
                                                       int64_t targetWidth, int64_t targetHeight) {
  if (originalWidth <= 0 || originalHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return 1;
  if (targetWidth >= originalWidth && targetHeight >= originalHeight) return 1;
  const int64_t halfWidth = originalWidth / 2;
  const int64_t halfHeight = originalHeight / 2;
  int64_t size = 1;
  while (halfHeight / size >= targetHeight && halfWidth / size >= targetWidth &&
         size <= std::numeric_limits<int64_t>::max() / 2) {
    size *= 2;
  }
  return size;
}

std::shared_ptr<const ui::Image> KavrelImageDecoder::imageByDownsamplingImage(
    const std::shared_ptr<const ui::Image>& image, int64_t sampleSize) {
  if (!image || sampleSize <= 1 || image->kind() != ui::Image::Kind::Bitmap || image->rgba().empty()) {
    return image;
  }
  const int64_t width = image->pixelWidth() / sampleSize;
  const int64_t height = image->pixelHeight() / sampleSize;
  if (width <= 0 || height <= 0) return image;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  auto reduced = ui::ImageRenderer(w, h, 1).render(*image, ui::Rect(0, 0, w, h));
  return reduced ? reduced : image;
}
