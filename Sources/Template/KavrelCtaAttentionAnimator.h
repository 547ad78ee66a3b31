#pragma once

#include <functional>
#include <memory>

namespace kavrel::platform::ui {
class View;
}

inline constexpr const char* KavrelCtaAttentionAnimationKey = "com.kavrel.sdk.cta_attention";

// A repeating scale pulse (1.0 → 1.05 → 1.0 over 1.2 s) that draws the eye to a call-to-action button.
// Off while Reduce Motion is on. The decorated view carries a flag; class methods only; main thread.
class KavrelCtaAttentionAnimator {
 public:
  using DisabledProvider = std::function<bool()>;

  KavrelCtaAttentionAnimator() = delete;

  // Nothing for a null view or while animations are disabled; else replaces any pulse on the view.
  static void attachToView(const std::shared_ptr<kavrel::platform::ui::View>& view);
  // Removes the pulse and the flag; nothing for a null view.
  static void detachFromView(const std::shared_ptr<kavrel::platform::ui::View>& view);
  // True while the view carries the flag and its layer still runs the pulse.
  static bool isAttachedToView(const std::shared_ptr<kavrel::platform::ui::View>& view);
  // The testing provider's answer when one is set, else the Reduce Motion setting.
  static bool animationsDisabled();
  static void setAnimationsDisabledProviderForTesting(DisabledProvider provider);
};
