#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Demo/KavrelDemoOptions.h"

namespace {

using Args = std::vector<std::string>;

TEST(DemoOptionsTest, DefaultsToEveryFormatOfTheBuildAndItsOwnServer) {
  std::string error;
  auto options = KavrelDemoOptions::parse({}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->formats, KavrelDemoOptions::availableFormats());
  EXPECT_FALSE(options->serverAddress);
  EXPECT_FALSE(options->adServerProgram.empty());

  options = KavrelDemoOptions::parse(
      {"--formats", "splash,reward,splash", "--server", "127.0.0.1:8443", "--ca", "/tmp/ca.pem"}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->formats, (std::vector<int>{0, 2}));
  EXPECT_EQ(options->serverAddress, "127.0.0.1:8443");
}

// Each of these is a usage error, which the program answers with exit status 2.
TEST(DemoOptionsTest, UsageErrorsAreRefusedWithAReason) {
  const std::vector<Args> cases = {
      {"--formats", "video"}, {"--formats"}, {"--server", "127.0.0.1:1"},     {"--ca", "/tmp/ca.pem"},
      {"--server", "8443"},   {"--bogus"},   {"--formats", "reward,,splash"},
  };
  for (const auto& args : cases) {
    std::string error;
    EXPECT_FALSE(KavrelDemoOptions::parse(args, &error)) << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
