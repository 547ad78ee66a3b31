#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/UI/Font.h"
#include "Platform/UI/Geometry.h"

namespace kavrel::platform::ui {

enum class LineBreakMode {
  ByWordWrapping = 0,
  ByCharWrapping = 1,
  ByClipping = 2,
  ByTruncatingHead = 3,
  ByTruncatingTail = 4,
  ByTruncatingMiddle = 5,
};

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

struct TextMeasurement {
  Size size;                       // whole points, rounded up
  std::vector<std::string> lines;  // the text of each laid-out line
  bool truncated = false;          // the line limit cut text off
};

// The deterministic text model that stands in for the system's typesetter. Every character has an
// advance that is a fixed fraction of the point size, by class: narrow punctuation and spaces, digits
// (all equal in a monospaced-digit font), lower and upper case Latin, wide (CJK, full-width forms, Hangul)
// and emoji. Heavier weights are slightly wider. A line is `lineHeight` tall. Text wraps at spaces, and
// anywhere between wide characters; a word longer than the line breaks between characters.
// Results are rounded up to whole points, so sizes in tests are exact numbers. Any thread.
class TextLayout {
 public:
  static constexpr double kUnlimited = std::numeric_limits<double>::infinity();

  // The advance of one code point.
  static double advance(char32_t codePoint, const Font& font);
  // The unrounded width of `text` on one line (new lines ignored).
  static double lineWidth(std::string_view text, const Font& font);
  // Lays out `text` in at most `maxWidth` points (`kUnlimited` or ≤ 0: no wrapping) and at most
  // `numberOfLines` lines (0: no limit). Hard line breaks ("\n") always start a new line.
  static TextMeasurement measure(std::string_view text, const Font& font, double maxWidth = kUnlimited,
                                 int numberOfLines = 0, LineBreakMode mode = LineBreakMode::ByWordWrapping);
};

// Decodes UTF-8; each invalid byte becomes U+FFFD.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view text);

}  // namespace kavrel::platform::ui
