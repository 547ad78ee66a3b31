#include "Platform/Media/ImageDecoder.h"

#include <stb/stb_image.h>

#include <climits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace kavrel::platform::media {

namespace {

foundation::Error decoderError(ImageDecoderErrorCode code, std::string description) {
  return foundation::Error{kImageDecoderErrorDomain, code, std::move(description), {}};
}

std::string failureReason() {
  const char* reason = stbi_failure_reason();
  return reason != nullptr ? reason : "unknown";
}

// stb_image takes the length as an int.
bool checkInput(std::span<const uint8_t> data, foundation::Error* error) {
  if (data.empty()) {
    foundation::setError(error, decoderError(kImageDecoderErrorEmptyData, "Image data is empty"));
    return false;
  }
  if (data.size() > static_cast<size_t>(INT_MAX)) {
    foundation::setError(
        error, decoderError(kImageDecoderErrorTooLarge, "Image data of " + std::to_string(data.size()) +
                                                            " bytes is larger than the decoder reads"));
    return false;
  }
  return true;
}

}  // namespace

std::optional<ImageDimensions> ImageDecoder::dimensions(std::span<const uint8_t> data,
                                                        foundation::Error* error) {
  if (!checkInput(data, error)) return std::nullopt;
  int width = 0, height = 0, components = 0;
  if (!stbi_info_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &components) ||
      width <= 0 || height <= 0) {
    foundation::setError(error, decoderError(kImageDecoderErrorUnreadable,
                                             "Image data is not a readable image: " + failureReason()));
    return std::nullopt;
  }
  return ImageDimensions{width, height};
}

bool ImageDecoder::withinPixelCap(ImageDimensions d) {
  return d.width > 0 && d.height > 0 && d.width <= kMaxPixelsPerSide && d.height <= kMaxPixelsPerSide &&
         static_cast<int64_t>(d.width) * d.height <= kMaxPixelCount;
}

std::shared_ptr<const ui::Image> ImageDecoder::decode(std::span<const uint8_t> data,
                                                      foundation::Error* error) {
  const auto size = dimensions(data, error);
  if (!size) return nullptr;
  if (!withinPixelCap(*size)) {
    auto e = decoderError(kImageDecoderErrorTooLarge,
                          "Image of " + std::to_string(size->width) + "x" + std::to_string(size->height) +
                              " pixels is beyond the decode limit of " + std::to_string(kMaxPixelsPerSide) +
                              " pixels a side and " + std::to_string(kMaxPixelCount) + " pixels");
    e.userInfo["width"] = std::to_string(size->width);
    e.userInfo["height"] = std::to_string(size->height);
    foundation::setError(error, std::move(e));
    return nullptr;
  }

  int width = 0, height = 0, components = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &components, 4),
      stbi_image_free);
  if (pixels == nullptr) {
    foundation::setError(error, decoderError(kImageDecoderErrorUnreadable,
                                             "Image data could not be decoded: " + failureReason()));
    return nullptr;
  }
  try {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    std::vector<uint8_t> rgba(pixels.get(), pixels.get() + bytes);
    pixels.reset();
    return ui::Image::bitmap(width, height, 1, std::move(rgba));
  } catch (const std::bad_alloc&) {
    foundation::setError(error,
                         decoderError(kImageDecoderErrorTooLarge, "Out of memory for the decoded image"));
    return nullptr;
  }
}

}  // namespace kavrel::platform::media
