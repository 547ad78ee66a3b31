/*
 * Runs block animations without rendering frames. The animation closure executes immediately while
 * its timing sits on a stack, animatable setters call recordChange to log changes against the
 * innermost block, and the completion is queued on the main queue after delay plus duration. The
 * enabled flag, the context stack and the records form one never-freed state that the process
 * reset restores. performWithoutAnimation and setAnimationsEnabled toggle the same flag that
 * recordChange and isInsideAnimationBlock check.
 */
#include "Platform/UI/Animation.h"

#include <cmath>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/PlatformLog.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/UI/View.h"

namespace kavrel::platform::ui {

namespace {

struct Context {
  double duration;
  double delay;
  uint32_t options;
  AnimationCurve curve;
};

struct State {
  bool enabled = true;
  std::vector<Context> stack;
  std::vector<AnimationRecord> records;
};

State& state() {
  static State* s = [] {
    auto* created = new State();
    foundation::registerProcessReset([created] {
      created->enabled = true;
      created->stack.clear();
      created->records.clear();
    });
    return created;
  }();
  return *s;
}

AnimationCurve curveOf(uint32_t options) {
  // Takes bits 16–19: AnimationOptionCurveLinear (3 << 16) gives 3, which maps to Linear. A value
  // of 0 or 4–15 falls to EaseInOut. The cross-dissolve bits start at 20, so they don't change the
  // curve.
  switch ((options >> 16) & 0xF) {
    case 1:
      return AnimationCurve::EaseIn;
    case 2:
      return AnimationCurve::EaseOut;
    case 3:
      return AnimationCurve::Linear;
    default:
      return AnimationCurve::EaseInOut;
  }
}

int64_t toMs(double seconds) {
  // Non-finite or non-positive values become 0, and values are capped at one day: 0.25 s gives 250
  // ms, 1e9 s gives 86,400,000 ms.
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return static_cast<int64_t>(std::llround(std::min(seconds, 86'400.0) * 1000));
}

}  // namespace

void Animation::run(double duration, double delay, uint32_t options, AnimationCurve curve,
                    const std::function<void()>& animations, Completion completion) {
  auto& s = state();
  // NaN, infinite or negative inputs are stored as 0, so records never carry negative times.
  s.stack.push_back({std::isfinite(duration) ? std::max(duration, 0.0) : 0.0,
                     std::isfinite(delay) ? std::max(delay, 0.0) : 0.0, options, curve});
  try {
    if (animations) animations();
  } catch (...) {
    // Popping before rethrowing keeps the stack balanced, so later changes don't pick up this
    // block's timing.
    s.stack.pop_back();
    throw;
  }
  // Copied before the pop, because a reference to the back element would dangle.
  const Context context = s.stack.back();
  s.stack.pop_back();
  if (!completion) return;
  // Example: duration 0.3 and delay 0.2 give 300 + 200 = 500 ms.
  const int64_t ms = toMs(context.duration) + toMs(context.delay);
  auto task = [completion = std::move(completion)] {
    // Only std::exception-derived throws are logged and swallowed; other throws leave the task.
    try {
      completion(true);
    } catch (const std::exception& e) {
      foundation::platformLog(6, "Animation", std::string("animation completion threw: ") + e.what());
    }
  };
  if (ms == 0) {
    dispatch::MainQueue::shared().async(std::move(task));
  } else {
    dispatch::MainQueue::shared().asyncAfter(ms, std::move(task));
  }
}

void Animation::animate(double duration, const std::function<void()>& animations, Completion completion) {
  run(duration, 0, 0, AnimationCurve::EaseInOut, animations, std::move(completion));
}

void Animation::animate(double duration, double delay, uint32_t options,
                        const std::function<void()>& animations, Completion completion) {
  run(duration, delay, options, curveOf(options), animations, std::move(completion));
}

// Damping and velocity are ignored, and the curve is Spring whatever the option bits say.
void Animation::animateWithSpring(double duration, double delay, double, double, uint32_t options,
                                  const std::function<void()>& animations, Completion completion) {
  run(duration, delay, options, AnimationCurve::Spring, animations, std::move(completion));
}

void Animation::transition(const std::shared_ptr<View>& view, double duration, uint32_t options,
                           const std::function<void()>& animations, Completion completion) {
  run(
      duration, 0, options, curveOf(options),
      [&] {
        // Recorded inside the block's context, so it carries the transition's timing, and it comes
        // before the caller's own changes. The by-reference capture holds because run calls the
        // closure before returning.
        if (view) recordChange(*view, "transition", std::monostate{}, std::monostate{});
        if (animations) animations();
      },
      std::move(completion));
}

void Animation::performWithoutAnimation(const std::function<void()>& actions) {
  auto& s = state();
  // Restores the previous value rather than true, so nested calls and an outer disabled state
  // survive.
  const bool was = s.enabled;
  s.enabled = false;
  try {
    if (actions) actions();
  } catch (...) {
    s.enabled = was;
    throw;
  }
  s.enabled = was;
}

void Animation::setAnimationsEnabled(bool enabled) { state().enabled = enabled; }
bool Animation::areAnimationsEnabled() { return state().enabled; }

bool Animation::isInsideAnimationBlock() {
  auto& s = state();
  return s.enabled && !s.stack.empty();
}

void Animation::recordChange(View& view, const char* property, AnimatableValue from, AnimatableValue to) {
  auto& s = state();
  // Changes are dropped when animations are disabled or no block is running. Inside nested blocks
  // the innermost block's timing applies.
  if (!s.enabled || s.stack.empty()) return;
  const Context& c = s.stack.back();
  AnimationRecord record;
  // Stored as a weak pointer, so a record does not keep its view alive.
  record.view = view.sharedFromThis();
  record.property = property;
  record.from = std::move(from);
  record.to = std::move(to);
  record.duration = c.duration;
  record.delay = c.delay;
  record.curve = c.curve;
  record.options = c.options;
  s.records.push_back(std::move(record));
}

std::vector<AnimationRecord> Animation::recordedAnimationsForTesting() { return state().records; }

void Animation::clearRecordedAnimationsForTesting() { state().records.clear(); }

}  // namespace kavrel::platform::ui
