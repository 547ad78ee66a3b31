#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Demo/KavrelDemoSignals.h"
#include "Support/Platform/TestEnvironment.h"

// The removal of the demo's temporary folder on a normal exit (the signal path runs the same removal).
namespace {

namespace fs = std::filesystem;

class DemoTemporaryFolderTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

// The folder goes whole: nested directories, each with more entries than one read of a directory returns,
// and a link out of the folder, which goes without what it points at.
TEST_F(DemoTemporaryFolderTest, RemovesANestedTreeWithoutFollowingLinks) {
  const fs::path outside = env_.dataRoot() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "kept.txt") << "kept";
  const fs::path folder = env_.dataRoot() / "kavrel-demo-folder";
  fs::path level = folder;
  for (int depth = 0; depth < 3; ++depth) {
    level /= "level-" + std::to_string(depth);
    fs::create_directories(level);
    for (int i = 0; i < 300; ++i) std::ofstream(level / ("a-longer-file-name-" + std::to_string(i))) << i;
  }
  fs::create_directory_symlink(outside, folder / "link");
  ASSERT_TRUE(fs::exists(level / "a-longer-file-name-299"));

  KavrelDemoSetTemporaryFolder(folder);
  KavrelDemoRemoveTemporaryFolder();
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_TRUE(fs::exists(outside / "kept.txt"));

  // Removed once: a later removal (a signal's) leaves a folder of the same name alone.
  fs::create_directories(folder);
  KavrelDemoRemoveTemporaryFolder();
  EXPECT_TRUE(fs::exists(folder));
}

}  // namespace
