/*
 * Trims a call-to-action text and strips arrow glyphs from its end.
 */
#include "Sources/Template/KavrelCtaTextFormatter.h"

#include <array>

#include "Platform/Foundation/Strings.h"

namespace foundation = kavrel::platform::foundation;

namespace {

constexpr std::array<std::string_view, 4> kArrows = {"\u203A", ">", "\u300B", "\u00BB"};

bool dropTrailingArrow(std::string& text) {
  for (auto arrow : kArrows) {
    // Each pass removes at most one arrow, the first in list order that ends the text.
    if (text.size() >= arrow.size() && text.compare(text.size() - arrow.size(), arrow.size(), arrow) == 0) {
      text.erase(text.size() - arrow.size());
      return true;
    }
  }
  return false;
}

}  // namespace

std::string KavrelCtaTextFormatter::withoutArrow(std::string_view text) {
  if (text.empty()) return std::string();
  std::string result = foundation::trimWhitespaceAndNewlines(text);
  while (dropTrailingArrow(result)) result = foundation::trimWhitespaceAndNewlines(result);
  return result;
}
