#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// An image of a loaded ad: its URL, pixel size and MIME type as the ad response gives them (any may be
// missing: no URL or MIME type, sizes of 0). A native ad hands out its main image, its icon and its image
// list this way (KavrelBaseNativeAdData). Immutable, shared as std::shared_ptr<const KavrelImage>; copying
// gives back the same object. Safe to read from any thread.
class KavrelImage : public std::enable_shared_from_this<KavrelImage> {
 public:
  // A new value holding copies of the arguments, unchecked. Never fails.
  static std::shared_ptr<const KavrelImage> create(std::optional<std::string> url, int64_t width,
                                                   int64_t height, std::optional<std::string> mimeType);

  KavrelImage(const KavrelImage&) = delete;
  KavrelImage& operator=(const KavrelImage&) = delete;

  const std::optional<std::string>& url() const { return url_; }
  int64_t width() const { return width_; }
  int64_t height() const { return height_; }
  const std::optional<std::string>& mimeType() const { return mimeType_; }

  // "KavrelImage{url='…', width=…, height=…, mimeType='…'}", with "(null)" for a missing URL or type.
  std::string description() const;

  // The same object.
  std::shared_ptr<const KavrelImage> copy() const { return shared_from_this(); }

 private:
  KavrelImage(std::optional<std::string> url, int64_t width, int64_t height,
              std::optional<std::string> mimeType)
      : url_(std::move(url)), width_(width), height_(height), mimeType_(std::move(mimeType)) {}

  const std::optional<std::string> url_;
  const int64_t width_;
  const int64_t height_;
  const std::optional<std::string> mimeType_;
};
