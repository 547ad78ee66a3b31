/*
 * These tests show the skip-retention dialog through its builder on the test screen, tap its
 * buttons, and let the environment run until idle before asserting. A recording callback keeps the
 * continue, exit and dismiss events in order, so the tests can require that each tap reports once,
 * then the dismissal once. Other cases cover refusals when the presenter is already presenting,
 * outside a window, released, or leaving its navigation stack, and the panel's size across
 * rotation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TestSupport.h"
#include "Sources/Template/KavrelSkipRetentionDialog.h"
#include "Support/Platform/TestEnvironment.h"
#include "Template/TemplateTestSupport.h"

namespace ui = kavrel::platform::ui;

namespace {

// Appends one name per callback so tests can compare both order and count.
class RecordingCallback : public KavrelSkipRetentionDialogCallback {
 public:
  void skipRetentionDialogDidContinue(KavrelSkipRetentionDialog&) override { events.push_back("continue"); }
  void skipRetentionDialogDidExit(KavrelSkipRetentionDialog&) override { events.push_back("exit"); }
  void skipRetentionDialogDidDismiss(KavrelSkipRetentionDialog&) override { events.push_back("dismiss"); }
  std::vector<std::string> events;
};

class SkipRetentionDialogTest : public ::testing::Test {
 protected:
  // show() gives null when the dialog could not be presented; running until idle lets the
  // presentation finish before any assertion.
  std::shared_ptr<KavrelSkipRetentionDialog> showDialog(int64_t seconds) {
    auto dialog = KavrelSkipRetentionDialog::builderWithViewController(screen_.root)
                      ->withRemainingSecondsToReward(seconds)
                      ->withCallback(callback_)
                      ->show();
    env_.runUntilIdle();
    return dialog;
  }
  using Events = std::vector<std::string>;

  kavrel::test::TestEnvironment env_;
  kavrel::test::TestScreen screen_;
  std::shared_ptr<RecordingCallback> callback_ = std::make_shared<RecordingCallback>();
};

TEST_F(SkipRetentionDialogTest, ShowsTheSecondsLeftOverTheFullScreen) {
  auto dialog = showDialog(7);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isShowing());
  EXPECT_EQ(screen_.root->presentedViewController(), dialog);
  EXPECT_EQ(dialog->modalPresentationStyle(), ui::ModalPresentationStyle::OverFullScreen);
  EXPECT_TRUE(dialog->isModalInPresentation());
  EXPECT_EQ(dialog->titleLabel()->text(), "再看7秒即可获得奖励");
  EXPECT_EQ(dialog->hintLabel()->text(), "退出后将无法获得本次奖励");
  EXPECT_TRUE(ui::isEffectivelyVisible(dialog->continueButton()));
  EXPECT_TRUE(callback_->events.empty());

  // A negative count shows as 0; loadViewIfNeeded is needed because this dialog is never shown, so
  // its labels would not exist yet.
  auto negative = KavrelSkipRetentionDialog::create(screen_.root, -3, nullptr);
  negative->loadViewIfNeeded();
  EXPECT_EQ(negative->titleLabel()->text(), "再看0秒即可获得奖励");
}

TEST_F(SkipRetentionDialogTest, ContinueAndExitReportBeforeTheDismissalOnce) {
  auto dialog = showDialog(5);
  ASSERT_NE(dialog, nullptr);
  ui::tap(dialog->continueButton());
  env_.runUntilIdle();
  EXPECT_EQ(callback_->events, (Events{"continue", "dismiss"}));
  EXPECT_FALSE(dialog->isShowing());
  EXPECT_EQ(screen_.root->presentedViewController(), nullptr);
  // A second dismissal after the dialog is gone reports nothing more.
  dialog->dismissDialog();
  EXPECT_EQ(callback_->events, (Events{"continue", "dismiss"}));

  // The same callback serves the second dialog, so its events are cleared first.
  callback_->events.clear();
  auto second = showDialog(5);
  ASSERT_NE(second, nullptr);
  ui::tap(second->exitButton());
  env_.runUntilIdle();
  EXPECT_EQ(callback_->events, (Events{"exit", "dismiss"}));
}

TEST_F(SkipRetentionDialogTest, APresenterAlreadyPresentingGetsADialogThatDoesNotShow) {
  screen_.root->presentViewController(ui::ViewController::create(), false);
  env_.runUntilIdle();
  auto dialog =
      KavrelSkipRetentionDialog::builderWithViewController(screen_.root)->withCallback(callback_)->build();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->show());
  EXPECT_FALSE(dialog->isShowing());
  EXPECT_TRUE(callback_->events.empty());

  // A presenter outside any window can't present: the dialog is not counted as shown.
  auto detached = ui::ViewController::create();
  EXPECT_EQ(KavrelSkipRetentionDialog::builderWithViewController(detached)->withCallback(callback_)->show(),
            nullptr);
  EXPECT_TRUE(callback_->events.empty());

  std::shared_ptr<ui::ViewController> gone = ui::ViewController::create();
  auto builder = KavrelSkipRetentionDialog::builderWithViewController(gone);
  // Once the presenter is released the builder gives no dialog, so it does not keep the presenter
  // alive.
  gone.reset();
  EXPECT_EQ(builder->build(), nullptr);
}

// A child presents through its container, which becomes the dialog's presenting controller.
TEST_F(SkipRetentionDialogTest, AChildPresenterShowsTheDialogThroughItsContainer) {
  auto child = ui::ViewController::create();
  screen_.root->addChildViewController(child);
  screen_.root->view()->addSubview(child->view());
  child->didMoveToParentViewController(screen_.root);

  auto dialog = KavrelSkipRetentionDialog::builderWithViewController(child)->withCallback(callback_)->build();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->show());
  env_.runUntilIdle();
  EXPECT_TRUE(dialog->isShowing());
  EXPECT_EQ(child->presentedViewController(), dialog);
  EXPECT_TRUE(ui::isEffectivelyVisible(dialog->continueButton()));
  EXPECT_TRUE(callback_->events.empty());

  ui::tap(dialog->continueButton());
  env_.runUntilIdle();
  EXPECT_EQ(callback_->events, (Events{"continue", "dismiss"}));
  EXPECT_EQ(child->presentedViewController(), nullptr);
}

TEST_F(SkipRetentionDialogTest, RemovalByThePresenterReportsTheDismissalFromDisappearance) {
  auto dialog = showDialog(3);
  ASSERT_NE(dialog, nullptr);
  // The presenter removes the dialog itself; only the dismissal is reported, from the dialog
  // disappearing.
  screen_.root->dismissViewControllerAnimated(false);
  env_.runUntilIdle();
  EXPECT_EQ(callback_->events, Events{"dismiss"});
  EXPECT_FALSE(dialog->isShowing());
  dialog->dismissDialog();
  EXPECT_EQ(callback_->events, Events{"dismiss"});
}

// A screen that asks for the dialog as it is being popped off its navigation stack.
class LeavingScreen : public ui::ViewController {
 public:
  // Runs during the pop, so all three attempts happen while the screen is moving away from its
  // parent.
  void viewWillDisappear(bool) override {
    auto self = shared_from_this();
    auto builder = KavrelSkipRetentionDialog::builderWithViewController(self)->withCallback(callback);
    builtWhileLeaving = builder->build() != nullptr;
    shownWhileLeaving = builder->show() != nullptr;
    if (earlier) earlierShownWhileLeaving = earlier->show();
  }
  std::shared_ptr<RecordingCallback> callback = std::make_shared<RecordingCallback>();
  std::shared_ptr<KavrelSkipRetentionDialog> earlier;
  // Each flag starts true, so a passing test proves the attempt really set it false.
  bool builtWhileLeaving = true;
  bool shownWhileLeaving = true;
  bool earlierShownWhileLeaving = true;
};

TEST_F(SkipRetentionDialogTest, APresenterMovingFromItsParentGetsNoDialog) {
  auto leaving = std::make_shared<LeavingScreen>();
  auto nav = ui::NavigationController::create(ui::ViewController::create());
  screen_.window->setRootViewController(nav);
  nav->pushViewController(leaving, false);
  env_.runUntilIdle();
  // Built while the screen is still on the stack, to be shown only later while it leaves.
  leaving->earlier =
      KavrelSkipRetentionDialog::builderWithViewController(leaving)->withCallback(leaving->callback)->build();
  ASSERT_NE(leaving->earlier, nullptr) << "a screen on its stack can have one";

  nav->popViewControllerAnimated(false);
  env_.runUntilIdle();
  EXPECT_FALSE(leaving->builtWhileLeaving);
  EXPECT_FALSE(leaving->shownWhileLeaving);
  EXPECT_FALSE(leaving->earlierShownWhileLeaving);
  EXPECT_FALSE(leaving->earlier->isShowing());
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  EXPECT_TRUE(leaving->callback->events.empty());
}

TEST_F(SkipRetentionDialogTest, PanelIsFourFifthsOfTheShorterSideAndFollowsRotation) {
  auto dialog = showDialog(3);
  ASSERT_NE(dialog, nullptr);
  screen_.window->layoutIfNeeded();
  // 312 is four fifths of the 390-point portrait width; the panel is centred at x = 195 and sits
  // 29 above the vertical centre, 422 of 844.
  EXPECT_DOUBLE_EQ(dialog->panelView()->frame().width(), 312);
  EXPECT_DOUBLE_EQ(dialog->panelView()->frame().midX(), 195);
  EXPECT_DOUBLE_EQ(dialog->panelView()->frame().midY(), 422 - 29);

  ui::Screen::mainScreen()->setOrientation(ui::InterfaceOrientation::LandscapeLeft);
  env_.runUntilIdle();
  screen_.window->layoutIfNeeded();
  // After rotation the view is 844 wide, but the panel keeps 312, four fifths of the shorter side.
  EXPECT_DOUBLE_EQ(dialog->view()->bounds().width(), 844);
  EXPECT_DOUBLE_EQ(dialog->panelView()->frame().width(), 312);
  // An all-zero rectangle still yields 312.
  EXPECT_DOUBLE_EQ(KavrelSkipRetentionDialog::dialogWidthForBounds({0, 0, 0, 0}), 312);
}

}  // namespace
