#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Services/LoadedBundles.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Sources/Model/KavrelAdDataReading.h"

namespace kavrel::test {

// Ad data whose every getter answers its absent value, except the material type.
class FakeAdData : public KavrelAdDataReading {
 public:
  explicit FakeAdData(std::string materialType = "image_text") : materialType_(std::move(materialType)) {}
  std::optional<std::string> adId() const override { return {}; }
  std::optional<std::string> requestId() const override { return {}; }
  std::optional<int64_t> ecpm() const override { return {}; }
  bool isExpired() const override { return false; }
  std::optional<std::string> title() const override { return {}; }
  std::optional<std::string> adDescription() const override { return {}; }
  std::optional<std::string> source() const override { return {}; }
  std::string ctaText() const override { return {}; }
  std::optional<std::string> imageUrl() const override { return {}; }
  std::optional<std::string> iconUrl() const override { return {}; }
  std::optional<std::string> videoUrl() const override { return {}; }
  std::optional<std::string> videoCoverUrl() const override { return {}; }
  std::optional<std::string> imageMimeType() const override { return {}; }
  std::string materialType() const override { return materialType_; }
  std::vector<std::string> imageList() const override { return {}; }
  std::vector<std::shared_ptr<const KavrelImage>> imageObjects() const override { return {}; }
  int64_t imageWidth() const override { return 0; }
  int64_t imageHeight() const override { return 0; }
  int64_t videoWidth() const override { return 0; }
  int64_t videoHeight() const override { return 0; }
  int64_t videoDuration() const override { return 0; }
  std::optional<std::string> templateNumber() const override { return {}; }
  std::optional<std::string> clickUrl() const override { return {}; }
  std::optional<std::string> interactionType() const override { return {}; }
  std::optional<std::string> deepLinkUrl() const override { return {}; }
  std::optional<std::string> packageName() const override { return {}; }
  std::optional<std::string> appStoreUrl() const override { return {}; }
  std::optional<std::string> fallbackUrl() const override { return {}; }
  std::optional<std::string> apkUrl() const override { return {}; }
  std::shared_ptr<const KavrelAdResponseClickInfo> clickInfo() const override { return nullptr; }
  std::shared_ptr<const KavrelAppInfo> appInfo() const override { return nullptr; }
  std::shared_ptr<const KavrelAdConfig> adConfig() const override { return nullptr; }

 private:
  std::string materialType_;
};

// A visible window (the reference screen: 390 × 844 points, safe area 47 top and 34 bottom in portrait)
// whose root controller's view hosts what a test builds.
struct TestScreen {
  TestScreen() {
    window = platform::ui::Window::create();
    root = platform::ui::ViewController::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  std::shared_ptr<platform::ui::Window> window;
  std::shared_ptr<platform::ui::ViewController> root;
};

// `view`'s frame in `ancestor`'s coordinates.
inline platform::ui::Rect frameIn(const std::shared_ptr<platform::ui::View>& view,
                                  const std::shared_ptr<platform::ui::View>& ancestor) {
  return view->convertRectToView(view->bounds(), ancestor.get());
}

// Rectangles equal up to rounding of the solver's arithmetic.
inline ::testing::AssertionResult rectNear(const platform::ui::Rect& actual,
                                           const platform::ui::Rect& expected) {
  const double a[] = {actual.minX(), actual.minY(), actual.width(), actual.height()};
  const double e[] = {expected.minX(), expected.minY(), expected.width(), expected.height()};
  for (int i = 0; i < 4; ++i) {
    if (std::fabs(a[i] - e[i]) > 1e-6) {
      return ::testing::AssertionFailure() << actual.description() << " != " << expected.description();
    }
  }
  return ::testing::AssertionSuccess();
}

// The repository's resource bundle, found from this header's own path (absolute, as the test include
// directory is).
inline std::filesystem::path shippedResourceBundle() {
  return std::filesystem::absolute(std::filesystem::path(__FILE__))
             .parent_path()
             .parent_path()
             .parent_path() /
         "Resources" / "KavrelAdSDK.bundle";
}

// Makes the shipped resource bundle reachable as a host app does; a TestEnvironment's reset drops it.
// Without it the library logo is null, and a check that a view shows the logo compares null with null.
inline void registerShippedResourceBundle() {
  ASSERT_TRUE(platform::services::registerLoadedBundle(shippedResourceBundle()));
}

// Whether `image` is the library logo of the shipped bundle: its file for the 3x reference screen, 60 × 60
// points.
inline ::testing::AssertionResult isLibraryLogo(const std::shared_ptr<const platform::ui::Image>& image) {
  if (!image) return ::testing::AssertionFailure() << "no image";
  const auto logo = shippedResourceBundle() / "kavrel_default_app_icon@3x.png";
  std::error_code error;
  if (image->kind() != platform::ui::Image::Kind::Named ||
      !std::filesystem::equivalent(image->path(), logo, error))
    return ::testing::AssertionFailure() << "image " << image->path() << " is not " << logo;
  if (image->size() != platform::ui::Size{60, 60} || image->pixelWidth() != 180)
    return ::testing::AssertionFailure() << "logo of " << image->pixelWidth() << " pixels";
  return ::testing::AssertionSuccess();
}

}  // namespace kavrel::test
