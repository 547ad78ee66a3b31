/*
 * Tests the image request builder's defaults and how it collects transformations, then the view
 * target's binding. A target changes its view only while the view's bound URL is the one the
 * target was created for, and work started on other threads reaches the view only after the main
 * queue runs. The fixture's three bitmaps have different sizes, so each is a distinct object and
 * pointer comparisons show which one the view holds.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Sources/Media/KavrelCircleCropTransformation.h"
#include "Sources/Media/KavrelImageRequestBuilder.h"
#include "Sources/Media/KavrelImageTransformation.h"
#include "Sources/Media/KavrelImageViewTarget.h"
#include "Sources/Media/KavrelRoundCornerTransformation.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

namespace ui = kavrel::platform::ui;

std::vector<std::string> keysOf(const KavrelImageRequestBuilder& builder) {
  std::vector<std::string> keys;
  for (const auto& t : builder.transformations()) keys.push_back(t->key());
  return keys;
}

class KavrelImageRequestTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  std::shared_ptr<const ui::Image> placeholder_ = ui::Image::bitmap(1, 1, 1);
  std::shared_ptr<const ui::Image> error_ = ui::Image::bitmap(2, 2, 1);
  std::shared_ptr<const ui::Image> image_ = ui::Image::bitmap(3, 3, 1);
};

TEST_F(KavrelImageRequestTest, BuilderDefaultsAndTransformationRules) {
  auto builder = KavrelImageRequestBuilder::create();
  EXPECT_EQ(builder->URLString(), std::nullopt);
  EXPECT_EQ(builder->targetWidth(), 0);
  EXPECT_EQ(builder->targetHeight(), 0);
  EXPECT_EQ(builder->preferredConfigurationName(), "ARGB_8888");
  EXPECT_FALSE(builder->isSkipMemoryCache());
  EXPECT_FALSE(builder->isSkipDiskCache());
  EXPECT_TRUE(builder->transformations().empty());

  // Passing nullopt leaves the default configuration name in place.
  EXPECT_EQ(builder->withPreferredConfigurationName(std::nullopt)->preferredConfigurationName(), "ARGB_8888");
  EXPECT_EQ(builder->withPreferredConfigurationName("RGB_565")->preferredConfigurationName(), "RGB_565");

  // Round corners add to the list in call order. circleCrop replaces the whole list, and a round
  // corner added after it replaces the crop.
  builder->roundCornerWithRadiusPx(4)->roundCornerWithRadiusPx(8);
  EXPECT_EQ(keysOf(*builder), (std::vector<std::string>{"round_4.0", "round_8.0"}));
  builder->circleCrop();
  EXPECT_EQ(keysOf(*builder), (std::vector<std::string>{"circle_crop"}));
  builder->roundCornerWithRadiusPx(2);
  EXPECT_EQ(keysOf(*builder), (std::vector<std::string>{"round_2.0"}));

  // The copy handed out doesn't reach back into the builder.
  auto copy = builder->transformations();
  copy.clear();
  EXPECT_EQ(builder->transformations().size(), 1u);
}

TEST_F(KavrelImageRequestTest, AResultLandsOnlyWhileTheViewIsBoundToItsURL) {
  auto view = ui::ImageView::create();
  // Both targets share one view, so binding one takes the view away from the other.
  auto first = KavrelImageViewTarget::create(view, "https://x.example/a", placeholder_, error_);
  auto second = KavrelImageViewTarget::create(view, "https://x.example/b", nullptr, error_);
  EXPECT_FALSE(first->isValid());
  EXPECT_FALSE(first->isBindingCurrent());

  first->bindTag();
  first->setPlaceholder();
  EXPECT_EQ(view->image(), placeholder_);
  EXPECT_TRUE(first->isValid());
  EXPECT_TRUE(first->isBindingCurrent());
  EXPECT_EQ(KavrelImageViewTarget::boundURLStringForImageView(view), "https://x.example/a");

  // Binding second makes first stale. first then reports the URL that replaced it, and its later
  // setImage and setError leave the view untouched.
  second->bindTag();
  EXPECT_FALSE(first->isValid());
  EXPECT_FALSE(first->isBindingCurrent());
  EXPECT_EQ(first->previousURLString(), "https://x.example/b");
  first->setImage(image_);
  first->setError();
  EXPECT_EQ(view->image(), placeholder_);
  second->setImage(image_);
  EXPECT_EQ(view->image(), image_);

  // An empty URL unbinds: nothing bound lands any more.
  KavrelImageViewTarget::create(view, "", nullptr, nullptr)->bindTag();
  EXPECT_EQ(KavrelImageViewTarget::boundURLStringForImageView(view), std::nullopt);
  EXPECT_FALSE(second->isBindingCurrent());
  second->setError();
  EXPECT_EQ(view->image(), image_);
  // A null view has no binding and gives nullopt.
  EXPECT_EQ(KavrelImageViewTarget::boundURLStringForImageView(nullptr), std::nullopt);
}

TEST_F(KavrelImageRequestTest, ViewWorkFromOtherThreadsRunsOnTheMainQueue) {
  auto view = ui::ImageView::create();
  auto target = KavrelImageViewTarget::create(view, "https://x.example/a", placeholder_, nullptr);
  // bindTag and setImage called off the main thread are only queued. Until the queue runs, the
  // view has no binding and no image.
  std::thread([&] {
    target->bindTag();
    target->setImage(image_);
  }).join();
  EXPECT_EQ(KavrelImageViewTarget::boundURLStringForImageView(view), std::nullopt);
  EXPECT_EQ(view->image(), nullptr);
  env_.runUntilIdle();
  EXPECT_TRUE(target->isValid());
  EXPECT_EQ(view->image(), image_);

  // A view gone in between is skipped.
  std::weak_ptr<ui::ImageView> weak = view;
  // The queued placeholder outlives the view. When the queue runs it finds the view gone and does
  // nothing, and the target is no longer bound.
  std::thread([&] { target->setPlaceholder(); }).join();
  view.reset();
  EXPECT_EQ(weak.lock(), nullptr);
  env_.runUntilIdle();
  EXPECT_FALSE(target->isBindingCurrent());
}

}  // namespace
