/*
 * Tests the shake detector, which turns accelerometer samples into click callbacks. make() builds
 * a detector whose sensor gate reads the fixture's gate flag and whose shake handler counts
 * clicks; tests read clicks only after running the environment until idle. A test can drive
 * samples by hand, using startForTestingAtTimestampMs and processAcceleration, or through a
 * scripted motion manager on the test clock. The gate is consulted at start, on incoming samples
 * and on pause, and a closed gate stops the detector. The last test checks the splash sensor
 * permission against the config switch and the privacy provider.
 */
#include <KavrelAdSDK/KavrelPrivacyProvider.h>
#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Services/MotionManager.h"
#include "Sources/Ads/Controller/KavrelSdkConfigSource.h"
#include "Sources/Ads/SplashBanner/KavrelShakeDetector.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

using kavrel::platform::services::ScriptedMotionManager;

struct ShakeDetectorTest : ::testing::Test {
  kavrel::test::TestEnvironment env;
  bool gate = true;
  int clicks = 0;

  // The defaults equal the floors that create enforces.
  std::shared_ptr<KavrelShakeDetector> make(double threshold = 15, int64_t cooldownMs = 3000) {
    auto d = KavrelShakeDetector::create(threshold, cooldownMs);
    d->setSensorGateEvaluator([this] { return gate; });
    d->setOnShakeHandler([this] { ++clicks; });
    return d;
  }
};

// The threshold floor is 15 and the cooldown floor is 3000 ms. Anything lower, 14.9 and negatives
// included, is raised to the floor; higher values are kept.
TEST_F(ShakeDetectorTest, AdSettingsCannotGoBelowTheFloors) {
  struct Case {
    double threshold;
    int64_t cooldown;
    double expectedThreshold;
    int64_t expectedCooldown;
  } cases[] = {{10, 1000, 15, 3000}, {14.9, 2999, 15, 3000}, {20, 5000, 20, 5000}, {-1, -5, 15, 3000}};
  for (const auto& c : cases) {
    auto d = KavrelShakeDetector::create(c.threshold, c.cooldown);
    EXPECT_EQ(d->threshold(), c.expectedThreshold) << c.threshold;
    EXPECT_EQ(d->cooldownMs(), c.expectedCooldown) << c.cooldown;
  }
}

// Sample by sample on a detector started at t = 0: the first sample only sets the reference, a change
// must be strictly stronger than the threshold, and the start delay and cooldown hold.
TEST_F(ShakeDetectorTest, SamplesDecideShakesByThresholdDelayAndCooldown) {
  auto d = make(10, 1000);  // corrected to 15 m/s² and 3000 ms
  d->startForTestingAtTimestampMs(0);
  // Each change is measured against the previous sample. For example, 30.5 after 15 is 15.5 > 15,
  // so it is a shake. At 6100 the gap from the 3100 shake is exactly 3000, so it is refused, while
  // 6101 passes.
  struct Step {
    double x;
    int64_t t;
    bool shake;
    const char* why;
  } steps[] = {
      {100, 100, false, "first sample only sets the reference"},
      {0, 2999, false, "violent change inside the start delay"},
      {15, 3000, false, "change equal to the threshold"},
      {30.5, 3100, true, "change above the threshold after the delay"},
      {0, 5600, false, "second shake 2.5 s later, inside the cooldown"},
      {40, 6100, false, "exactly the cooldown after the last shake"},
      {0, 6101, true, "past the cooldown"},
  };
  int expected = 0;
  for (const auto& s : steps) {
    // The return value gives the decision at once; the click count is checked only after the
    // environment runs.
    EXPECT_EQ(d->processAcceleration(s.x, 0, 0, s.t), s.shake) << s.why;
    env.runUntilIdle();
    expected += s.shake ? 1 : 0;
    EXPECT_EQ(clicks, expected) << s.why;
  }
}

