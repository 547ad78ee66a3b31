/*
 * Checks KavrelAdConfig, its builder and the KavrelAdConfigBounds number helpers: the defaults for
 * each ad type, how build() clamps out-of-range fields according to the builder's ad type,
 * copying, reuse of one builder, and the debug-only warnings. The fixture turns on logger debug
 * mode and collects every warn-level message tagged KavrelSdk.AdConfigBounds into warnings_. Each
 * test can then check both the corrected value and the exact text of the warning the correction
 * logged. The handler keeps appending for the whole test, so tests clear warnings_ before the step
 * whose warnings they compare.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdConfigBounds.h"
#include "Support/Platform/TestEnvironment.h"

using nlohmann::json;

namespace {

// Invalid doubles. Where a field is bounded they fall back to the field's default (0.5 for the
// ratio, 15 for the shake threshold) instead of going to 0, and warnings print them as "nan" and
// "inf".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class AdConfigTest : public ::testing::Test {
 protected:
  // Debug mode must be on here, since CorrectionsAreSilentOutsideDebugMode shows corrections log
  // nothing without it. Setting it in every SetUp also undoes that test's switch-off for the tests
  // that run after it.
  void SetUp() override {
    KavrelLogger::setDebugMode(true);
    // The handler captures this, so it fills the warnings_ of the running test only. Other levels
    // and tags are dropped, so lookups or logs elsewhere cannot disturb the vector comparisons.
    KavrelLogger::setOutputHandler([this](int64_t level, const std::string& tag, const std::string& message) {
      if (level == KavrelLogger::kLevelWarn && tag == "KavrelSdk.AdConfigBounds")
        warnings_.push_back(message);
    });
  }

  kavrel::test::TestEnvironment env_;
  // Messages in the order they were logged. Tests compare the whole vector, so one extra or
  // missing warning fails a case.
  std::vector<std::string> warnings_;
};

// Only reward_video and interstitial are checked against the untyped default: reward_video raises
// endCardCloseDelayMs to 3000 and turns showEndCardOnSkip on, while interstitial turns autoEndCard
// off.
TEST_F(AdConfigTest, DefaultsPerAdType) {
  auto plain = KavrelAdConfig::defaultConfig();
  // Exact text of description(), so reordering fields or changing number formatting (0.5, 15)
  // breaks this line.
  EXPECT_EQ(
      plain->description(),
      "AdConfig{skipDelayMs=5000, endCardCloseDelayMs=0, rewardConditionPercent=90, orientation='portrait', "
      "muted=false, autoEndCard=true, closeDelayMs=0, splashDurationMs=5000, ctaShow=true, ctaDelayMs=0, "
      "autoRefreshEnabled=false, refreshIntervalSec=0, showEndCardOnSkip=false, fullScreenClickable=false, "
      "shakeEnabled=false, shakeThreshold=15, shakeCooldownMs=1500, recommendedLayout='', "
      "closeButtonRequired=false, viewabilityMinDurationMs=1000, viewabilityMinRatio=0.5}");
  // The plain default carries no ad type, which is the "untyped" case the bounds tests refer to.
  EXPECT_FALSE(plain->adType().has_value());

  auto reward = KavrelAdConfig::defaultConfigForAdType("reward_video");
  EXPECT_EQ(reward->endCardCloseDelayMs(), 3000);
  EXPECT_TRUE(reward->isAutoEndCard());
  EXPECT_TRUE(reward->isShowEndCardOnSkip());
  EXPECT_EQ(reward->adType(), "reward_video");

  auto interstitial = KavrelAdConfig::defaultConfigForAdType("interstitial");
  EXPECT_FALSE(interstitial->isAutoEndCard());
  EXPECT_FALSE(interstitial->isShowEndCardOnSkip());
  EXPECT_EQ(interstitial->endCardCloseDelayMs(), 0);

  // Type names are matched exactly.
  EXPECT_TRUE(KavrelAdConfig::defaultConfigForAdType("Reward_Video")->isAutoEndCard());
  // "Reward_Video" matches no type, so it gets the untyped defaults: autoEndCard stays true as in
  // the plain default, but showEndCardOnSkip stays false.
  EXPECT_FALSE(KavrelAdConfig::defaultConfigForAdType("Reward_Video")->isShowEndCardOnSkip());
  // No defaults are out of range, so building them logs no correction.
  EXPECT_TRUE(warnings_.empty());
}

// Building from fields is building with a builder of the type holding the same values: the same defaults,
// the same corrections.
TEST_F(AdConfigTest, FieldsBuildWhatABuilderOfTheirTypeBuilds) {
  // An absent type, six named types and one unknown name, so both the untyped rule and the
  // fallback for unknown names are compared.
  for (const std::optional<std::string>& type :
       {std::optional<std::string>(), std::optional<std::string>("splash"),
        std::optional<std::string>("banner"), std::optional<std::string>("interstitial"),
        std::optional<std::string>("native_self_render"), std::optional<std::string>("native_template"),
        std::optional<std::string>("reward_video"), std::optional<std::string>("other")}) {
    // Label used only in failure messages.
    const std::string name = type.value_or("(none)");
    auto fields = KavrelAdConfig::defaultFieldsForAdType(type);
    auto builder = KavrelAdConfig::builderForAdType(type);
    EXPECT_EQ(fields.adType, type) << name;
    // Unchanged defaults must already give equal configurations on both paths.
    EXPECT_TRUE(*KavrelAdConfig::createWithFields(fields) == *builder->build()) << name;

    // For the untyped default skip of 5000 this gives -4000, which is out of range for the types
    // that bound the skip delay and kept for those that don't.
    fields.skipDelayMs = builder->fields().skipDelayMs - 9000;
    builder->setSkipDelayMs(fields.skipDelayMs);
    // The same out-of-range values go to the fields and to the builder, so the comparison at the
    // end shows both paths apply the same corrections for each type.
    fields.closeDelayMs = -2;
    builder->setCloseDelayMs(-2);
    fields.rewardConditionPercent = 150;
    builder->setRewardConditionPercent(150);
    fields.refreshIntervalSec = 5;
    builder->setRefreshIntervalSec(5);
    fields.shakeThreshold = -3;
    builder->setShakeThreshold(-3);
    fields.viewabilityMinRatio = 2;
    builder->setViewabilityMinRatio(2);
    fields.orientation = "landscape";
    builder->setOrientation("landscape");
    // createWithFields runs the same per-type corrections that build() does; the ratio of 2 is the
    // one value the test checks directly.
    auto fromFields = KavrelAdConfig::createWithFields(fields);
    EXPECT_TRUE(*fromFields == *builder->build()) << name;
    EXPECT_EQ(fromFields->viewabilityMinRatio(), 1.0) << name;  // corrected for every type
  }
}

// One row of the correction table: the type the builder is made for, a setter to apply, a getter
// read back, the value expected after build() and the exact warnings in order.
struct SanitizeCase {
  const char* name;
  std::optional<std::string> adType;
  // Applied to a fresh builder for the row's type, so only this one field differs from that type's
  // defaults.
  std::function<void(KavrelAdConfigBuilder&)> set;
  // Returns double so integer and floating fields share the expected column. Integers up to 500
  // convert exactly, so EXPECT_EQ stays exact.
  std::function<double(const KavrelAdConfig&)> get;
  double expected;
  std::vector<std::string> warnings;
};

// Each type bounds only some fields: a value a type doesn't bound passes through unchanged and
// logs nothing, which the "leaves ... alone" rows pin down.
TEST_F(AdConfigTest, BuildCorrectsTheFieldsItsTypeBounds) {
  using B = KavrelAdConfigBuilder;
  using C = KavrelAdConfig;
  // Getter shapes reused across rows; each one widens the field to double.
  auto percent = [](const C& c) { return double(c.rewardConditionPercent()); };
  auto ratio = [](const C& c) { return c.viewabilityMinRatio(); };
  auto refresh = [](const C& c) { return double(c.refreshIntervalSec()); };
  auto skip = [](const C& c) { return double(c.skipDelayMs()); };
  auto close = [](const C& c) { return double(c.closeDelayMs()); };
  auto threshold = [](const C& c) { return c.shakeThreshold(); };
  // Empty optional standing for an untyped builder.
  const std::optional<std::string> none;
  // Rules the rows pin down: reward_video clamps its percent to 0..100 with both ends kept. The
  // ratio and viewability duration are bounded for every type. A refresh of 10 is lifted to 15
  // only for "banner", while 0 (off) and 30 stay. Negative refresh becomes 0 for typed and untyped
  // builders alike. A skip of -1 becomes 0 only untyped. The unknown name "Banner" follows the
  // untyped rule.
  const std::vector<SanitizeCase> cases = {
      {"reward percent above 100",
       "reward_video",
       [](B& b) { b.setRewardConditionPercent(150); },
       percent,
       100,
       {"Invalid ad config reward_condition_percent=150, sanitized to 100"}},
      {"reward percent below 0",
       "reward_video",
       [](B& b) { b.setRewardConditionPercent(-3); },
       percent,
       0,
       {"Invalid ad config reward_condition_percent=-3, sanitized to 0"}},
      {"reward percent 100 kept",
       "reward_video",
       [](B& b) { b.setRewardConditionPercent(100); },
       percent,
       100,
       {}},
      {"reward percent 0 kept", "reward_video", [](B& b) { b.setRewardConditionPercent(0); }, percent, 0, {}},
      {"reward video leaves close delay alone",
       "reward_video",
       [](B& b) { b.setCloseDelayMs(-5); },
       close,
       -5,
       {}},
      {"ratio NaN",
       "banner",
       [](B& b) { b.setViewabilityMinRatio(kNaN); },
       ratio,
       0.5,
       {"Invalid ad config viewability_min_ratio=nan, sanitized to 0.5"}},
      {"ratio below 0",
       none,
       [](B& b) { b.setViewabilityMinRatio(-0.2); },
       ratio,
       0,
       {"Invalid ad config viewability_min_ratio=-0.2, sanitized to 0"}},
      {"ratio above 1",
       "native_self_render",
       [](B& b) { b.setViewabilityMinRatio(1.7); },
       ratio,
       1,
       {"Invalid ad config viewability_min_ratio=1.7, sanitized to 1"}},
      {"viewability duration for every type",
       "native_self_render",
       [](B& b) { b.setViewabilityMinDurationMs(-1); },
       [](const C& c) { return double(c.viewabilityMinDurationMs()); },
       0,
       {"Invalid ad config viewability_min_duration_ms=-1, sanitized to 0"}},
      {"banner refresh 10 lifted to 15",
       "banner",
       [](B& b) { b.setRefreshIntervalSec(10); },
       refresh,
       15,
       {"Invalid ad config refresh_interval_sec=10, sanitized to 15"}},
      {"banner refresh -5 off",
       "banner",
       [](B& b) { b.setRefreshIntervalSec(-5); },
       refresh,
       0,
       {"Invalid ad config refresh_interval_sec=-5, sanitized to 0"}},
      {"banner refresh 0 kept", "banner", [](B& b) { b.setRefreshIntervalSec(0); }, refresh, 0, {}},
      {"banner refresh 30 kept", "banner", [](B& b) { b.setRefreshIntervalSec(30); }, refresh, 30, {}},
      {"untyped refresh 10 not lifted", none, [](B& b) { b.setRefreshIntervalSec(10); }, refresh, 10, {}},
      {"untyped refresh -5",
       none,
       [](B& b) { b.setRefreshIntervalSec(-5); },
       refresh,
       0,
       {"Invalid ad config refresh_interval_sec=-5, sanitized to 0"}},
      {"splash shake threshold infinity",
       "splash",
       [](B& b) { b.setShakeThreshold(kInf); },
       threshold,
       15,
       {"Invalid ad config shake_threshold=inf, sanitized to 15"}},
      {"splash shake threshold negative",
       "splash",
       [](B& b) { b.setShakeThreshold(-2.0); },
       threshold,
       0,
       {"Invalid ad config shake_threshold=-2, sanitized to 0"}},
      {"splash leaves skip delay alone", "splash", [](B& b) { b.setSkipDelayMs(-100); }, skip, -100, {}},
      {"splash duration",
       "splash",
       [](B& b) { b.setSplashDurationMs(-1); },
       [](const C& c) { return double(c.splashDurationMs()); },
       0,
       {"Invalid ad config splash_duration_ms=-1, sanitized to 0"}},
      {"splash shake cooldown",
       "splash",
       [](B& b) { b.setShakeCooldownMs(-1); },
       [](const C& c) { return double(c.shakeCooldownMs()); },
       0,
       {"Invalid ad config shake_cooldown_ms=-1, sanitized to 0"}},
      {"interstitial close delay",
       "interstitial",
       [](B& b) { b.setCloseDelayMs(-5); },
       close,
       0,
       {"Invalid ad config close_delay_ms=-5, sanitized to 0"}},
      {"interstitial end-card close delay",
       "interstitial",
       [](B& b) { b.setEndCardCloseDelayMs(-1); },
       [](const C& c) { return double(c.endCardCloseDelayMs()); },
       0,
       {"Invalid ad config endcard_close_delay_ms=-1, sanitized to 0"}},
      {"interstitial leaves reward percent alone",
       "interstitial",
       [](B& b) { b.setRewardConditionPercent(500); },
       percent,
       500,
       {}},
      {"native template cta delay",
       "native_template",
       [](B& b) { b.setCtaDelayMs(-1); },
       [](const C& c) { return double(c.ctaDelayMs()); },
       0,
       {"Invalid ad config cta_delay_ms=-1, sanitized to 0"}},
      {"native template leaves skip delay alone",
       "native_template",
       [](B& b) { b.setSkipDelayMs(-1); },
       skip,
       -1,
       {}},
      {"native self-render keeps skip -1",
       "native_self_render",
       [](B& b) { b.setSkipDelayMs(-1); },
       skip,
       -1,
       {}},
      {"untyped skip -1",
       none,
       [](B& b) { b.setSkipDelayMs(-1); },
       skip,
       0,
       {"Invalid ad config skip_delay_ms=-1, sanitized to 0"}},
      {"unknown type takes the untyped rule",
       "Banner",
       [](B& b) { b.setRefreshIntervalSec(10); },
       refresh,
       10,
       {}},
      {"untyped shake threshold NaN",
       none,
       [](B& b) { b.setShakeThreshold(kNaN); },
       threshold,
       15,
       {"Invalid ad config shake_threshold=nan, sanitized to 15"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so each row compares only the warnings its own build() logged.
    warnings_.clear();
    // A fresh builder per row, so no setter from an earlier row carries over.
    auto builder = KavrelAdConfig::builderForAdType(c.adType);
    c.set(*builder);
    auto config = builder->build();
    EXPECT_EQ(c.get(*config), c.expected);
    EXPECT_EQ(warnings_, c.warnings);
    // Correcting fields never changes the ad type the builder was made for.
    EXPECT_EQ(config->adType(), c.adType);
  }
}

TEST_F(AdConfigTest, CopyIsANewEqualConfigurationAndLogsNothing) {
  // reward_video clamps the skip delay but not the close delay, the orientation or the shake
  // threshold, so after build the NaN and "sideways" survive and -5 stays.
  auto original = KavrelAdConfig::builderForAdType("reward_video")
                      ->withSkipDelayMs(-7)
                      ->withCloseDelayMs(-5)
                      ->withOrientation("sideways")
                      ->withRecommendedLayout(std::nullopt)
                      ->withShakeThreshold(kNaN)
                      ->withMuted(true)
                      ->withViewabilityMinRatio(0.25)
                      ->build();
  // The -7 skip delay is clamped to 0 for reward_video.
  EXPECT_EQ(original->skipDelayMs(), 0);
  EXPECT_EQ(original->closeDelayMs(), -5);
  EXPECT_EQ(original->orientation(), "sideways");
  EXPECT_FALSE(original->recommendedLayout().has_value());
  EXPECT_NE(original->description().find("orientation='sideways'"), std::string::npos);
  // An absent recommended layout prints as '(null)', while the default configuration prints ''.
  EXPECT_NE(original->description().find("recommendedLayout='(null)'"), std::string::npos);

  // The build above logged the skip-delay correction, so clearing lets the next check see only
  // what copy() logs.
  warnings_.clear();
  auto copy = original->copy();
  EXPECT_NE(copy.get(), original.get());
  // Equal although shakeThreshold is NaN in both, so equality must hold for a NaN field that plain
  // double comparison would call unequal.
  EXPECT_TRUE(*copy == *original);
  EXPECT_EQ(copy->adType(), "reward_video");
  EXPECT_TRUE(std::isnan(copy->shakeThreshold()));
  // Copying runs no correction that logs, even though the source holds a NaN threshold and a
  // negative close delay.
  EXPECT_TRUE(warnings_.empty());
  // The changed muted, ratio and orientation values make it differ from the untyped default.
  EXPECT_FALSE(*KavrelAdConfig::defaultConfig() == *original);
}

TEST_F(AdConfigTest, BuilderSettersChainAndTheBuilderCanBuildAgain) {
  auto builder = KavrelAdConfig::builderForAdType("splash");
  // Each with* call returns the builder, so calls chain; the set* forms are used where chaining
  // isn't needed.
  builder->withSplashDurationMs(3000)->withCtaShow(false)->withShakeEnabled(true)->withFullScreenClickable(
      true);
  EXPECT_EQ(builder->splashDurationMs(), 3000);
  auto first = builder->build();
  // Changed after the first build, which must not reach the configuration already built.
  builder->setSplashDurationMs(-1);
  auto second = builder->build();
  EXPECT_EQ(first->splashDurationMs(), 3000);
  // Splash clamps the -1 duration to 0 at build time, while the flags set before the first build
  // carry into the second.
  EXPECT_EQ(second->splashDurationMs(), 0);
  EXPECT_FALSE(second->isCtaShow());
  EXPECT_TRUE(second->isShakeEnabled());
  EXPECT_TRUE(second->isFullScreenClickable());
  EXPECT_EQ(builder->splashDurationMs(), -1);  // the builder keeps what it was given
}

TEST_F(AdConfigTest, NumberVariantsReadAnyNumberAndPassNothingThrough) {
  using Bounds = KavrelAdConfigBounds;
  // One call to a bounds helper on an optional JSON value, with the optional JSON result it should
  // return.
  struct Case {
    const char* name;
    std::function<std::optional<json>(const std::optional<json>&)> bound;
    std::optional<json> input;
    std::optional<json> expected;
  };
  // Absent input, JSON null and a non-number (the array) all give nothing. 1e300 saturates to the
  // upper bound (1.0, 100) instead of overflowing an integer conversion. 12.7 truncates to 12, -9
  // becomes 0, NaN takes the given fallback 15.0, and the banner refresh helper lifts 10 to 15.
  const std::vector<Case> cases = {
      {"ratio of nothing", [](auto& v) { return Bounds::ratioNumberForField("viewability_min_ratio", v); },
       std::nullopt, std::nullopt},
      {"ratio of JSON null", [](auto& v) { return Bounds::ratioNumberForField("viewability_min_ratio", v); },
       json(nullptr), std::nullopt},
      {"ratio 1e300", [](auto& v) { return Bounds::ratioNumberForField("viewability_min_ratio", v); },
       json(1e300), json(1.0)},
      {"ratio integer 0", [](auto& v) { return Bounds::ratioNumberForField("viewability_min_ratio", v); },
       json(0), json(0.0)},
      {"percent 1e300 saturates",
       [](auto& v) { return Bounds::percentNumberForField("reward_condition_percent", v); }, json(1e300),
       json(100)},
      {"integer truncates a double",
       [](auto& v) { return Bounds::nonNegativeIntegerNumberForField("cta_delay_ms", v); }, json(12.7),
       json(12)},
      {"long long negative",
       [](auto& v) { return Bounds::nonNegativeLongLongNumberForField("close_delay_ms", v); }, json(-9),
       json(0)},
      {"float NaN takes the fallback",
       [](auto& v) { return Bounds::nonNegativeFloatNumberForField("shake_threshold", v, 15.0); }, json(kNaN),
       json(15.0)},
      {"banner refresh 10", [](auto& v) { return Bounds::bannerRefreshIntervalNumberForValue(v); }, json(10),
       json(15)},
      {"banner refresh of nothing", [](auto& v) { return Bounds::bannerRefreshIntervalNumberForValue(v); },
       std::nullopt, std::nullopt},
      {"an array isn't a number",
       [](auto& v) { return Bounds::percentNumberForField("reward_condition_percent", v); }, json::array({5}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bound(c.input), c.expected);
  }

  // Warnings from the table above are dropped so the silence checks start empty.
  warnings_.clear();
  Bounds::ratioNumberForField("viewability_min_ratio", std::nullopt);
  Bounds::percentNumberForField("reward_condition_percent", json(55));
  // Neither absent input nor the in-range 55 logs a warning.
  EXPECT_TRUE(warnings_.empty());
  Bounds::ratioNumberForField("viewability_min_ratio", json(1e300));
  // The value in the warning uses the default stream form of a double, so 1e300 prints as 1e+300.
  EXPECT_EQ(warnings_,
            std::vector<std::string>{"Invalid ad config viewability_min_ratio=1e+300, sanitized to 1"});
}

TEST_F(AdConfigTest, CorrectionsAreSilentOutsideDebugMode) {
  // Overrides SetUp's setting for this test only; the next test's SetUp turns it back on.
  KavrelLogger::setDebugMode(false);
  auto config = KavrelAdConfig::builderForAdType("reward_video")->withRewardConditionPercent(150)->build();
  // The correction still happens; only its warning is dropped.
  EXPECT_EQ(config->rewardConditionPercent(), 100);
  EXPECT_TRUE(warnings_.empty());
}

}  // namespace
