/*
 * Checks the loaded-bundle registry and the executable directory lookup. bundleDir writes a
 * minimal Info.plist holding only a bundle identifier, which is what the registry reports back.
 * Registration accepts only existing directories, keeps the order of first registration and treats
 * differently spelled paths to the same directory as one entry. runProcessResets empties the
 * registry.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Services/LoadedBundles.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::services {
namespace {
namespace fs = std::filesystem;

class LoadedBundlesTest : public ::testing::Test {
 protected:
  fs::path bundleDir(const std::string& name, const std::string& identifier) {
    const fs::path dir = env_.dataRoot() / name;
    fs::create_directories(dir);
    std::ofstream(dir / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>"
        << identifier << "</string></dict></plist>\n";
    return dir;
  }

  test::TestEnvironment env_;
};

TEST_F(LoadedBundlesTest, RegistersDirectoriesOnceInOrder) {
  const auto first = bundleDir("First.bundle", "com.example.first");
  const auto second = bundleDir("Second.bundle", "com.example.second");
  EXPECT_TRUE(registerLoadedBundle(first));
  EXPECT_TRUE(registerLoadedBundle(second));
  // A trailing "." and separator still name the First.bundle directory, so this returns true
  // without adding a third entry.
  EXPECT_TRUE(registerLoadedBundle(first / "." / ""));  // the same directory again
  EXPECT_FALSE(registerLoadedBundle(env_.dataRoot() / "missing"));
  std::ofstream(env_.dataRoot() / "file.txt") << "x";
  // A regular file is refused just like a missing path.
  EXPECT_FALSE(registerLoadedBundle(env_.dataRoot() / "file.txt"));

  const auto bundles = loadedBundles();
  ASSERT_EQ(bundles.size(), 2u);
  EXPECT_EQ(bundles[0]->bundleIdentifier(), "com.example.first");
  EXPECT_EQ(bundles[1]->bundleIdentifier(), "com.example.second");
  ASSERT_NE(loadedBundleWithIdentifier("com.example.second"), nullptr);
  EXPECT_EQ(loadedBundleWithIdentifier("com.example.second")->bundlePath().filename(), "Second.bundle");
  EXPECT_EQ(loadedBundleWithIdentifier("com.example.none"), nullptr);

  foundation::runProcessResets();
  EXPECT_TRUE(loadedBundles().empty());
}

TEST_F(LoadedBundlesTest, ExecutableDirectoryHoldsThisTest) {
  const auto dir = executableDirectory();
  ASSERT_TRUE(dir.has_value());
  // Relies on the test binary's own file name, test_Platform_Services, sitting in the returned
  // directory.
  EXPECT_TRUE(fs::exists(*dir / "test_Platform_Services"));
}

}  // namespace
}  // namespace kavrel::platform::services
