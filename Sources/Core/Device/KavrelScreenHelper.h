#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/Geometry.h"

namespace kavrel::platform::ui {
class Screen;
}

// Points to pixels and back, and the screen's pixel size, density and orientation. Stateless; any thread
// (the device collector reads it while building requests).
class KavrelScreenHelper {
 public:
  using Screen = kavrel::platform::ui::Screen;

  // points × scale + 0.5, truncated toward zero and saturated at the int64 range; 0 when points is not
  // finite or scale is not a finite positive number.
  static int64_t pointsToPixels(double points, double scale);
  // pixels ÷ scale; 0 under the same conditions.
  static double pixelsToPoints(double pixels, double scale);

  // The screen's bounds (which follow the interface orientation) in pixels; 0 for a null screen.
  static int64_t screenWidthPixelsForScreen(const std::shared_ptr<Screen>& screen);
  static int64_t screenHeightPixelsForScreen(const std::shared_ptr<Screen>& screen);
  static int64_t screenWidthPixels();
  static int64_t screenHeightPixels();
  // The screen's scale; 0 for a null screen.
  static double densityForScreen(const std::shared_ptr<Screen>& screen);
  static double density();

  // "landscape" when both sides are finite and positive and the width is the larger, "portrait" for other
  // finite positive sizes (a square included), nothing when a side is zero, negative or not finite.
  static std::optional<std::string> orientationForSize(kavrel::platform::ui::Size size);
  static std::optional<std::string> orientationForScreen(const std::shared_ptr<Screen>& screen);
  static std::optional<std::string> orientation();

  KavrelScreenHelper() = delete;
};
