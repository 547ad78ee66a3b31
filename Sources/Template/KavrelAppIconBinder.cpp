/*
 * Puts an advertiser icon into an image view. A blank URL shows the library logo at once. Any
 * other URL goes to the shared image loader, with the same logo as placeholder and error image.
 * Each path first drops, or hands off, the view's pending loads.
 */
#include "Sources/Template/KavrelAppIconBinder.h"

#include <string>

#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Sources/Core/Device/KavrelResourceHelper.h"
#include "Sources/Media/KavrelImageLoader.h"
#include "Sources/Media/KavrelImageRequestBuilder.h"
#include "Sources/Template/KavrelVideoCoverBinder.h"

namespace ui = kavrel::platform::ui;

std::shared_ptr<const ui::Image> KavrelAppIconBinder::fallbackLogo() {
  return KavrelResourceHelper::imageNamed("kavrel_default_app_icon", nullptr);
}

void KavrelAppIconBinder::showFallbackLogoInImageView(const std::shared_ptr<ui::ImageView>& imageView) {
  if (!imageView) return;
  // Pending loads are unbound before the logo is set, so a load finishing later cannot replace the
  // logo.
  KavrelUnbindImageViewFromPendingLoads(imageView);
  imageView->setImage(fallbackLogo());
  imageView->setHidden(false);
}

void KavrelAppIconBinder::clearImageView(const std::shared_ptr<ui::ImageView>& imageView) {
  if (!imageView) return;
  imageView->setImage(nullptr);
  KavrelUnbindImageViewFromPendingLoads(imageView);
}

std::shared_ptr<KavrelImageRequestBuilder> KavrelAppIconBinder::bindImageView(
    const std::shared_ptr<ui::ImageView>& imageView, std::string_view iconURL, double roundCornerPx) {
  if (!imageView) return nullptr;
  // Only whitespace-trimmed text counts, so a URL of just spaces takes the logo path.
  const std::string url = KavrelVideoCoverBinder::trimmedString(iconURL);
  if (url.empty()) {
    showFallbackLogoInImageView(imageView);
    return nullptr;
  }
  auto logo = fallbackLogo();
  auto builder =
      KavrelImageRequestBuilder::create()->withURLString(url)->withPlaceholderImage(logo)->withErrorImage(
          logo);
  if (roundCornerPx > 0) builder->roundCornerWithRadiusPx(roundCornerPx);
  // The view is unhidden before the load starts, so the placeholder logo is visible while the
  // request runs.
  imageView->setHidden(false);
  KavrelImageLoader::sharedLoader()->loadWithBuilder(builder, imageView);
  return builder;
}
