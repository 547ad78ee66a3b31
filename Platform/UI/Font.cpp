/*
 * Builds Font values. Each factory starts from systemFont, which sanitises size and weight, and
 * then sets flags on top. fontName maps the weight onto face names by thresholds.
 */
#include "Platform/UI/Font.h"

#include <cmath>

namespace kavrel::platform::ui {

namespace {
// Non-finite, zero or negative sizes fall back to systemFontSize, e.g. withSize(-3) gives 17.
double saneSize(double size) { return std::isfinite(size) && size > 0 ? size : Font::systemFontSize(); }
}  // namespace

Font Font::systemFont(double size, double weight) {
  Font font;
  font.pointSize_ = saneSize(size);
  // Weight is not clamped; only NaN and infinities are replaced by Regular.
  font.weight_ = std::isfinite(weight) ? weight : FontWeight::Regular;
  return font;
}

Font Font::italicSystemFont(double size) {
  Font font = systemFont(size);
  font.italic_ = true;
  return font;
}

Font Font::monospacedDigitSystemFont(double size, double weight) {
  Font font = systemFont(size, weight);
  font.monospacedDigits_ = true;
  return font;
}

Font Font::monospacedSystemFont(double size, double weight) {
  // Built from the monospaced-digit font, so monospacedDigits_ is set as well.
  Font font = monospacedDigitSystemFont(size, weight);
  font.monospaced_ = true;
  return font;
}

Font Font::withSize(double size) const {
  Font font = *this;
  font.pointSize_ = saneSize(size);
  return font;
}

std::string Font::fontName() const {
  const char* face = "Regular";
  // Up to Light, each bound is inclusive and ends a face. From Medium on, each named weight starts
  // its face: 0.3 gives Semibold, 0.29 gives Medium and 0.1 gives Regular.
  if (weight_ <= FontWeight::UltraLight) {
    face = "Ultralight";
  } else if (weight_ <= FontWeight::Thin) {
    face = "Thin";
  } else if (weight_ <= FontWeight::Light) {
    face = "Light";
  } else if (weight_ < FontWeight::Medium) {
    face = "Regular";
  } else if (weight_ < FontWeight::Semibold) {
    face = "Medium";
  } else if (weight_ < FontWeight::Bold) {
    face = "Semibold";
  } else if (weight_ < FontWeight::Heavy) {
    face = "Bold";
  } else if (weight_ < FontWeight::Black) {
    face = "Heavy";
  } else {
    face = "Black";
  }
  // Italic is appended after the face, e.g. ".SFUI-BoldItalic", and monospaced fonts take the
  // ".SFMono-" prefix.
  return std::string(monospaced_ ? ".SFMono-" : ".SFUI-") + face + (italic_ ? "Italic" : "");
}

}  // namespace kavrel::platform::ui
