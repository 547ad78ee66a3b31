/*
 * Builds colours from doubles, packed 24-bit integers and hex text, and formats them back as hex
 * text. Every constructor here ends in rgba, so each component comes out clamped to 0…1.
 */
#include "Platform/UI/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kavrel::platform::ui {

Color Color::rgba(double r, double g, double b, double a) {
  // NaN is tested before clamping because std::clamp returns NaN unchanged (both its comparisons
  // are false), so NaN becomes 0.
  auto clamp = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  return Color{clamp(r), clamp(g), clamp(b), clamp(a)};
}

Color Color::fromRGB(uint32_t rgb, double alpha) {
  // Each byte is shifted down, masked and divided by 255, so 0xFF gives exactly 1.0; bits above
  // the low 24 are ignored.
  return rgba(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

std::optional<Color> Color::fromHexString(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  uint32_t value = 0;
  // At most eight hex digits are accepted, so the value fits in 32 bits without overflow.
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  if (text.size() == 6) return fromRGB(value);
  // Eight digits are read as AARRGGBB. For example, "80FF0000" gives alpha 128/255 ≈ 0.502 and red
  // 1.
  return fromRGB(value & 0xFFFFFF, ((value >> 24) & 0xFF) / 255.0);
}

std::string Color::hexString() const {
  // Each channel is rounded to the nearest byte: 0.5 × 255 = 127.5 gives 128, written "80". Alpha
  // is written last here, while fromHexString reads an eight-digit string with alpha first.
  auto byte = [](double v) { return static_cast<unsigned>(std::lround(v * 255)); };
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(red), byte(green), byte(blue), byte(alpha));
  return buf;
}

}  // namespace kavrel::platform::ui
