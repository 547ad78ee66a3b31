/*
 * Checks how the resource helper finds the SDK resource bundle, images and files, and how it finds
 * views by accessibility identifier. A bundle becomes reachable by being registered as loaded or
 * by sitting inside the main bundle; the tests build both cases under the environment's data root
 * and reuse the repository's shipped bundle. File lookups are checked for subdirectory preference,
 * fallback, staying inside the bundle and caching only hits. View lookups are checked for
 * pre-order search and for the debug log of a typed lookup whose match has the wrong class.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Services/LoadedBundles.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/View.h"
#include "Sources/Core/Device/KavrelResourceHelper.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
namespace fs = std::filesystem;
namespace foundation = kavrel::platform::foundation;
namespace services = kavrel::platform::services;
namespace ui = kavrel::platform::ui;

// The repository's resource bundle: this file lives in <repo>/Tests/Core/Device. Absolute, because a
// build directory inside the tree compiles with a relative __FILE__ and a symlink to a relative target
// would point nowhere.
fs::path shippedResourceBundle() {
  // Four steps up lead from the file to Device, Core, Tests and then the repository root.
  return fs::absolute(fs::path(__FILE__)).parent_path().parent_path().parent_path().parent_path() /
         "Resources" / "KavrelAdSDK.bundle";
}

class ResourceHelperTest : public ::testing::Test {
 protected:
  // Creates the directory with its parents under the data root and returns its full path, used
  // both to build a bundle and as the expected lookup result.
  fs::path makeDir(const fs::path& relative) {
    const fs::path dir = env_.dataRoot() / relative;
    fs::create_directories(dir);
    return dir;
  }
  // Writes one byte after creating the parent directories; lookups care only that the file exists.
  static void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }

  kavrel::test::TestEnvironment env_;
};

// A fresh environment makes no resource bundle reachable, and each lookup answers null or nullopt.
TEST_F(ResourceHelperTest, NoBundleUntilTheHostMakesOneReachable) {
  EXPECT_EQ(KavrelResourceHelper::resourceBundle(), nullptr);
  EXPECT_EQ(KavrelResourceHelper::imageNamed("kavrel_default_app_icon", nullptr), nullptr);
  EXPECT_EQ(KavrelResourceHelper::resourceURLForName("x", "", "png", nullptr), std::nullopt);
}

TEST_F(ResourceHelperTest, ShippedBundleHoldsTheLibraryImages) {
  ASSERT_TRUE(services::registerLoadedBundle(shippedResourceBundle()));
  auto bundle = KavrelResourceHelper::resourceBundle();
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->bundleIdentifier(), "com.kavrel.sdk.resources");
  // Both images are 60 by 60 points; a pixel width of 180 shows the @3x file was chosen, matching
  // the main screen's scale of 3.
  for (const char* name : {"kavrel_default_app_icon", "kavrel_splash_shake"}) {
    auto image = KavrelResourceHelper::imageNamed(name, nullptr);
    ASSERT_NE(image, nullptr) << name;
    EXPECT_EQ(image->size(), (ui::Size{60, 60})) << name;
    EXPECT_EQ(image->pixelWidth(), 180) << name << ": the variant of the 3x screen";
  }
  EXPECT_EQ(KavrelResourceHelper::imageNamed("", nullptr), nullptr);
  EXPECT_EQ(KavrelResourceHelper::imageNamed("missing_image", nullptr), nullptr);
}

TEST_F(ResourceHelperTest, BundleIsFoundInsideTheMainBundleOrARegisteredOne) {
  const fs::path host = makeDir("Host.app");
  // A symlink rather than a copy, so the nested bundle holds exactly the shipped files.
  fs::create_directory_symlink(shippedResourceBundle(), host / "KavrelAdSDK.bundle");
  foundation::Bundle::setMainBundlePath(host);
  auto inMain = KavrelResourceHelper::resourceBundle();
  ASSERT_NE(inMain, nullptr);
  EXPECT_EQ(inMain->bundlePath().filename(), "KavrelAdSDK.bundle");

  // With no main bundle the nested resource bundle is hidden; registering the host, not the
  // resource bundle itself, reaches it again, so registered bundles are searched inside as well.
  foundation::Bundle::setMainBundlePath({});
  EXPECT_EQ(KavrelResourceHelper::resourceBundle(), nullptr);
  services::registerLoadedBundle(host);
  EXPECT_NE(KavrelResourceHelper::resourceBundle(), nullptr);

  auto hostBundle = foundation::Bundle::bundleWithPath(host);
  // The name is accepted with or without the .bundle suffix; an empty or unknown name gives null.
  EXPECT_NE(KavrelResourceHelper::resourceBundleNamed("KavrelAdSDK.bundle", hostBundle), nullptr);
  EXPECT_NE(KavrelResourceHelper::resourceBundleNamed("KavrelAdSDK", hostBundle), nullptr);
  EXPECT_EQ(KavrelResourceHelper::resourceBundleNamed("", hostBundle), nullptr);
  EXPECT_EQ(KavrelResourceHelper::resourceBundleNamed("Other", hostBundle), nullptr);
}

TEST_F(ResourceHelperTest, ResourceLookupPrefersTheSubdirectoryAndCachesHitsOnly) {
  const fs::path dir = makeDir("Res.bundle");
  touch(dir / "top.json");
  touch(dir / "data" / "inner.json");
  touch(dir / "data" / "top.json");
  auto bundle = foundation::Bundle::bundleWithPath(dir);

  EXPECT_EQ(KavrelResourceHelper::resourceURLForName("inner", "data", "json", bundle),
            dir / "data" / "inner.json");
  // Both data/top.json and a top-level top.json exist, and the subdirectory copy wins.
  EXPECT_EQ(KavrelResourceHelper::resourceURLForName("top", "data", "json", bundle),
            dir / "data" / "top.json");
  EXPECT_EQ(KavrelResourceHelper::resourceURLForName("top", "images", "json", bundle), dir / "top.json")
      << "a missing subdirectory falls back to the top level";
  EXPECT_EQ(KavrelResourceHelper::resourceURLForName("top", "../..", "json", bundle), dir / "top.json")
      << "a subdirectory that leaves the bundle is not searched";

  // The file is deleted after a hit, yet the same path comes back, so hits are answered from a
  // cache without checking the disk again.
  fs::remove(dir / "data" / "inner.json");
  EXPECT_EQ(KavrelResourceHelper::resourceURLForName("inner", "data", "json", bundle),
            dir / "data" / "inner.json")
      << "the second call answers from the cache";

  // A miss is not cached: once late.txt exists the same query finds it.
  EXPECT_EQ(KavrelResourceHelper::resourceURLForName("late", "", "txt", bundle), std::nullopt);
  touch(dir / "late.txt");
  EXPECT_EQ(KavrelResourceHelper::resourceURLForName("late", "", "txt", bundle), dir / "late.txt");
  EXPECT_EQ(KavrelResourceHelper::resourceURLForName("", "", "txt", bundle), std::nullopt);
}

TEST_F(ResourceHelperTest, PlainPngFileIsAnImageToo) {
  const fs::path dir = makeDir("Plain.bundle");
  // Copies the @2x splash image under a name with no scale suffix; its own 120-pixel width shows
  // the plain file was loaded.
  fs::copy_file(shippedResourceBundle() / "kavrel_splash_shake@2x.png", dir / "plain.png");
  auto image = KavrelResourceHelper::imageNamed("plain", foundation::Bundle::bundleWithPath(dir));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelWidth(), 120);
}

// View subclass whose className gives the typed lookup a class to match and the log its expected
// name.
struct MarkerView : ui::View {
  const char* className() const override { return "MarkerView"; }
};

TEST_F(ResourceHelperTest, ViewSearchIsPreOrderFromTheRoot) {
  auto root = ui::View::create();
  auto branch = ui::View::create();
  auto deep = std::make_shared<MarkerView>();
  auto sibling = ui::View::create();
  root->addSubview(branch);
  branch->addSubview(deep);
  root->addSubview(sibling);
  deep->setAccessibilityIdentifier("target");
  sibling->setAccessibilityIdentifier("target");

  // deep is found before sibling although sibling sits higher: the search walks branch's whole
  // subtree before root's next child.
  EXPECT_EQ(KavrelResourceHelper::findViewByAccessibilityIdentifier("target", root), deep);
  root->setAccessibilityIdentifier("target");
  // The root is checked before any subview.
  EXPECT_EQ(KavrelResourceHelper::findViewByAccessibilityIdentifier("target", root), root);
  EXPECT_EQ(KavrelResourceHelper::findViewByAccessibilityIdentifier("", root), nullptr);
  EXPECT_EQ(KavrelResourceHelper::findViewByAccessibilityIdentifier("target", nullptr), nullptr);
  root->setAccessibilityIdentifier("");

  EXPECT_EQ(KavrelResourceHelper::findViewByAccessibilityIdentifier<MarkerView>("target", root), deep);
  std::vector<std::string> lines;
  KavrelLogger::setDebugMode(true);
  KavrelLogger::setOutputHandler([&lines](int64_t, const std::string& tag, const std::string& message) {
    lines.push_back(tag + " " + message);
  });
  // Now only sibling, a plain View, carries "other", so the typed search returns null and logs the
  // expected and actual class names.
  sibling->setAccessibilityIdentifier("other");
  EXPECT_EQ(KavrelResourceHelper::findViewByAccessibilityIdentifier<MarkerView>("other", root), nullptr);
  // Logger handler and debug mode are global, so both are reset before checking the captured
  // lines.
  KavrelLogger::setOutputHandler(nullptr);
  KavrelLogger::setDebugMode(false);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "KavrelSdk.ResourceHelper View type mismatch: expected=MarkerView, actual=View"});
}

}  // namespace
