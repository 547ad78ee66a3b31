/*
 * Tests for the call-to-action pulse animator, the shake-guide wobble animator and the two image
 * binders, all run against the platform UI types. Each test creates its own views, drives the
 * static animator or binder calls, and reads the results back from layer animation keys, view
 * attachments, transforms and the URL that KavrelImageViewTarget records for an image view. Reduce
 * motion is a global switch: the pulse test turns it on and back off, while the wobble test turns
 * it on last and leaves it on.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/UI/Accessibility.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"
#include "Sources/Media/KavrelImageViewTarget.h"
#include "Sources/Template/KavrelAppIconBinder.h"
#include "Sources/Template/KavrelCtaAttentionAnimator.h"
#include "Sources/Template/KavrelShakeGuideAnimator.h"
#include "Sources/Template/KavrelVideoCoverBinder.h"
#include "Support/Platform/TestEnvironment.h"
#include "Template/TemplateTestSupport.h"

namespace ui = kavrel::platform::ui;

namespace {

// Holds only a TestEnvironment, which each test gets fresh for its own run.
class AnimatorsAndBindersTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

TEST_F(AnimatorsAndBindersTest, PulseAttachesOnceAndStaysOffUnderReduceMotion) {
  auto button = ui::View::create();
  // Attaching twice has to stay idempotent: the next checks expect exactly one animation key on
  // the layer.
  KavrelCtaAttentionAnimator::attachToView(button);
  KavrelCtaAttentionAnimator::attachToView(button);
  EXPECT_TRUE(KavrelCtaAttentionAnimator::isAttachedToView(button));
  EXPECT_EQ(button->layer()->animationKeys().size(), 1u);
  auto pulse = button->layer()->animationForKey(KavrelCtaAttentionAnimationKey);
  ASSERT_NE(pulse, nullptr);
  EXPECT_EQ(pulse->keyPath(), "transform.scale");
  EXPECT_DOUBLE_EQ(pulse->duration, 1.2);
  // With removedOnCompletion false, the pulse stays on the layer after each cycle ends, so the key
  // lookup keeps finding it.
  EXPECT_FALSE(pulse->removedOnCompletion);

  // Removed by someone else: the flag alone does not count.
  button->layer()->removeAllAnimations();
  // isAttachedToView checks the layer for the animation key as well as the attachment flag, so
  // clearing the layer alone is enough to make it report false.
  EXPECT_FALSE(KavrelCtaAttentionAnimator::isAttachedToView(button));

  ui::setReduceMotionEnabled(true);
  auto other = ui::View::create();
  KavrelCtaAttentionAnimator::attachToView(other);
  EXPECT_FALSE(KavrelCtaAttentionAnimator::isAttachedToView(other));
  EXPECT_TRUE(other->layer()->animationKeys().empty());
  // Detach runs while reduce motion is on and still removes the attachment stored under this key
  // from the view.
  KavrelCtaAttentionAnimator::detachFromView(button);
  EXPECT_EQ(button->attachment("com.kavrel.sdk.cta_attention.attached"), nullptr);

  ui::setReduceMotionEnabled(false);
  // Reduce motion is off again here, so the refusal on the next attach can only come from this
  // testing provider.
  KavrelCtaAttentionAnimator::setAnimationsDisabledProviderForTesting([] { return true; });
  KavrelCtaAttentionAnimator::attachToView(other);
  EXPECT_FALSE(KavrelCtaAttentionAnimator::isAttachedToView(other));
}

TEST_F(AnimatorsAndBindersTest, WobbleFindsTheSplashIconAndDetachLeavesItUpright) {
  auto area = ui::View::create();
  auto icon = ui::View::create();
  // The icon sits two levels down (area, holder, icon), so attach has to search nested subviews
  // for this identifier.
  icon->setAccessibilityIdentifier(KavrelShakeGuideIconIdentifier);
  auto holder = ui::View::create();
  holder->addSubview(icon);
  area->addSubview(holder);

  KavrelShakeGuideAnimator::attachToShakeArea(area);
  ASSERT_TRUE(KavrelShakeGuideAnimator::isAttachedToShakeArea(area));
  auto wobble = icon->layer()->animationForKey(KavrelShakeGuideIconAnimationKey);
  ASSERT_NE(wobble, nullptr);
  EXPECT_EQ(wobble->keyPath(), "transform.rotation.z");
  EXPECT_TRUE(wobble->autoreverses);

  // A non-identity rotation of 0.2 gives detach something it must reset, not just an animation to
  // remove.
  icon->setTransform(ui::AffineTransform::makeRotation(0.2));
  KavrelShakeGuideAnimator::detachFromShakeArea(area);
  EXPECT_FALSE(KavrelShakeGuideAnimator::isAttachedToShakeArea(area));
  EXPECT_TRUE(icon->transform().isIdentity());

  auto empty = ui::View::create();
  // This view has no subview carrying the icon identifier, so attach leaves it unattached.
  KavrelShakeGuideAnimator::attachToShakeArea(empty);
  EXPECT_FALSE(KavrelShakeGuideAnimator::isAttachedToShakeArea(empty));

  // With reduce motion on, even the area that was attached before, and still holds the icon, is
  // refused.
  ui::setReduceMotionEnabled(true);
  KavrelShakeGuideAnimator::attachToShakeArea(area);
  EXPECT_FALSE(KavrelShakeGuideAnimator::isAttachedToShakeArea(area));
}

TEST_F(AnimatorsAndBindersTest, IconBinderShowsTheLogoForABlankUrlAndLoadsARealOne) {
  // Registers the shipped resources so the library logo image can be found for the blank-URL
  // fallback.
  kavrel::test::registerShippedResourceBundle();
  auto view = ui::ImageView::create();
  view->setHidden(true);
  // A URL made only of spaces counts as blank: no builder comes back, the hidden view is shown and
  // gets the logo, and no URL is bound.
  EXPECT_EQ(KavrelAppIconBinder::bindImageView(view, "   ", 12), nullptr);
  EXPECT_FALSE(view->isHidden());
  EXPECT_TRUE(kavrel::test::isLibraryLogo(view->image()));
  EXPECT_EQ(KavrelImageViewTarget::boundURLStringForImageView(view), std::nullopt);

  // Leading and trailing spaces are trimmed before the URL is bound, as the next check shows.
  auto builder = KavrelAppIconBinder::bindImageView(view, " https://img.example/icon.png ", 12);
  ASSERT_NE(builder, nullptr);
  EXPECT_EQ(KavrelImageViewTarget::boundURLStringForImageView(view), "https://img.example/icon.png");

  // Clearing removes both the image and the bound URL, so a later load cannot land on this view.
  KavrelAppIconBinder::clearImageView(view);
  EXPECT_EQ(view->image(), nullptr);
  EXPECT_EQ(KavrelImageViewTarget::boundURLStringForImageView(view), std::nullopt);
  // A null view returns no builder, even when the URL is valid.
  EXPECT_EQ(KavrelAppIconBinder::bindImageView(nullptr, "https://img.example/icon.png", 0), nullptr);
}

TEST_F(AnimatorsAndBindersTest, CoverBinderFallsBackAndLeavesABlankViewOnThePlaceholderColour) {
  // The view starts hidden, holding a 2 × 2 image, so the checks below show what the binder
  // replaces.
  auto view = ui::ImageView::create(ui::Image::bitmap(2, 2, 1));
  view->setHidden(true);
  // An empty video-cover URL falls back to the second argument, which becomes the bound URL.
  ASSERT_NE(KavrelVideoCoverBinder::bindImageView(view, "", "https://img.example/icon.png"), nullptr);
  EXPECT_EQ(KavrelImageViewTarget::boundURLStringForImageView(view), "https://img.example/icon.png");
  EXPECT_EQ(view->contentMode(), ui::ContentMode::ScaleAspectFit);

  // Both blank: the earlier load no longer lands here, and the view stays visible and empty.
  EXPECT_EQ(KavrelVideoCoverBinder::bindImageView(view, " ", "\n"), nullptr);
  EXPECT_EQ(KavrelImageViewTarget::boundURLStringForImageView(view), std::nullopt);
  EXPECT_FALSE(view->isHidden());
  EXPECT_EQ(view->image(), nullptr);
  // The blank case paints the placeholder colour as the view's background instead of leaving an
  // image.
  EXPECT_EQ(view->backgroundColor(), KavrelVideoCoverBinder::placeholderColor());
  // The placeholder's channels are written as 0–255 values divided by 255.
  EXPECT_EQ(KavrelVideoCoverBinder::placeholderColor(),
            ui::Color::rgba(242 / 255.0, 244 / 255.0, 246 / 255.0));
}

}  // namespace
