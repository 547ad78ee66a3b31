#pragma once

#include <memory>
#include <mutex>

#include "Platform/UI/Geometry.h"

namespace kavrel::platform::ui {

enum class InterfaceOrientation {
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeLeft = 3,
  LandscapeRight = 4
};

// The device's screen (UIScreen). The main screen is a portrait 390×844-point display at scale 3 with
// the safe insets of a notched phone; `bounds()` follows the interface orientation, so width and height
// swap (and the insets turn) when the device is in landscape.
//
// Thread-safe: the screen's facts are read from any thread (request builders read them off the main
// thread); changes (orientation, test configuration) are made on the main thread. Holds nothing else.
class Screen {
 public:
  struct Configuration {
    Size portraitSize{390, 844};
    double scale = 3;
    // Insets in portrait; landscape turns them (the notch side becomes the left inset).
    EdgeInsets portraitSafeInsets{47, 0, 34, 0};
  };

  // The process-wide main screen; never null.
  static std::shared_ptr<Screen> mainScreen();

  // The bounds in points in the current orientation; origin (0, 0).
  Rect bounds() const;
  // Points to pixels: 3 by default.
  double scale() const;
  double nativeScale() const { return scale(); }
  // The insets that keep content clear of the notch and the home indicator, in the current orientation.
  EdgeInsets safeAreaInsets() const;

  InterfaceOrientation orientation() const;
  // Turns the device. Visible windows that filled the screen are resized to the new bounds (when called
  // on the main thread).
  void setOrientation(InterfaceOrientation orientation);

  // Replaces the screen's facts (another device) and returns to portrait. Tests only.
  void configureForTesting(const Configuration& configuration);
  // Back to the default facts, in portrait. Run by the process resets.
  void restoreDefaultConfiguration();

  Screen() = default;

 private:
  void applyConfiguration(const Configuration& configuration);

  mutable std::mutex mutex_;
  Configuration configuration_;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
};

}  // namespace kavrel::platform::ui
