#pragma once

#include <functional>
#include <memory>

namespace kavrel::platform::ui {
class View;
}

inline constexpr const char* KavrelShakeGuideIconAnimationKey = "com.kavrel.sdk.shake_guide.icon";
// The accessibility identifier the splash template gives its shake icon.
inline constexpr const char* KavrelShakeGuideIconIdentifier = "kavrel_splash_shake_icon";

// A repeating wobble (−15° to +15°, 0.35 s, auto-reversing) of the phone icon in the splash shake area.
// Off while Reduce Motion is on. The area carries a flag; class methods only; main thread.
class KavrelShakeGuideAnimator {
 public:
  using DisabledProvider = std::function<bool()>;

  KavrelShakeGuideAnimator() = delete;

  // Nothing for a null area, while animations are disabled, or when the area has no icon; else replaces
  // any wobble on the icon.
  static void attachToShakeArea(const std::shared_ptr<kavrel::platform::ui::View>& shakeArea);
  // Removes the wobble, sets the icon upright again and clears the flag; nothing for a null area.
  static void detachFromShakeArea(const std::shared_ptr<kavrel::platform::ui::View>& shakeArea);
  static bool isAttachedToShakeArea(const std::shared_ptr<kavrel::platform::ui::View>& shakeArea);
  // The view in the area (the area included) identified as the shake icon, or null.
  static std::shared_ptr<kavrel::platform::ui::View> iconViewInShakeArea(
      const std::shared_ptr<kavrel::platform::ui::View>& shakeArea);
  static bool animationsDisabled();
  static void setAnimationsDisabledProviderForTesting(DisabledProvider provider);
};
