#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Platform/Foundation/Bundle.h"
#include "Platform/UI/Image.h"
#include "Sources/Core/Device/KavrelResourceHelper.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

namespace foundation = kavrel::platform::foundation;

// The built KavrelDemo.app is the app's main bundle, as when the demo runs: the library's resource bundle
// must sit in it, so that the splash shows its shake icon and a native ad without an icon its default one.
TEST(DemoAppBundleTest, TheBuiltAppCarriesTheLibraryImages) {
  kavrel::test::TestEnvironment env;
  const std::filesystem::path app = KAVREL_DEMO_APP_DIR;
  foundation::Bundle::setMainBundlePath(app);

  const auto bundle = KavrelResourceHelper::resourceBundle();
  ASSERT_NE(bundle, nullptr) << "no KavrelAdSDK.bundle in " << app;
  EXPECT_EQ(bundle->bundlePath().lexically_normal(), (app / "KavrelAdSDK.bundle").lexically_normal());
  EXPECT_EQ(bundle->bundleIdentifier(), KavrelResourceHelper::kResourceBundleIdentifier);
  for (const std::string name : {"kavrel_splash_shake", "kavrel_default_app_icon"}) {
    SCOPED_TRACE(name);
    const auto image = KavrelResourceHelper::imageNamed(name, nullptr);
    ASSERT_NE(image, nullptr);
    // 60 points square, from the variant of the screen's scale.
    EXPECT_EQ(image->size().width, 60);
    EXPECT_EQ(image->size().height, 60);
  }
}

}  // namespace
