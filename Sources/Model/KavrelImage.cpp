#include "Sources/Model/KavrelImage.h"

std::shared_ptr<const KavrelImage> KavrelImage::create(std::optional<std::string> url, int64_t width,
                                                       int64_t height, std::optional<std::string> mimeType) {
  return std::shared_ptr<const KavrelImage>(
      new KavrelImage(std::move(url), width, height, std::move(mimeType)));
}
