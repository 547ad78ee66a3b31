/*
 * Collects the settings of one image request and hands the whole builder to the shared
 * KavrelImageLoader. Each setter changes one field and returns the same builder through
 * shared_from_this, so calls chain, and the builder must already be owned by a shared_ptr, which
 * create() provides. Round-corner and circle-crop transformations exclude each other: adding one
 * removes every transformation of the other kind. targetForImageView turns the settings into a
 * KavrelImageViewTarget whose request key is the memory cache key, so a view can tell apart
 * requests for one URL in different shapes.
 */
#include "Sources/Media/KavrelImageRequestBuilder.h"

#include <algorithm>

#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Sources/Media/KavrelCircleCropTransformation.h"
#include "Sources/Media/KavrelImageCacheKeyGenerator.h"
#include "Sources/Media/KavrelImageLoader.h"
#include "Sources/Media/KavrelImageViewTarget.h"
#include "Sources/Media/KavrelRoundCornerTransformation.h"

namespace ui = kavrel::platform::ui;

// make_shared is required because every setter calls shared_from_this, which needs the builder to
// be owned by a shared_ptr already.
std::shared_ptr<KavrelImageRequestBuilder> KavrelImageRequestBuilder::create() {
  return std::make_shared<KavrelImageRequestBuilder>();
}

std::shared_ptr<KavrelImageRequestBuilder> KavrelImageRequestBuilder::withURLString(
    std::optional<std::string> URLString) {
  URLString_ = std::move(URLString);
  return shared_from_this();
}

std::shared_ptr<KavrelImageRequestBuilder> KavrelImageRequestBuilder::resizeToWidth(int64_t width,
                                                                                    int64_t height) {
  targetWidth_ = width;
  targetHeight_ = height;
  return shared_from_this();
}

std::shared_ptr<KavrelImageRequestBuilder> KavrelImageRequestBuilder::withPreferredConfigurationName(
    std::optional<std::string> name) {
  // A missing name keeps the current one (ARGB_8888 by default) instead of clearing it.
  if (name) preferredConfigurationName_ = std::move(*name);
  return shared_from_this();
}

std::shared_ptr<KavrelImageRequestBuilder> KavrelImageRequestBuilder::withPlaceholderImage(
    std::shared_ptr<const ui::Image> image) {
  placeholderImage_ = std::move(image);
  return shared_from_this();
}

std::shared_ptr<KavrelImageRequestBuilder> KavrelImageRequestBuilder::withErrorImage(
    std::shared_ptr<const ui::Image> image) {
  errorImage_ = std::move(image);
  return shared_from_this();
}

template <typename T>
void KavrelImageRequestBuilder::removeTransformationsOfClass() {
  // dynamic_cast also matches subclasses of T, so they are removed too; the remaining
  // transformations keep their order.
  std::erase_if(transformations_, [](const auto& transformation) {
    return dynamic_cast<const T*>(transformation.get()) != nullptr;
  });
}

std::shared_ptr<KavrelImageRequestBuilder> KavrelImageRequestBuilder::roundCornerWithRadiusPx(
    double radiusPx) {
  // Example: circleCrop()->roundCornerWithRadiusPx(4)->roundCornerWithRadiusPx(8) leaves [round 4,
  // round 8], and a circleCrop() after that leaves only [circle crop].
  removeTransformationsOfClass<KavrelCircleCropTransformation>();
  transformations_.push_back(KavrelRoundCornerTransformation::createWithRadiusPx(radiusPx));
  return shared_from_this();
}

std::shared_ptr<KavrelImageRequestBuilder> KavrelImageRequestBuilder::circleCrop() {
  removeTransformationsOfClass<KavrelRoundCornerTransformation>();
  transformations_.push_back(KavrelCircleCropTransformation::create());
  return shared_from_this();
}

std::shared_ptr<KavrelImageRequestBuilder> KavrelImageRequestBuilder::skipMemoryCache(bool skip) {
  skipMemoryCache_ = skip;
  return shared_from_this();
}

std::shared_ptr<KavrelImageRequestBuilder> KavrelImageRequestBuilder::skipDiskCache(bool skip) {
  skipDiskCache_ = skip;
  return shared_from_this();
}

std::shared_ptr<KavrelImageViewTarget> KavrelImageRequestBuilder::targetForImageView(
    const std::shared_ptr<ui::ImageView>& imageView) const {
  // The target keeps the URL as given, possibly missing, while the key is built from an empty
  // string in its place, together with the size, configuration name and transformation list.
  return KavrelImageViewTarget::create(imageView, URLString_, placeholderImage_, errorImage_,
                                       KavrelImageCacheKeyGenerator::generateMemoryCacheKeyWithURL(
                                           URLString_.value_or(""), targetWidth_, targetHeight_,
                                           preferredConfigurationName_, transformations_));
}

void KavrelImageRequestBuilder::intoImageView(const std::shared_ptr<ui::ImageView>& imageView) {
  // Both load methods pass this builder itself, so it must be shared-owned here, just as for the
  // setters.
  KavrelImageLoader::sharedLoader()->loadWithBuilder(shared_from_this(), imageView);
}

void KavrelImageRequestBuilder::loadWithCallback(std::shared_ptr<KavrelImageLoadCallback> callback) {
  KavrelImageLoader::sharedLoader()->loadWithBuilder(shared_from_this(), std::move(callback));
}
