/*
 * create moves the optional URL and MIME type into a new object and wraps that object in a shared
 * pointer to const. description prints all four fields for logs.
 */
#include <KavrelAdSDK/KavrelImage.h>

#include "Platform/Foundation/Format.h"

std::shared_ptr<const KavrelImage> KavrelImage::create(std::optional<std::string> url, int64_t width,
                                                       int64_t height, std::optional<std::string> mimeType) {
  return std::shared_ptr<const KavrelImage>(
      new KavrelImage(std::move(url), width, height, std::move(mimeType)));
}

std::string KavrelImage::description() const {
  return kavrel::platform::foundation::stringWithFormat(
      "KavrelImage{url='%@', width=%ld, height=%ld, mimeType='%@'}", url_, width_, height_, mimeType_);
}
