#pragma once

#include <string>
#include <string_view>

// Cleans call-to-action texts before they are shown. Class methods only; any thread.
class KavrelCtaTextFormatter {
 public:
  KavrelCtaTextFormatter() = delete;

  // The text trimmed of white space and line breaks, with any run of trailing arrow glyphs ("›", ">",
  // "》", "»") mixed with white space removed; arrows inside the text stay; "" stays "".
  static std::string withoutArrow(std::string_view text);
};
