/*
 * Tests of the video source builder and the player config builder. The source builder throws on an
 * empty URL, skips headers with empty names and hands out a copy that later builder calls cannot
 * change. The config clamps the progress interval up to 500 ms while keeping the raw value. The
 * default config is one shared instance with a 15000 ms read timeout.
 */
#include <gtest/gtest.h>

#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Media/KavrelVideoPlayerConfig.h"
#include "Sources/Media/KavrelVideoSource.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::test {
namespace {

TEST(KavrelVideoSourceTest, BuildRefusesAnEmptyURLAndCopiesTheRest) {
  try {
    KavrelVideoSource::builderWithURL("")->build();
    FAIL() << "an empty URL was built";
  } catch (const KavrelException& e) {
    // The exception carries a name and a reason, both checked exactly.
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    EXPECT_EQ(e.reason(), "Video URL must not be null or empty");
  }

  auto builder = KavrelVideoSource::builderWithURL("https://cdn.example/a.mp4");
  // A header with an empty name is dropped without an error, so only X-A is kept.
  builder->addHeader("", "ignored")->addHeader("X-A", "1")->withLocal(true);
  auto source = builder->build();
  // The builder going on afterwards doesn't reach a built source.
  builder->withHeaders({})->withLocal(false);
  EXPECT_EQ(source->url(), "https://cdn.example/a.mp4");
  EXPECT_TRUE(source->isLocal());
  EXPECT_EQ(source->headers(), (KavrelVideoSource::Headers{{"X-A", "1"}}));
  EXPECT_TRUE(
      source->description().starts_with("KavrelVideoSource{url='https://cdn.example/a.mp4', isLocal=YES"));
}

TEST(KavrelVideoPlayerConfigTest, ProgressIntervalIsNeverBelow500Ms) {
  TestEnvironment env;
  // Pairs of configured and effective interval: anything below 500, including -1, becomes 500, and
  // 750 stays as it is.
  const std::pair<int64_t, int64_t> cases[] = {{100, 500}, {500, 500}, {750, 750}, {-1, 500}};
  for (const auto& [configured, effective] : cases) {
    auto config = KavrelVideoPlayerConfig::builder()->withProgressIntervalMs(configured)->build();
    EXPECT_EQ(config->progressIntervalMs(), effective) << configured;
    // The raw getter returns the value as configured, even when it is negative.
    EXPECT_EQ(config->rawProgressIntervalMs(), configured);
  }
  auto defaults = KavrelVideoPlayerConfig::defaultConfig();
  EXPECT_EQ(defaults->progressIntervalMs(), 500);
  EXPECT_EQ(defaults->readTimeoutMs(), 15000);
  // defaultConfig() returns the same shared object each time.
  EXPECT_EQ(KavrelVideoPlayerConfig::defaultConfig(), defaults);
}

}  // namespace
}  // namespace kavrel::test
