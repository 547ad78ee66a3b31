/*
 * Adds and removes an endless scale pulse under a fixed animation key on a view's layer, and marks
 * the view with an attachment flag. Attaching is skipped whenever the testing provider or the
 * Reduce Motion setting turns animations off.
 */
#include "Sources/Template/KavrelCtaAttentionAnimator.h"

#include <limits>
#include <mutex>

#include "Platform/Foundation/ProcessReset.h"
#include "Platform/UI/Accessibility.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"

namespace ui = kavrel::platform::ui;

namespace {

constexpr const char* kAttachedKey = "com.kavrel.sdk.cta_attention.attached";

KavrelCtaAttentionAnimator::DisabledProvider& provider() {
  static auto* value = new KavrelCtaAttentionAnimator::DisabledProvider();
  return *value;
}

}  // namespace

bool KavrelCtaAttentionAnimator::animationsDisabled() {
  auto current = provider();
  return current ? current() : ui::isReduceMotionEnabled();
}

void KavrelCtaAttentionAnimator::setAnimationsDisabledProviderForTesting(DisabledProvider value) {
  static std::once_flag once;
  std::call_once(once,
                 [] { kavrel::platform::foundation::registerProcessReset([] { provider() = nullptr; }); });
  provider() = std::move(value);
}

void KavrelCtaAttentionAnimator::attachToView(const std::shared_ptr<ui::View>& view) {
  if (!view || animationsDisabled()) return;
  // Clearing first drops any earlier pulse and flag, so attaching twice leaves a single pulse.
  detachFromView(view);
  auto pulse = ui::LayerAnimation::animationWithKeyPath("transform.scale");
  // The scale reaches 1.05 at the midpoint, 0.6 s into each 1.2 s cycle, then returns to 1.0.
  pulse->values = {1.0, 1.05, 1.0};
  pulse->keyTimes = {0, 0.5, 1};
  pulse->duration = 1.2;
  pulse->repeatCount = std::numeric_limits<float>::infinity();
  pulse->curve = ui::AnimationCurve::EaseInOut;
  pulse->removedOnCompletion = false;
  view->layer()->addAnimation(pulse, KavrelCtaAttentionAnimationKey);
  view->setAttachment(kAttachedKey, std::make_shared<bool>(true));
}

void KavrelCtaAttentionAnimator::detachFromView(const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  view->layer()->removeAnimationForKey(KavrelCtaAttentionAnimationKey);
  view->setAttachment(kAttachedKey, nullptr);
}

// Both checks must pass: the flag alone stays set even if the layer lost the pulse some other way.
bool KavrelCtaAttentionAnimator::isAttachedToView(const std::shared_ptr<ui::View>& view) {
  if (!view || !view->attachment(kAttachedKey)) return false;
  return view->layer()->animationForKey(KavrelCtaAttentionAnimationKey) != nullptr;
}
