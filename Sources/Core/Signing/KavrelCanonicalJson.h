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
// - strings between quotation marks with '"', '\' and '/' escaped by a reverse solidus ("\/"), every
//   control character below U+0020 as \u00xx with lower-case hex digits, and every other byte written
//   as itself (callers hand in valid UTF-8);
// - true, false, null as themselves; binary values as null.
//
// Stateless; every function may be called from any thread. Nothing here throws for any JSON value.
class KavrelCanonicalJson {
 public:
  // The canonical text of `value`.
  static std::string write(const nlohmann::json& value);
  // Appends the canonical text of `value` to `out`.
  static void append(std::string& out, const nlohmann::json& value);
  // `text` as a quoted JSON string under the rules above.
  static std::string quote(std::string_view text);
  // The canonical text of a JSON number; "null" when `number` is not a number.
  static std::string numberText(const nlohmann::json& number);
  // The canonical text of a double alone.
  static std::string doubleText(double value);

  KavrelCanonicalJson() = delete;
};
