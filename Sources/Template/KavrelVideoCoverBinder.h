#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Platform/UI/Color.h"

namespace kavrel::platform::ui {
class Image;
class ImageView;
}  // namespace kavrel::platform::ui

class KavrelImageRequestBuilder;

// Loads a video cover, or a fallback icon, into an image view on a light placeholder background. Class
// methods only; main thread.
class KavrelVideoCoverBinder {
 public:
  KavrelVideoCoverBinder() = delete;

  // Null for a null view. Otherwise shows the view empty on the placeholder colour (dropping pending
  // loads), then loads the trimmed cover URL, else the trimmed fallback URL, aspect fit, and answers the
  // builder used; null when both are blank.
  static std::shared_ptr<KavrelImageRequestBuilder> bindImageView(
      const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView, std::string_view coverURL,
      std::string_view fallbackIconURL);
  static void hideImageView(const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView);
  // RGB 242, 244, 246.
  static kavrel::platform::ui::Color placeholderColor();
  // Hands a request for `URLString` with the view to the shared loader; answers the builder.
  static std::shared_ptr<KavrelImageRequestBuilder> loadURLStringIntoImageView(
      const std::string& URLString, const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView);
  static std::string trimmedString(std::string_view text);
};

// Unbinds `imageView` from the loads in flight for it, so none of them lands there.
void KavrelUnbindImageViewFromPendingLoads(const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView);
