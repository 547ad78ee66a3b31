/*
 * Wobbles the shake icon, which it finds by accessibility identifier inside a splash shake area.
 * The animation lives on the icon's layer and an attachment flag lives on the area. Detaching
 * stops the wobble and sets the icon upright. Attaching is skipped whenever the testing provider
 * or the Reduce Motion setting turns animations off.
 */
#include "Sources/Template/KavrelShakeGuideAnimator.h"

#include <limits>
#include <mutex>
#include <numbers>

#include "Platform/Foundation/ProcessReset.h"
#include "Platform/UI/Accessibility.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"
#include "Sources/Core/Device/KavrelResourceHelper.h"

namespace ui = kavrel::platform::ui;

namespace {

constexpr const char* kAttachedKey = "com.kavrel.sdk.shake_guide.attached";

KavrelShakeGuideAnimator::DisabledProvider& provider() {
  static auto* value = new KavrelShakeGuideAnimator::DisabledProvider();
  return *value;
}

}  // namespace

bool KavrelShakeGuideAnimator::animationsDisabled() {
  auto current = provider();
  return current ? current() : ui::isReduceMotionEnabled();
}

void KavrelShakeGuideAnimator::setAnimationsDisabledProviderForTesting(DisabledProvider value) {
  static std::once_flag once;
  std::call_once(once,
                 [] { kavrel::platform::foundation::registerProcessReset([] { provider() = nullptr; }); });
  provider() = std::move(value);
}

std::shared_ptr<ui::View> KavrelShakeGuideAnimator::iconViewInShakeArea(
    const std::shared_ptr<ui::View>& shakeArea) {
  return KavrelResourceHelper::findViewByAccessibilityIdentifier(KavrelShakeGuideIconIdentifier, shakeArea);
}

void KavrelShakeGuideAnimator::attachToShakeArea(const std::shared_ptr<ui::View>& shakeArea) {
  if (!shakeArea || animationsDisabled()) return;
  // Clearing first removes any earlier wobble and flag, so a repeated attach leaves a single
  // wobble.
  detachFromShakeArea(shakeArea);
  auto icon = iconViewInShakeArea(shakeArea);
  // When there is no icon, no flag is set, so isAttachedToShakeArea stays false.
  if (!icon) return;
  auto wobble = ui::LayerAnimation::animationWithKeyPath("transform.rotation.z");
  // ±π/12 rad is ±15°; each swing takes 0.35 s and auto-reverses, so one full back-and-forth lasts
  // 0.7 s.
  wobble->fromValue = -std::numbers::pi / 12;
  wobble->toValue = std::numbers::pi / 12;
  wobble->duration = 0.35;
  wobble->autoreverses = true;
  wobble->repeatCount = std::numeric_limits<float>::infinity();
  wobble->curve = ui::AnimationCurve::EaseInOut;
  wobble->removedOnCompletion = false;
  icon->layer()->addAnimation(wobble, KavrelShakeGuideIconAnimationKey);
  shakeArea->setAttachment(kAttachedKey, std::make_shared<bool>(true));
}

void KavrelShakeGuideAnimator::detachFromShakeArea(const std::shared_ptr<ui::View>& shakeArea) {
  if (!shakeArea) return;
  if (auto icon = iconViewInShakeArea(shakeArea)) {
    icon->layer()->removeAnimationForKey(KavrelShakeGuideIconAnimationKey);
    // Resetting the transform leaves the icon upright once the wobble is gone.
    icon->setTransform(ui::AffineTransform::identity());
  }
  // The flag is cleared even when the icon can no longer be found.
  shakeArea->setAttachment(kAttachedKey, nullptr);
}

bool KavrelShakeGuideAnimator::isAttachedToShakeArea(const std::shared_ptr<ui::View>& shakeArea) {
  if (!shakeArea || !shakeArea->attachment(kAttachedKey)) return false;
  auto icon = iconViewInShakeArea(shakeArea);
  // True only when the area has the flag and the icon's layer still has the wobble.
  return icon && icon->layer()->animationForKey(KavrelShakeGuideIconAnimationKey) != nullptr;
}
