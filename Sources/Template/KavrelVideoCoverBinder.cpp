/*
 * Binds a video cover, or a fallback icon, into an image view. The view is first reset to an empty
 * placeholder state and detached from earlier loads. Then a request for the first non-blank
 * trimmed URL goes to the shared loader. The free unbinding function lets other code detach a view
 * from its pending loads in the same way.
 */
#include "Sources/Template/KavrelVideoCoverBinder.h"

#include "Platform/Foundation/Strings.h"
#include "Platform/UI/ImageView.h"
#include "Sources/Media/KavrelImageLoader.h"
#include "Sources/Media/KavrelImageRequestBuilder.h"
#include "Sources/Media/KavrelImageViewTarget.h"

namespace ui = kavrel::platform::ui;

void KavrelUnbindImageViewFromPendingLoads(const std::shared_ptr<ui::ImageView>& imageView) {
  if (!imageView) return;
  // Unbinding works by binding a new target, with no placeholder and no callbacks, to the view;
  // the target is not kept.
  KavrelImageViewTarget::create(imageView, std::nullopt, nullptr, nullptr)->bindTag();
}

ui::Color KavrelVideoCoverBinder::placeholderColor() {
  return ui::Color::rgba(242 / 255.0, 244 / 255.0, 246 / 255.0);
}

std::string KavrelVideoCoverBinder::trimmedString(std::string_view text) {
  return kavrel::platform::foundation::trimWhitespaceAndNewlines(text);
}

void KavrelVideoCoverBinder::hideImageView(const std::shared_ptr<ui::ImageView>& imageView) {
  if (imageView) imageView->setHidden(true);
}

std::shared_ptr<KavrelImageRequestBuilder> KavrelVideoCoverBinder::loadURLStringIntoImageView(
    const std::string& URLString, const std::shared_ptr<ui::ImageView>& imageView) {
  auto builder = KavrelImageRequestBuilder::create()->withURLString(URLString);
  KavrelImageLoader::sharedLoader()->loadWithBuilder(builder, imageView);
  return builder;
}

std::shared_ptr<KavrelImageRequestBuilder> KavrelVideoCoverBinder::bindImageView(
    const std::shared_ptr<ui::ImageView>& imageView, std::string_view coverURL,
    std::string_view fallbackIconURL) {
  if (!imageView) return nullptr;
  imageView->setHidden(false);
  imageView->setBackgroundColor(placeholderColor());
  // The image is cleared and earlier loads are detached before anything new starts. Otherwise a
  // late-arriving old image could replace the new one, or stay on screen when both URLs are blank.
  imageView->setImage(nullptr);
  KavrelUnbindImageViewFromPendingLoads(imageView);
  // The cover is tried first, then the fallback. For example, a cover of only spaces with an icon
  // URL loads the icon. The loop returns on the first URL that is non-empty after trimming.
  for (auto candidate : {coverURL, fallbackIconURL}) {
    const std::string url = trimmedString(candidate);
    if (url.empty()) continue;
    imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    return loadURLStringIntoImageView(url, imageView);
  }
  return nullptr;
}
