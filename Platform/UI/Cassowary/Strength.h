#pragma once

#include <algorithm>

namespace kavrel::platform::ui::cassowary {

// Constraint strengths. A strength is a weight in the objective; `required` is not a weight but the mark
// of a constraint the solver must satisfy exactly. The three named tiers are a thousand apart, so a
// single stronger constraint outweighs hundreds of weaker ones.
namespace strength {

inline double create(double strong, double medium, double weak, double factor = 1.0) {
  auto clip = [](double v) { return std::clamp(v, 0.0, 1000.0); };
  return clip(strong * factor) * 1'000'000.0 + clip(medium * factor) * 1'000.0 + clip(weak * factor);
}

inline const double required = create(1000, 1000, 1000);
inline const double strong = create(1, 0, 0);
inline const double medium = create(0, 1, 0);
inline const double weak = create(0, 0, 1);

// Strengths above `required` mean `required`; negative ones mean zero.
inline double clip(double value) { return std::clamp(value, 0.0, required); }

}  // namespace strength
}  // namespace kavrel::platform::ui::cassowary
