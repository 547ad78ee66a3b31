/*
 * Converts between UTF-8 and code points and implements the fixed-metric text model. advance gives
 * each code point a width from its character class, the point size and the weight; measure splits
 * the text at hard line breaks, hands each paragraph to Wrapper for greedy line filling, applies
 * the line limit and turns the widest line and the line count into a size rounded up to whole
 * points.
 */
#include "Platform/UI/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace kavrel::platform::ui {

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t cp = 0;
    // The lead byte sets the sequence length and its payload bits; a stray continuation byte or a
    // byte of 0xF8 and above leaves length 0, which is invalid.
    if (b0 < 0x80) {
      length = 1;
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      length = 2;
      cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      length = 3;
      cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
      length = 4;
      cp = b0 & 0x07;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) valid = false;
      // For example C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid.
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed only when valid, which needs length 1 to 4; C0 80 decodes to 0, below 0x80,
    // and is rejected.
    if (valid && (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      out.push_back(0xFFFD);
      // Only one byte is consumed on failure, so the bytes after it are decoded afresh.
      i += 1;
    } else {
      out.push_back(cp);
      i += length;
    }
  }
  return out;
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

namespace {

bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool isEmoji(char32_t c) { return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF); }

bool isZeroWidth(char32_t c) {
  return c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0x0300 && c <= 0x036F);
}

// The small offset keeps float noise from adding a point: 40.0000000001 rounds to 40, not 41.
double ceilPoints(double v) { return std::ceil(v - 1e-9); }

struct Wrapper {
  const Font& font;
  double maxWidth;
  std::vector<std::u32string> lines;

  double width(const std::u32string& s) const {
    double w = 0;
    for (char32_t c : s) w += TextLayout::advance(c, font);
    return w;
  }
  // Width without trailing spaces, which hang past the edge as in the system's typesetter.
  double visibleWidth(const std::u32string& s) const {
    size_t end = s.size();
    while (end > 0 && s[end - 1] == U' ') --end;
    return width(s.substr(0, end));
  }

  void wrapParagraph(const std::u32string& paragraph, bool charWrap) {
    // Infinite width: the whole paragraph is one line.
    if (!std::isfinite(maxWidth)) {
      lines.push_back(paragraph);
      return;
    }
    // Break opportunities: after a space, and before and after a wide character.
    std::vector<std::u32string> tokens;
    std::u32string current;
    for (char32_t c : paragraph) {
      // In char-wrap mode every character is its own token, and wide characters always are, so a
      // line may break on either side of them.
      if (charWrap || isWide(c)) {
        if (!current.empty()) tokens.push_back(std::move(current));
        current.clear();
        tokens.push_back(std::u32string(1, c));
        continue;
      }
      current.push_back(c);
      // The space stays at the end of its word, where visibleWidth ignores it.
      if (c == U' ') {
        tokens.push_back(std::move(current));
        current.clear();
      }
    }
    if (!current.empty()) tokens.push_back(std::move(current));

    std::u32string line;
    for (const auto& token : tokens) {
      // Greedy fill, e.g. 10 pt at weight 0, width 12, "ab cd": "ab " measures 10.6 and fits;
      // adding "cd" gives 23.8, so "ab " is emitted and "cd" starts the next line.
      if (visibleWidth(line + token) <= maxWidth + 1e-9) {
        line += token;
        continue;
      }
      if (!line.empty()) {
        lines.push_back(line);
        line.clear();
      }
      if (visibleWidth(token) <= maxWidth + 1e-9) {
        line = token;
        continue;
      }
      // A word wider than the line breaks between characters; each line keeps at least one.
      for (char32_t c : token) {
        if (!line.empty() && visibleWidth(line + c) > maxWidth + 1e-9) {
          lines.push_back(line);
          line.clear();
        }
        line.push_back(c);
      }
    }
    // The last line is always pushed, so an empty paragraph still yields one empty line: "a"
    // followed by a new line gives two lines.
    lines.push_back(line);
  }
};

}  // namespace

double TextLayout::advance(char32_t c, const Font& font) {
  double em;
  // Line breaks and the characters isZeroWidth accepts take no width.
  if (isZeroWidth(c) || c == U'\n' || c == U'\r') {
    em = 0;
  } else if (c >= U'0' && c <= U'9') {
    em = font.hasMonospacedDigits() ? 0.6 : 0.56;
  } else if (c == U' ') {
    em = 0.26;
  } else if (c == U'.' || c == U',' || c == U':' || c == U';' || c == U'!' || c == U'|' || c == U'\'' ||
             c == U'i' || c == U'l' || c == U'j') {
    em = 0.28;
  } else if (c >= U'a' && c <= U'z') {
    em = 0.53;
  } else if (c >= U'A' && c <= U'Z') {
    em = 0.66;
  } else if (isWide(c)) {
    em = 1.0;
  } else if (isEmoji(c)) {
    em = 1.2;
  } else {
    em = 0.55;
  }
  // Heavier faces are wider: +8 % at bold, -5 % at thin.
  const double weightFactor = 1.0 + std::clamp(font.weight(), -0.8, 0.62) * 0.2;
  return em * font.pointSize() * weightFactor;
}

double TextLayout::lineWidth(std::string_view text, const Font& font) {
  double w = 0;
  for (char32_t c : decodeUtf8(text)) w += advance(c, font);
  return w;
}

TextMeasurement TextLayout::measure(std::string_view text, const Font& font, double maxWidth,
                                    int numberOfLines, LineBreakMode mode) {
  TextMeasurement result;
  // Empty text gives a zero size and no lines, unlike a lone new line, which gives two empty
  // lines.
  if (text.empty()) return result;
  // The negated test also turns NaN into unlimited.
  if (!(maxWidth > 0)) maxWidth = kUnlimited;
  const bool wraps = mode == LineBreakMode::ByWordWrapping || mode == LineBreakMode::ByCharWrapping;
  // A single-line label never wraps: it truncates or clips instead.
  Wrapper wrapper{font, (wraps && numberOfLines != 1) ? maxWidth : kUnlimited, {}};

  std::u32string all = decodeUtf8(text);
  size_t start = 0;
  while (true) {
    const size_t nl = all.find(U'\n', start);
    wrapper.wrapParagraph(all.substr(start, nl == std::u32string::npos ? std::u32string::npos : nl - start),
                          mode == LineBreakMode::ByCharWrapping);
    if (nl == std::u32string::npos) break;
    start = nl + 1;
  }
  auto& lines = wrapper.lines;
  // Lines past the limit are dropped, not merged into the last kept line.
  if (numberOfLines > 0 && static_cast<int>(lines.size()) > numberOfLines) {
    lines.resize(static_cast<size_t>(numberOfLines));
    result.truncated = true;
  }
  double widest = 0;
  for (const auto& line : lines) {
    double w = wrapper.visibleWidth(line);
    // Non-wrapping modes can leave a line wider than maxWidth; its width is capped there and the
    // result marked truncated.
    if (w > maxWidth) {
      w = maxWidth;
      result.truncated = true;
    }
    widest = std::max(widest, w);
    result.lines.push_back(encodeUtf8(line));
  }
  // Height is lineHeight times the kept line count, e.g. two lines of 20.3 give ceil(40.6) = 41.
  result.size = {ceilPoints(widest), ceilPoints(font.lineHeight() * static_cast<double>(lines.size()))};
  return result;
}

}  // namespace kavrel::platform::ui
