#pragma once

#include <memory>
#include <string_view>

namespace kavrel::platform::ui {
class Image;
class ImageView;
}  // namespace kavrel::platform::ui

class KavrelImageRequestBuilder;

// Loads an advertiser icon into an image view through the shared image loader, with the library logo
// ("kavrel_default_app_icon" of the resource bundle) as placeholder, error image and fallback. Class
// methods only; main thread.
class KavrelAppIconBinder {
 public:
  KavrelAppIconBinder() = delete;

  // Null for a null view. A blank URL shows the logo at once and answers null; otherwise the view is
  // shown and loads the trimmed URL (rounded by `roundCornerPx` pixels when above 0), and the request
  // builder used is answered.
  static std::shared_ptr<KavrelImageRequestBuilder> bindImageView(
      const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView, std::string_view iconURL,
      double roundCornerPx);
  // Drops pending loads for the view, shows the logo and unhides the view.
  static void showFallbackLogoInImageView(const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView);
  // The library logo; null when the resource is missing.
  static std::shared_ptr<const kavrel::platform::ui::Image> fallbackLogo();
  // Removes the image and drops pending loads for the view; nothing for a null view.
  static void clearImageView(const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView);
};
