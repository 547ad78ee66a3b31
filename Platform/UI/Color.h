/*
 * A plain value type for an sRGB colour with alpha, plus named colour constants. Nearly every
 * factory goes through rgba, which clamps components to 0…1. clearColor and direct aggregate
 * initialisation skip that clamp.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::platform::ui {

// An sRGB colour with alpha, components 0…1 (UIColor). A value; any thread.
struct Color {
  // Components are meant to lie in 0…1. The factories enforce this, but writing a field directly
  // or brace-initialising a Color does not.
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;

  static Color rgba(double r, double g, double b, double a = 1.0);
  static Color colorWithWhite(double white, double alpha = 1.0) { return rgba(white, white, white, alpha); }
  // 0xRRGGBB.
  static Color fromRGB(uint32_t rgb, double alpha = 1.0);
  // "#RRGGBB", "#AARRGGBB", "RRGGBB" (case-insensitive); nothing for any other text.
  static std::optional<Color> fromHexString(std::string_view text);

  // All four components are zero, so this is transparent black, built without rgba.
  static Color clearColor() { return {}; }
  static Color blackColor() { return colorWithWhite(0); }
  static Color whiteColor() { return colorWithWhite(1); }
  static Color grayColor() { return colorWithWhite(0.5); }
  static Color lightGrayColor() { return colorWithWhite(2.0 / 3.0); }
  static Color darkGrayColor() { return colorWithWhite(1.0 / 3.0); }
  static Color redColor() { return rgba(1, 0, 0); }
  static Color greenColor() { return rgba(0, 1, 0); }
  static Color blueColor() { return rgba(0, 0, 1); }
  static Color systemBlueColor() { return fromRGB(0x007AFF); }
  static Color systemGrayColor() { return fromRGB(0x8E8E93); }
  static Color systemGreenColor() { return fromRGB(0x34C759); }
  static Color labelColor() { return blackColor(); }
  static Color secondaryLabelColor() { return rgba(60.0 / 255, 60.0 / 255, 67.0 / 255, 0.6); }
  static Color systemBackgroundColor() { return whiteColor(); }
  static Color systemGroupedBackgroundColor() { return fromRGB(0xF2F2F7); }
  static Color secondarySystemGroupedBackgroundColor() { return whiteColor(); }

  // Goes through rgba, so an out-of-range `a` is clamped, e.g. 1.5 becomes 1.
  Color withAlphaComponent(double a) const { return rgba(red, green, blue, a); }
  // Only alpha is tested, so any colour with alpha 0 counts as clear whatever its channels are.
  // Negative alpha can only come from a direct field write.
  bool isClear() const { return alpha <= 0; }
  // "#RRGGBBAA" rounded to 8 bits per channel.
  std::string hexString() const;

  // Compares the doubles exactly, so two colours with the same hexString can still differ, e.g.
  // red 0.5 and 0.501.
  bool operator==(const Color&) const = default;
};

}  // namespace kavrel::platform::ui
