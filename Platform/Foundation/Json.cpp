/*
 * Coerces JSON values to integers, booleans, doubles and strings, reading strings by their leading
 * numeric prefix and saturating out-of-range numbers instead of overflowing. Number text is
 * written with std::to_chars and read with strtod_l in a shared C locale, so the process locale
 * never changes the decimal separator. parseJson bounds bracket depth before handing text to
 * nlohmann's parser and reports failures through the Error out-parameter. serializeJson prints
 * compact text.
 */
#include "Platform/Foundation/Json.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Strings.h"

namespace kavrel::platform::foundation {
using nlohmann::json;
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr size_t kMaxJsonDepth = 512;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The deepest bracket nesting of `text`, looking past strings. The parser itself copes with any depth,
// but destroying and printing a value recurse, so hostile input must stop here.
size_t nestingDepth(std::string_view text) {
  size_t depth = 0;
  size_t deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // A backslash skips the next character, so an escaped quote doesn't end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

locale_t cLocale() {
  // Created once; strtod_l uses it without changing any thread's locale.
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

int64_t clampDoubleToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; every double below it converts without overflow.
  if (value >= 9223372036854775808.0) return kInt64Max;
  // -2^63 is itself exact and already the minimum.
  if (value <= -9223372036854775808.0) return kInt64Min;
  // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<int64_t>(value);
}

int64_t stringLongLongValue(std::string_view text) {
  text = trimLeadingWhitespaceAndNewlines(text);
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  // Accumulate toward the sign so INT64_MIN is reachable without overflow.
  int64_t result = 0;
  // Reading stops at the first non-digit: "  -12abc" gives -12, "abc" gives 0.
  for (; pos < text.size() && isDigit(text[pos]); ++pos) {
    const int digit = text[pos] - '0';
    if (negative) {
      // After -922337203685477580 a digit 8 lands exactly on INT64_MIN, while 9 fails this test
      // and saturates.
      if (result < (kInt64Min + digit) / 10) return kInt64Min;
      result = result * 10 - digit;
    } else {
      if (result > (kInt64Max - digit) / 10) return kInt64Max;
      result = result * 10 + digit;
    }
  }
  return result;
}

double stringDoubleValue(std::string_view text) {
  text = trimLeadingWhitespaceAndNewlines(text);
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  size_t digits = 0;
  for (; pos < text.size() && isDigit(text[pos]); ++pos) ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    for (; pos < text.size() && isDigit(text[pos]); ++pos) ++digits;
  }
  // Text with no digits at all, such as ".", "e5" or "inf", gives 0.
  if (digits == 0) return 0.0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    size_t exp = pos + 1;
    if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
    // An exponent is taken only when digits follow it, so "1e" and "1e+" both read as 1.
    if (exp < text.size() && isDigit(text[exp])) {
      while (exp < text.size() && isDigit(text[exp])) ++exp;
      pos = exp;
    }
  }
  // Only the measured prefix reaches strtod_l, so trailing text is ignored and the C locale fixes
  // '.' as the separator.
  const std::string number(text.substr(0, pos));
  return strtod_l(number.c_str(), nullptr, cLocale());
}

bool stringBoolValue(std::string_view text) {
  text = trimLeadingWhitespaceAndNewlines(text);
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  while (pos < text.size() && text[pos] == '0') ++pos;
  if (pos >= text.size()) return false;
  const char c = text[pos];
  // After the sign and leading zeros the first character decides: "0005", "yes" and "true" are
  // true, while "000", "-0", "0.5" and "no" are false.
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string numberDescription(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  // Gives the shortest text that reads back as the same double: 0.1 gives "0.1" and 1.0 gives "1".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::optional<int64_t> longLongValue(const json& value) {
  switch (value.type()) {
    case json::value_t::number_integer:
      return value.get<int64_t>();
    case json::value_t::number_unsigned: {
      const auto u = value.get<uint64_t>();
      // Unsigned values above INT64_MAX saturate.
      return u > static_cast<uint64_t>(kInt64Max) ? kInt64Max : static_cast<int64_t>(u);
    }
    case json::value_t::number_float:
      return clampDoubleToInt64(value.get<double>());
    case json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case json::value_t::string:
      return stringLongLongValue(value.get_ref<const std::string&>());
    default:
      // Null, arrays, objects and every other type have no integer value.
      return std::nullopt;
  }
}

std::optional<int64_t> integerValue(const json& value) { return longLongValue(value); }

std::optional<bool> boolValue(const json& value) {
  switch (value.type()) {
    case json::value_t::number_integer:
      return value.get<int64_t>() != 0;
    case json::value_t::number_unsigned:
      return value.get<uint64_t>() != 0;
    case json::value_t::number_float:
      return value.get<double>() != 0.0;
    case json::value_t::boolean:
      return value.get<bool>();
    case json::value_t::string:
      return stringBoolValue(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::optional<double> doubleValue(const json& value) {
  switch (value.type()) {
    case json::value_t::number_integer:
      return static_cast<double>(value.get<int64_t>());
    case json::value_t::number_unsigned:
      // Values above 2^53 may round to the nearest double.
      return static_cast<double>(value.get<uint64_t>());
    case json::value_t::number_float:
      return value.get<double>();
    case json::value_t::boolean:
      return value.get<bool>() ? 1.0 : 0.0;
    case json::value_t::string:
      return stringDoubleValue(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::optional<std::string> stringValue(const json& value) {
  switch (value.type()) {
    case json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case json::value_t::number_float:
      return numberDescription(value.get<double>());
    case json::value_t::boolean:
      // Booleans become "1" and "0", not "true" and "false".
      return value.get<bool>() ? "1" : "0";
    case json::value_t::string:
      return value.get<std::string>();
    default:
      return std::nullopt;
  }
}

std::optional<json> parseJson(std::string_view text, Error* error) {
  const auto fail = [&](std::string description) -> std::optional<json> {
    setError(error, Error{"NSCocoaErrorDomain", 3840, std::move(description), {}});
    return std::nullopt;
  };
  // Too-deep input is refused before parsing, so no deeply nested value is ever built, destroyed
  // or printed.
  if (nestingDepth(text) > kMaxJsonDepth) return fail("JSON nests too deeply");
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return fail(e.what());
  }
}

std::string serializeJson(const json& value) {
  // Compact output with non-ASCII kept as UTF-8; invalid UTF-8 in strings is replaced with U+FFFD
  // instead of throwing.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace kavrel::platform::foundation
