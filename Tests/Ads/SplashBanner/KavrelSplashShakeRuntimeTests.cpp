/*
 * Tests KavrelSplashShakeRuntime::attach. With shake enabled and the sensor gate open, it returns
 * a live session that reveals the hidden area and adds its own tap recognizer. A tap or a shake
 * then reports a click, pause makes shakes ignored, and destroy stops the accelerometer and
 * removes only the library's recognizer. A disabled shake, a closed gate or a null container gives
 * the shared no-op session instead. The fixture routes the motion factory and the gate to members
 * the test can change.
 */
#include <gtest/gtest.h>

#include "Platform/Services/MotionManager.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Sources/Ads/SplashBanner/KavrelSplashShakeRuntime.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Support/Platform/TestEnvironment.h"
#include "Template/TemplateTestSupport.h"

namespace {

namespace ui = kavrel::platform::ui;
using kavrel::platform::services::ScriptedMotionManager;

// Fake ad data whose config sets only shake enabled, a threshold of 10 and a cooldown of 1000 ms.
class ShakeAd : public kavrel::test::FakeAdData {
 public:
  explicit ShakeAd(bool enabled)
      : config_(KavrelAdConfig::builder()
                    ->withShakeEnabled(enabled)
                    ->withShakeThreshold(10)
                    ->withShakeCooldownMs(1000)
                    ->build()) {}
  std::shared_ptr<const KavrelAdConfig> adConfig() const override { return config_; }

 private:
  std::shared_ptr<const KavrelAdConfig> config_;
};

struct ShakeRuntimeTest : ::testing::Test {
  kavrel::test::TestEnvironment env;
  kavrel::test::TestScreen screen;
  std::shared_ptr<ScriptedMotionManager> manager = std::make_shared<ScriptedMotionManager>();
  std::shared_ptr<ui::View> container = ui::View::create({0, 0, 390, 844});
  std::shared_ptr<ui::View> area = ui::View::create({135, 582, 120, 82});
  // Read by the delegate each time attach checks the sensor gate, so a test can flip it between
  // attaches.
  bool gate = true;
  // Counts calls of the click callback passed to attach.
  int clicks = 0;

  void SetUp() override {
    kavrel::platform::services::setMotionManagerFactory([this] { return manager; });
    KavrelSplashShakeRuntime::setDelegateForTesting(
        std::make_shared<KavrelSplashShakeFactoryDelegate>([this] { return gate; }));
    // The area starts hidden, so the tests can see attach reveal it or leave it hidden.
    area->setHidden(true);
    container->addSubview(area);
    screen.root->view()->addSubview(container);
  }
  std::shared_ptr<KavrelSplashShakeSession> attach(bool enabled = true) {
    return KavrelSplashShakeRuntime::attach(container, area, std::make_shared<ShakeAd>(enabled),
                                            [this] { ++clicks; });
  }
};

TEST_F(ShakeRuntimeTest, ShakeAndAreaTapClickTheAdAndDestroyLeavesTheAppsRecognizer) {
  // The app's own recogniser, disabled so that it does not take the tap from the library's.
  auto appTap = ui::TapGestureRecognizer::create();
  appTap->setEnabled(false);
  area->addGestureRecognizer(appTap);
  auto session = attach();
  EXPECT_NE(session, KavrelSplashShakeRuntime::noOpSession());
  EXPECT_FALSE(area->isHidden());
  // Two recognizers: the app's own plus the one the library added.
  EXPECT_EQ(area->gestureRecognizers().size(), 2u);

  // The point (195, 620) lies inside the area's frame, which spans x 135–255 and y 582–664, so the
  // tap hits the area.
  EXPECT_EQ(screen.window->sendTap({195, 620}), area);
  EXPECT_EQ(clicks, 1);

  // In g: a 2 g swing after the 3 s start delay is a shake; the ad's 10 m/s² / 1000 ms are raised to
  // 15 / 3000, so the swing back 1.2 s later is not.
  manager->deliverAfter(3100, {0, 0, 1});
  manager->deliverAfter(3200, {2, 0, 1});
  manager->deliverAfter(4400, {0, 0, 1});
  // Advancing 5000 ms delivers all three scripted samples.
  env.advanceBy(5000);
  EXPECT_EQ(clicks, 2);

  session->pause();
  // This -2 g swing would count as a shake if the session were not paused.
  manager->deliverAfter(3500, {-2, 0, 1});
  env.advanceBy(4000);
  EXPECT_EQ(clicks, 2) << "paused";

  session->destroy();
  EXPECT_FALSE(manager->isAccelerometerActive());
  // Destroy removes only the library's recognizer; the app's stays attached.
  ASSERT_EQ(area->gestureRecognizers().size(), 1u);
  EXPECT_EQ(area->gestureRecognizers().front(), appTap);
  // A second attach replaces, not adds to, the library's recogniser.
  attach();
  attach();
  EXPECT_EQ(area->gestureRecognizers().size(), 2u);
}

TEST_F(ShakeRuntimeTest, SensorGateOffOrShakeDisabledGivesTheNoOpSession) {
  // With shake disabled, the no-op session comes back and the area stays hidden.
  EXPECT_EQ(attach(false), KavrelSplashShakeRuntime::noOpSession());
  EXPECT_TRUE(area->isHidden()) << "shake disabled touches nothing";

  // The area is unhidden first, so the next assertion shows that a closed gate hides it again.
  area->setHidden(false);
  gate = false;
  EXPECT_EQ(attach(), KavrelSplashShakeRuntime::noOpSession());
  EXPECT_TRUE(area->isHidden());
  // A closed gate never starts motion updates.
  EXPECT_EQ(manager->startCount(), 0) << "no motion updates requested";
  screen.window->sendTap({195, 620});
  EXPECT_EQ(clicks, 0);

  gate = true;
  // A null container gives the no-op session even with the gate open and shake enabled.
  EXPECT_EQ(KavrelSplashShakeRuntime::attach(nullptr, area, std::make_shared<ShakeAd>(true), [] {}),
            KavrelSplashShakeRuntime::noOpSession());
}

}  // namespace
