/*
 * Tests the native click handler, which attaches tap handling to an ad's views. The tests cover
 * binding a regular view set and a creative view set, restoring the views on unbind, and routing
 * taps through an optional click manager. The fixture places a button and a non-interactive label
 * in a container on a test screen. Tracked URLs are captured through the track engine's test
 * reporter so that click reports can be counted.
 */
#include <gtest/gtest.h>

#include "Ads/Native/NativeTestSupport.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TestSupport.h"
#include "Sources/Ads/Native/KavrelNativeAdDataAccess.h"
#include "Sources/Ads/Native/KavrelNativeClickHandler.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickManager.h"
#include "Sources/Tracking/KavrelTrackEngine.h"
#include "Support/Platform/TestEnvironment.h"
#include "Template/TemplateTestSupport.h"

namespace kavrel::test::native {
namespace {

struct RecordingHandlerCallback : KavrelNativeClickHandlerCallback {
  void nativeClickHandlerDidClickAd(KavrelNativeClickHandler&) override { log.push_back("click"); }
  void nativeClickHandlerDidClickCreative(KavrelNativeClickHandler&) override { log.push_back("creative"); }
  Log log;
};

class NativeClickHandlerTest : public ::testing::Test {
 protected:
  // The label starts with interaction disabled so a test can see the bind enable it and the unbind
  // restore it.
  void SetUp() override {
    KavrelTrackEngine::setURLReporterForTesting(
        [this](const std::string& url, std::shared_ptr<KavrelTrackCallback>) { urls_.push_back(url); });
    container_->addSubview(button_);
    container_->addSubview(label_);
    screen_.root->view()->addSubview(container_);
    label_->setUserInteractionEnabled(false);
  }
  void TearDown() override { KavrelTrackEngine::setURLReporterForTesting({}); }

  TestEnvironment env_;
  TestScreen screen_;
  std::shared_ptr<ui::View> container_ = ui::View::create({0, 100, 300, 100});
  std::shared_ptr<ui::Button> button_ = ui::Button::create({0, 0, 100, 40});
  std::shared_ptr<ui::Label> label_ = ui::Label::create({150, 0, 100, 40});
  std::shared_ptr<KavrelNativeSelfRenderAdData> ad_ =
      KavrelNativeAdDataAccess::makeSelfRenderAdData(nativeAd());
  std::shared_ptr<KavrelNativeClickHandler> handler_ = KavrelNativeClickHandler::create();
  std::shared_ptr<RecordingHandlerCallback> callback_ = std::make_shared<RecordingHandlerCallback>();
  Log urls_;
};

// A control gets a target, another view a recognizer and interaction; null entries are skipped; undoing
// restores each view as it was.
TEST_F(NativeClickHandlerTest, BindsAndRestoresViews) {
  // The null entry is skipped, which leaves two bound views. The button control gets one action,
  // while the label gets one recognizer and interaction.
  handler_->bindClickListeners({button_, nullptr, label_}, ad_, KavrelClickManager::create(), callback_);
  EXPECT_EQ(handler_->boundViewCount(), 2u);
  EXPECT_EQ(button_->actionCount(), 1u);
  EXPECT_EQ(label_->gestureRecognizers().size(), 1u);
  EXPECT_TRUE(label_->isUserInteractionEnabled());
  handler_->bindCreativeClickListeners({label_}, ad_, KavrelClickManager::create(), callback_);
  // Each creative bind replaces only the creative set, so the button bind leaves one creative view
  // and the regular count unchanged.
  handler_->bindCreativeClickListeners({button_}, ad_, KavrelClickManager::create(), callback_);
  EXPECT_EQ(handler_->boundViewCount(), 2u) << "the creative set is replaced alone";
  EXPECT_EQ(handler_->boundCreativeViewCount(), 1u);
  handler_->bindClickListeners({label_}, ad_, KavrelClickManager::create(), callback_);
  EXPECT_EQ(handler_->boundCreativeViewCount(), 0u) << "a regular bind replaces both sets";
  handler_->unbindAll();
  EXPECT_EQ(button_->actionCount(), 0u);
  EXPECT_TRUE(label_->gestureRecognizers().empty());
  EXPECT_FALSE(label_->isUserInteractionEnabled());
}

// Without a click manager only the callback hears of a tap; with one, two taps within the cooldown give
// one notification and one click report, with the click area of the set.
TEST_F(NativeClickHandlerTest, TapsGoThroughTheClickManager) {
  // With no click manager the callback hears the tap but no URL is reported.
  handler_->bindClickListeners({label_}, ad_, nullptr, callback_);
  ui::tap(label_);
  EXPECT_EQ(callback_->log, Log{"click"});
  EXPECT_TRUE(urls_.empty());

  handler_->bindClickListeners({label_}, ad_, KavrelClickManager::create(), callback_);
  handler_->bindCreativeClickListeners({button_}, ad_, KavrelClickManager::create(), callback_);
  ui::tap(label_);
  // Both label taps fall within the cooldown, so they give one "click" and one report. The button
  // tap adds "creative" and a second report, which makes two click URLs.
  env_.advanceBy(300);
  ui::tap(label_);
  ui::tap(button_);
  env_.runUntilIdle();
  EXPECT_EQ(callback_->log, (Log{"click", "click", "creative"}));
  EXPECT_EQ(countFired(urls_, "click"), 2u);
  // The regular set reports click area "custom" and the creative set reports "cta".
  EXPECT_EQ(handler_->clickContextForAdData(ad_, false)->clickArea(), "custom");
  EXPECT_EQ(handler_->clickContextForAdData(ad_, true)->clickArea(), "cta");
  EXPECT_EQ(handler_->clickContextForAdData(ad_, true)->adType(), "native");
}

}  // namespace
}  // namespace kavrel::test::native
