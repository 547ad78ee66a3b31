#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::platform::ui {
class Image;
class ImageView;
}  // namespace kavrel::platform::ui
class KavrelImageLoadCallback;
class KavrelImageTransformation;
class KavrelImageViewTarget;

// The configuration name requests carry unless told otherwise; it only takes part in the memory key and
// in log lines.
inline constexpr const char* KavrelImageRequestConfigurationARGB8888 = "ARGB_8888";

// Describes one image request, fluently: every setter returns the builder itself.
//
//   KavrelImageLoader::with()->withURLString(url)->resizeToWidth(120, 120)->roundCornerWithRadiusPx(8)
//       ->withPlaceholderImage(placeholder)->intoImageView(imageView);
//
// Mutable and not thread-safe: build and start it on one thread (the main thread for `intoImageView`).
// The loader copies what it needs when a load starts, so changing the builder afterwards does not affect
// that load.
class KavrelImageRequestBuilder : public std::enable_shared_from_this<KavrelImageRequestBuilder> {
 public:
  static std::shared_ptr<KavrelImageRequestBuilder> create();

  std::shared_ptr<KavrelImageRequestBuilder> withURLString(std::optional<std::string> URLString);
  // 0 (the default) means no downsampling.
  std::shared_ptr<KavrelImageRequestBuilder> resizeToWidth(int64_t width, int64_t height);
  // Nothing is ignored.
  std::shared_ptr<KavrelImageRequestBuilder> withPreferredConfigurationName(std::optional<std::string> name);
  std::shared_ptr<KavrelImageRequestBuilder> withPlaceholderImage(
      std::shared_ptr<const kavrel::platform::ui::Image> image);
  std::shared_ptr<KavrelImageRequestBuilder> withErrorImage(
      std::shared_ptr<const kavrel::platform::ui::Image> image);
  // Drops every circle crop, then appends a round corner of `radiusPx`; round corners accumulate in order.
  std::shared_ptr<KavrelImageRequestBuilder> roundCornerWithRadiusPx(double radiusPx);
  // Drops every round corner, then appends a circle crop.
  std::shared_ptr<KavrelImageRequestBuilder> circleCrop();
  std::shared_ptr<KavrelImageRequestBuilder> skipMemoryCache(bool skip);
  std::shared_ptr<KavrelImageRequestBuilder> skipDiskCache(bool skip);

  const std::optional<std::string>& URLString() const { return URLString_; }
  int64_t targetWidth() const { return targetWidth_; }
  int64_t targetHeight() const { return targetHeight_; }
  const std::string& preferredConfigurationName() const { return preferredConfigurationName_; }
  const std::shared_ptr<const kavrel::platform::ui::Image>& placeholderImage() const {
    return placeholderImage_;
  }
  const std::shared_ptr<const kavrel::platform::ui::Image>& errorImage() const { return errorImage_; }
  bool isSkipMemoryCache() const { return skipMemoryCache_; }
  bool isSkipDiskCache() const { return skipDiskCache_; }
  // A copy of the transformations, in the order they apply.
  std::vector<std::shared_ptr<const KavrelImageTransformation>> transformations() const {
    return transformations_;
  }

  // A new target for `imageView` with this request's URL, placeholder and error image, and its memory
  // cache key as the request key (not bound yet).
  std::shared_ptr<KavrelImageViewTarget> targetForImageView(
      const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView) const;
  // Loads into `imageView` through the shared loader (`KavrelImageLoader::loadWithBuilder`).
  void intoImageView(const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView);
  // Loads through the shared loader and reports to `callback` on the main queue.
  void loadWithCallback(std::shared_ptr<KavrelImageLoadCallback> callback);

 private:
  template <typename T>
  void removeTransformationsOfClass();

  std::optional<std::string> URLString_;
  int64_t targetWidth_ = 0;
  int64_t targetHeight_ = 0;
  std::string preferredConfigurationName_ = KavrelImageRequestConfigurationARGB8888;
  std::shared_ptr<const kavrel::platform::ui::Image> placeholderImage_;
  std::shared_ptr<const kavrel::platform::ui::Image> errorImage_;
  bool skipMemoryCache_ = false;
  bool skipDiskCache_ = false;
  std::vector<std::shared_ptr<const KavrelImageTransformation>> transformations_;
};
