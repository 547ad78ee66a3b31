#pragma once

#include <string>

namespace kavrel::platform::ui {

// UIFontWeight values.
namespace FontWeight {
inline constexpr double UltraLight = -0.8;
inline constexpr double Thin = -0.6;
inline constexpr double Light = -0.4;
inline constexpr double Regular = 0.0;
inline constexpr double Medium = 0.23;
inline constexpr double Semibold = 0.3;
inline constexpr double Bold = 0.4;
inline constexpr double Heavy = 0.56;
inline constexpr double Black = 0.62;
}  // namespace FontWeight

// A font (UIFont) of the system family: point size, weight, and whether digits are monospaced. Metrics
// follow the system font's proportions so text measures deterministically (see TextLayout.h).
// A value; any thread.
class Font {
 public:
  Font() = default;

  static Font systemFont(double size, double weight = FontWeight::Regular);
  static Font boldSystemFont(double size) { return systemFont(size, FontWeight::Bold); }
  static Font italicSystemFont(double size);
  // Digits all take the same advance, so counting numbers don't jitter.
  static Font monospacedDigitSystemFont(double size, double weight = FontWeight::Regular);
  // The system's monospaced face (every character one advance is not modelled: digits are).
  static Font monospacedSystemFont(double size, double weight = FontWeight::Regular);
  // The size of body text.
  static double systemFontSize() { return 17; }

  double pointSize() const { return pointSize_; }
  double weight() const { return weight_; }
  bool hasMonospacedDigits() const { return monospacedDigits_; }
  bool isItalic() const { return italic_; }
  bool isMonospaced() const { return monospaced_; }
  Font withSize(double size) const;

  // ".SFUI-Semibold" and the like.
  std::string fontName() const;
  double ascender() const { return pointSize_ * 0.952; }
  double descender() const { return -pointSize_ * 0.241; }
  double capHeight() const { return pointSize_ * 0.705; }
  double lineHeight() const { return pointSize_ * 1.1935; }

  bool operator==(const Font&) const = default;

 private:
  double pointSize_ = 17;
  double weight_ = FontWeight::Regular;
  bool monospacedDigits_ = false;
  bool italic_ = false;
  bool monospaced_ = false;
};

}  // namespace kavrel::platform::ui
