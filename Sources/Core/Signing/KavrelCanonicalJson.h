#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

// The canonical ("stable") JSON text that request signatures are computed over. The client and the
// servers must produce byte-identical text for the same value, so the rules are fixed here rather than
// left to a JSON library's dump:
// - no white space anywhere;
// - object members in ascending order of their key bytes;
// - a number whose value is integral and within the int64 range is written as its digits ("2" for 2.0,
//   "0" for -0.0); any other finite number in the shortest form that reads back as the same double;
//   a non-finite number as null;
// - strings between quotation marks as the platform's standard JSON writer puts them: '"', '\' and '/'
//   escaped by a reverse solidus ("\/"), backspace, tab, line feed, form feed and carriage return as
//   \b \t \n \f \r, every other control character below U+0020 as \u00xx with lower-case hex digits,
//   and every other byte written as itself (callers hand in valid UTF-8);
// - true, false, null as themselves; binary values as null.
//
// Stateless; every function may be called from any thread. Nothing here throws for any JSON value.
class KavrelCanonicalJson {
 public:
  // Whether a string's "/" is escaped: canonical texts escape it; the configuration request body, which
  // shares the other escapes, writes it as itself.
  enum class Solidus { kEscaped, kVerbatim };

  // The canonical text of `value`.
  static std::string write(const nlohmann::json& value);
  // Appends the canonical text of `value` to `out`.
  static void append(std::string& out, const nlohmann::json& value);
  // `text` as a quoted JSON string under the rules above.
  static std::string quote(std::string_view text);
  // Appends `text` quoted; with Solidus::kVerbatim "/" stays as it is.
  static void appendQuoted(std::string& out, std::string_view text, Solidus solidus = Solidus::kEscaped);
  // The canonical text of a JSON number; "null" when `number` is not a number.
  static std::string numberText(const nlohmann::json& number);
  // The canonical text of a double alone.
  static std::string doubleText(double value);

  KavrelCanonicalJson() = delete;
};
