#pragma once

#include <optional>
#include <string>
#include <string_view>

// Cleans call-to-action texts before they are shown. Class methods only; any thread.
class KavrelCtaTextFormatter {
 public:
  KavrelCtaTextFormatter() = delete;

  // The text trimmed of white space and line breaks, with any run of trailing arrow glyphs ("›", ">",
  // "》", "»") mixed with white space removed; arrows inside the text stay. Null stays null, "" stays "".
  static std::optional<std::string> withoutArrow(const std::optional<std::string>& text);
  static std::string withoutArrow(std::string_view text);
};