// Samples are in g. The swing from 2 g at 1000 back to 0 at 3200 (19.6 m/s²) is the one shake. The
// 1.5 g step stays under the threshold. The 2.1 g step at 5700 falls within the 3000 ms cooldown
// after 3200.
TEST_F(ShakeDetectorTest, ScriptedAccelerometerOnTheClockClicksOnceAfterTheStartDelay) {
  auto manager = std::make_shared<ScriptedMotionManager>();
  auto d = make();
  ASSERT_TRUE(d->startWithMotionManager(manager));
  EXPECT_DOUBLE_EQ(manager->accelerometerUpdateInterval(), 0.1);
  // In g: a swing of 2 g (19.6 m/s²) is a shake, 1.5 g (14.7 m/s²) is not.
  manager->deliverAfter(100, {0, 0, 1});
  manager->deliverAfter(1000, {2, 0, 1});  // inside the first 3 s
  manager->deliverAfter(3200, {0, 0, 1});  // after the delay
  manager->deliverAfter(3300, {1.5, 0, 1});
  manager->deliverAfter(5700, {-0.6, 0, 1});  // 2.5 s after the shake: cooldown
  env.advanceBy(6000);
  EXPECT_EQ(clicks, 1);

  // Stopping turns the accelerometer off, and later deliveries add no click.
  d->stop();
  EXPECT_FALSE(manager->isAccelerometerActive());
  manager->deliver({5, 5, 5});
  env.runUntilIdle();
  EXPECT_EQ(clicks, 1);
}

// With the gate closed, neither start reaches the motion manager. A gate that closes while the
// detector runs stops it on the next sample. A manager built without an accelerometer refuses to
// start.
TEST_F(ShakeDetectorTest, SensorGateOffRequestsNoMotionAndAWithdrawalStopsTheDetector) {
  auto manager = std::make_shared<ScriptedMotionManager>();
  gate = false;
  auto d = make();
  EXPECT_FALSE(d->startWithMotionManager(manager));
  EXPECT_EQ(manager->startCount(), 0);
  d->startForTestingAtTimestampMs(0);
  EXPECT_FALSE(d->isStarted());

  gate = true;
  ASSERT_TRUE(d->startWithMotionManager(manager));
  gate = false;
  manager->deliver({0, 0, 1});
  env.runUntilIdle();
  EXPECT_FALSE(d->isStarted());
  EXPECT_FALSE(manager->isAccelerometerActive());

  gate = true;
  EXPECT_FALSE(make()->startWithMotionManager(std::make_shared<ScriptedMotionManager>(false)))
      << "no accelerometer";
}

// A paused sample neither counts nor moves the reference, so after resume 20 is compared with the
// 0 taken before the pause. A pause with the gate closed stops the detector.
TEST_F(ShakeDetectorTest, PausedSamplesAreIgnoredAndResumeComparesWithTheLastSampleBefore) {
  auto d = make();
  d->startForTestingAtTimestampMs(0);
  d->processAcceleration(0, 0, 0, 3500);
  d->pause();
  EXPECT_FALSE(d->processAcceleration(50, 0, 0, 4000));
  d->resume();
  EXPECT_TRUE(d->processAcceleration(20, 0, 0, 4100)) << "20 against the pre-pause 0";
  gate = false;
  d->pause();
  EXPECT_FALSE(d->isStarted());
}

// An empty answer means the provider gives no answer; throws makes the query fail.
struct SensorProvider : KavrelPrivacyProvider {
  std::optional<bool> answer;
  bool throws = false;
  std::optional<bool> canCollectSensorData() override {
    if (throws) throw std::runtime_error("provider broke");
    return answer;
  }
};

// The privacy gate needs the publisher's switch and a YES from its provider; a provider that throws on
// the sensor queue counts as NO.
TEST_F(ShakeDetectorTest, PrivacyGateNeedsTheSwitchAndAProviderYes) {
  auto provider = std::make_shared<SensorProvider>();
  bool useSensor = true;
  // The lambda reads useSensor by reference, so each case changes what the config source returns
  // without reinstalling it.
  KavrelSdkConfigSource::install([&] {
    return KavrelSdkConfig::builderWithAppId("app", "key")
        ->withUseSensor(useSensor)
        ->withPrivacyProvider(provider)
        ->build();
  });
  // Only the switch on plus a true answer without a throw allows the sensor; an empty answer
  // counts as no.
  struct Case {
    bool useSensor;
    std::optional<bool> answer;
    bool throws;
    bool allowed;
  } cases[] = {{true, true, false, true},
               {false, true, false, false},
               {true, std::nullopt, false, false},
               {true, false, false, false},
               {true, true, true, false}};
  for (const auto& c : cases) {
    useSensor = c.useSensor;
    provider->answer = c.answer;
    provider->throws = c.throws;
    EXPECT_EQ(KavrelSplashCanUseSensor(), c.allowed) << c.useSensor << " " << c.throws;
  }
  // Back to the facade's reader (installed once per process), so later suites still read the SDK.
  KavrelSdkConfigSource::install([] { return KavrelSdk::sharedInstance()->config(); });
  // With the SDK's own config and no initialisation, the sensor is refused.
  EXPECT_FALSE(KavrelSplashCanUseSensor()) << "not initialised";
}

}  // namespace
