/*
 * Writes canonical JSON by a recursive walk: appendValue dispatches on the value's type, recursing
 * into objects and arrays, quoting strings through appendQuoted and formatting floats through
 * appendDouble. The public functions only choose the output string and the entry point.
 */
#include "Sources/Core/Signing/KavrelCanonicalJson.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

void appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  // 2^63 is exactly representable; every integral double below it in magnitude fits int64.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // Integral finite values print as integers: 2.0 gives "2", -0.0 truncates to itself and casts to
  // 0, giving "0"; 1e19 is at or above 2^63 and falls through to to_chars.
  if (std::trunc(value) == value && value >= -kTwoTo63 && value < kTwoTo63) {
    out.append(std::to_string(static_cast<int64_t>(value)));
    return;
  }
  char buffer[64];
  // to_chars without a format or precision gives the shortest text that reads back as the same
  // double, e.g. 0.1 gives "0.1"; 64 bytes exceed the longest such text.
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.append(buffer, result.ptr);
}

void appendValue(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      // nlohmann's object is a std::map<std::string, ...> ordered by std::less<std::string>, whose
      // character traits compare as unsigned char: iteration order is byte order.
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        KavrelCanonicalJson::appendQuoted(out, key);
        out.push_back(':');
        appendValue(out, member);
      }
      out.push_back('}');
      break;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        appendValue(out, element);
      }
      out.push_back(']');
      break;
    }
    case nlohmann::json::value_t::string:
      KavrelCanonicalJson::appendQuoted(out, value.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::boolean:
      out.append(value.get<bool>() ? "true" : "false");
      break;
    case nlohmann::json::value_t::number_integer:
      out.append(std::to_string(value.get<int64_t>()));
      break;
    // Unsigned integers keep their own type so values above the int64 maximum print with all their
    // digits.
    case nlohmann::json::value_t::number_unsigned:
      out.append(std::to_string(value.get<uint64_t>()));
      break;
    case nlohmann::json::value_t::number_float:
      appendDouble(out, value.get<double>());
      break;
    // Binary and discarded values have no JSON text and are written as null like a real null.
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      out.append("null");
      break;
  }
}

}  // namespace

void KavrelCanonicalJson::appendQuoted(std::string& out, std::string_view text, Solidus solidus) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '/':
        out.append(solidus == Solidus::kEscaped ? "\\/" : "/");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0f]);
        } else {
          out.push_back(c);
        }
      }
    }
  }
  out.push_back('"');
}

std::string KavrelCanonicalJson::write(const nlohmann::json& value) {
  std::string out;
  appendValue(out, value);
  return out;
}

void KavrelCanonicalJson::append(std::string& out, const nlohmann::json& value) { appendValue(out, value); }

std::string KavrelCanonicalJson::quote(std::string_view text) {
  std::string out;
  // Room for the text and its two quotes; escapes may still grow the string.
  out.reserve(text.size() + 2);
  appendQuoted(out, text);
  return out;
}

std::string KavrelCanonicalJson::numberText(const nlohmann::json& number) {
  // Checked here because appendValue would otherwise write a string or object in full.
  if (!number.is_number()) return "null";
  std::string out;
  appendValue(out, number);
  return out;
}

std::string KavrelCanonicalJson::doubleText(double value) {
  std::string out;
  appendDouble(out, value);
  return out;
}
