/*
 * Tests KavrelDemoOptions::parse, which turns the demo's arguments into a format list, an optional
 * server address and the ad server program to run. Errors come back through the error pointer as
 * exact messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Demo/KavrelDemoOptions.h"

namespace {

using Args = std::vector<std::string>;

TEST(DemoOptionsTest, DefaultsToEveryFormatOfTheBuildAndItsOwnServer) {
  std::string error;
  // With no arguments every format of the build is chosen, no server is set, and the demo uses its
  // own server program.
  auto options = KavrelDemoOptions::parse({}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->formats, KavrelDemoOptions::availableFormats());
  EXPECT_FALSE(options->serverAddress);
  EXPECT_FALSE(options->adServerProgram.empty());

  options = KavrelDemoOptions::parse(
      {"--formats", "splash,reward,splash", "--server", "127.0.0.1:8443", "--ca", "/tmp/ca.pem"}, &error);
  ASSERT_TRUE(options) << error;
  // Three names give two entries: the repeated splash is kept only once.
  EXPECT_EQ(options->formats, (std::vector<int>{0, 2}));
  EXPECT_EQ(options->serverAddress, "127.0.0.1:8443");
}

// Each of these is a usage error, which the program answers with exit status 2, saying what is wrong.
TEST(DemoOptionsTest, UsageErrorsAreRefusedWithAReason) {
  struct Case {
    Args args;
    std::string error;
  };
  // The entries of a format list are numbered from 1 in the messages, and empty entries are
  // refused at the start, in the middle and at the end.
  const std::vector<Case> cases = {
      {{"--formats", "video"}, "unknown format video"},
      {{"--formats"}, "--formats needs a value"},
      {{"--server", "127.0.0.1:1"}, "--server and --ca go together"},
      {{"--ca", "/tmp/ca.pem"}, "--server and --ca go together"},
      {{"--server", "8443"}, "--server wants HOST:PORT"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--formats", "reward,,splash"}, "--formats reward,,splash: entry 2 is empty"},
      {{"--formats", "reward,"}, "--formats reward,: entry 2 is empty"},
      {{"--formats", ",reward"}, "--formats ,reward: entry 1 is empty"},
  };
  for (const auto& c : cases) {
    std::string error;
    // The argument list is printed into the message, so a failing case can be found.
    EXPECT_FALSE(KavrelDemoOptions::parse(c.args, &error)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(error, c.error) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
