#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Platform/UI/Color.h"
#include "Platform/UI/Geometry.h"

namespace kavrel::platform::ui {

class View;

// A value an animation moves between. Empty when unknown (a layer animation without a from value).
using AnimatableValue = std::variant<std::monostate, double, Point, Size, Rect, AffineTransform, Color>;

// UIViewAnimationCurve values; Spring marks a spring-damped block animation.
enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3, Spring = 7 };

// UIViewAnimationOptions (the subset with meaning here), a bit set.
enum AnimationOptions : uint32_t {
  AnimationOptionNone = 0,
  AnimationOptionAllowUserInteraction = 1 << 1,
  AnimationOptionBeginFromCurrentState = 1 << 2,
  AnimationOptionRepeat = 1 << 3,
  AnimationOptionAutoreverse = 1 << 4,
  AnimationOptionCurveEaseInOut = 0 << 16,
  AnimationOptionCurveEaseIn = 1 << 16,
  AnimationOptionCurveEaseOut = 2 << 16,
  AnimationOptionCurveLinear = 3 << 16,
  AnimationOptionTransitionCrossDissolve = 5 << 20,
};

// One property change made inside an animation block, kept for tests: which view, which property
// ("frame", "bounds", "center", "alpha", "transform", "backgroundColor", "transition"), from what to what,
// and how.
struct AnimationRecord {
  std::weak_ptr<View> view;
  std::string property;
  AnimatableValue from;
  AnimatableValue to;
  double duration = 0;  // seconds
  double delay = 0;     // seconds
  AnimationCurve curve = AnimationCurve::EaseInOut;
  uint32_t options = 0;
};

// Block animations (UIView animateWithDuration…). The headless layer has no frames to draw between, so
// an animation block applies its end values at once; each animatable change is recorded; the completion
// runs on the main queue when the delay plus the duration have passed on the clock (with finished =
// true), or on the next turn for a zero duration. With animations disabled, changes are applied and not
// recorded, and completions still run. Main thread only.
class Animation {
 public:
  using Completion = std::function<void(bool finished)>;

  static void animate(double duration, const std::function<void()>& animations, Completion completion = {});
  static void animate(double duration, double delay, uint32_t options,
                      const std::function<void()>& animations, Completion completion = {});
  static void animateWithSpring(double duration, double delay, double damping, double initialVelocity,
                                uint32_t options, const std::function<void()>& animations,
                                Completion completion = {});
  // A transition of `view`'s content (UIView transitionWithView…), recorded as property "transition".
  static void transition(const std::shared_ptr<View>& view, double duration, uint32_t options,
                         const std::function<void()>& animations, Completion completion = {});
  static void performWithoutAnimation(const std::function<void()>& actions);
  static void setAnimationsEnabled(bool enabled);
  static bool areAnimationsEnabled();

  // Called by animatable setters: records the change when an animation block is running.
  static void recordChange(View& view, const char* property, AnimatableValue from, AnimatableValue to);
  // Whether an animation block is running now (and animations are enabled).
  static bool isInsideAnimationBlock();

  // The changes recorded since the last clear. Tests only; the shared test reset clears them.
  static std::vector<AnimationRecord> recordedAnimationsForTesting();
  static void clearRecordedAnimationsForTesting();

 private:
  static void run(double duration, double delay, uint32_t options, AnimationCurve curve,
                  const std::function<void()>& animations, Completion completion);
};

}  // namespace kavrel::platform::ui
