/*
 * Tests the shared Application lifecycle and the main Screen. The fixture observes the four
 * lifecycle notifications on the default NotificationCenter and records each name. A name is
 * tagged "@active" when the application reports active while the observer runs, which shows
 * whether it was posted before or after the state changed. Transitions to the current state post
 * nothing, and transitions requested off the main thread happen on a later turn. runProcessResets
 * returns both the application and the screen to their launch state.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::ui {
namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {kApplicationDidBecomeActiveNotification, kApplicationWillResignActiveNotification,
          kApplicationDidEnterBackgroundNotification, kApplicationWillEnterForegroundNotification}) {
      tokens_.push_back(foundation::NotificationCenter::defaultCenter()->addObserver(
          name, [this](const std::string& n, const nlohmann::json&) {
            // The "@active" suffix records the state at posting time, not the state at the end of
            // the test.
            seen_.push_back(n + (Application::sharedApplication()->isActive() ? "@active" : ""));
          }));
    }
  }

  test::TestEnvironment env_;
  std::vector<foundation::NotificationCenter::Token> tokens_;
  std::vector<std::string> seen_;
};

TEST_F(ApplicationTest, StartsActiveAndWalksThroughTheSystemSequence) {
  auto app = Application::sharedApplication();
  EXPECT_EQ(app->applicationState(), ApplicationState::Active);

  // From Active, going to the background posts will-resign while still active, then
  // did-enter-background. Coming back posts will-enter-foreground, then did-become-active once
  // active again.
  app->enterBackground();
  EXPECT_EQ(app->applicationState(), ApplicationState::Background);
  app->becomeActive();
  env_.runUntilIdle();
  EXPECT_EQ(app->applicationState(), ApplicationState::Active);
  EXPECT_EQ(seen_, (std::vector<std::string>{
                       "UIApplicationWillResignActiveNotification@active",
                       "UIApplicationDidEnterBackgroundNotification",
                       "UIApplicationWillEnterForegroundNotification",
                       "UIApplicationDidBecomeActiveNotification@active",
                   }));
}

TEST_F(ApplicationTest, ATransitionToTheCurrentStatePostsNothing) {
  auto app = Application::sharedApplication();
  app->becomeActive();
  app->resignActive();
  // This repeats the current Inactive state, as does the setApplicationState call, so neither
  // posts anything.
  app->resignActive();
  app->setApplicationState(ApplicationState::Inactive);
  env_.runUntilIdle();
  EXPECT_EQ(seen_, std::vector<std::string>{"UIApplicationWillResignActiveNotification@active"});
}

TEST_F(ApplicationTest, ATransitionRequestedOffTheMainThreadHappensOnTheNextTurn) {
  auto app = Application::sharedApplication();
  std::thread([app] { app->resignActive(); }).join();
  // Right after the join the state is unchanged; the transition waits for the main queue.
  EXPECT_EQ(app->applicationState(), ApplicationState::Active);
  env_.runUntilIdle();
  EXPECT_EQ(app->applicationState(), ApplicationState::Inactive);
  EXPECT_EQ(seen_.size(), 1u);
}

TEST_F(ApplicationTest, TheTestResetRestoresTheLaunchState) {
  Application::sharedApplication()->enterBackground();
  Screen::mainScreen()->setOrientation(InterfaceOrientation::LandscapeLeft);
  foundation::runProcessResets();
  EXPECT_TRUE(Application::sharedApplication()->isActive());
  // The bounds are portrait again after the reset undid the landscape orientation.
  EXPECT_EQ(Screen::mainScreen()->bounds(), Rect(0, 0, 390, 844));
}

TEST(ScreenTest, DefaultsToAPortraitPhoneAndSwapsInLandscape) {
  test::TestEnvironment env;
  auto screen = Screen::mainScreen();
  EXPECT_EQ(screen->bounds(), Rect(0, 0, 390, 844));
  EXPECT_EQ(screen->scale(), 3);
  EXPECT_EQ(screen->safeAreaInsets(), (EdgeInsets{47, 0, 34, 0}));
  screen->setOrientation(InterfaceOrientation::LandscapeRight);
  // Landscape swaps width and height, from 390×844 to 844×390, and changes the safe-area insets.
  EXPECT_EQ(screen->bounds(), Rect(0, 0, 844, 390));
  EXPECT_EQ(screen->safeAreaInsets(), (EdgeInsets{0, 47, 21, 47}));
}

}  // namespace
}  // namespace kavrel::platform::ui
