#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"

namespace kavrel::platform::foundation {

// Foundation's coercions on JSON values, as NSNumber and NSString answer them. A value "answers" a
// coercion when it is a number, a bool or a string; null, arrays, objects and binary values don't, and
// give std::nullopt (the caller's default applies, as for an object that doesn't respond to the
// selector). Results that must become integers saturate at the int64 range; doubles are clamped before
// they become integers (NaN gives 0). All functions are pure and thread-safe.

// NSInteger is 64-bit on every device the library supports, so integerValue and longLongValue agree.
// Numbers: their value (unsigned above INT64_MAX saturates; doubles truncate toward zero after
// clamping); bools: 1 or 0; strings: `stringLongLongValue`.
std::optional<int64_t> integerValue(const nlohmann::json& value);
std::optional<int64_t> longLongValue(const nlohmann::json& value);
// Numbers: non-zero; bools: themselves; strings: `stringBoolValue`.
std::optional<bool> boolValue(const nlohmann::json& value);
// Numbers: their value; bools: 1.0 or 0.0; strings: `stringDoubleValue`.
std::optional<double> doubleValue(const nlohmann::json& value);
// Strings: themselves; integers: decimal; doubles: `numberDescription`; bools: "1" or "0" (what an
// NSNumber made from a JSON boolean answers).
std::optional<std::string> stringValue(const nlohmann::json& value);

// NSString's parsing of a leading number. Leading white space and line breaks are skipped; the longest
// prefix that reads as a number is used and the rest ignored ("12abc" gives 12); text without one gives 0.
// Integers: optional sign and decimal digits, saturating at INT64_MIN / INT64_MAX.
int64_t stringLongLongValue(std::string_view text);
// Doubles: optional sign, digits with an optional fraction and exponent, read in the C locale
// (overflow gives ±infinity, as strtod); "inf", "nan" and hexadecimal forms are not numbers here.
double stringDoubleValue(std::string_view text);
// True when the text starts (after white space, an optional sign and zeros) with Y, y, T, t or a digit
// 1–9: "YES", "true", "1", "007" are true; "NO", "false", "0", "", "-0" are false.
bool stringBoolValue(std::string_view text);

// `value` as an int64: NaN gives 0, values beyond the range saturate, others truncate toward zero.
int64_t clampDoubleToInt64(double value);
// How NSNumber describes a double: the shortest text that reads back as the same value ("0.1", "3",
// "1e+21"); "nan", "inf", "-inf" for the non-finite values.
std::string numberDescription(double value);

// Parses JSON text (NSJSONSerialization's reading, fragments allowed). Returns the value, or nothing
// with `error` set (domain "NSCocoaErrorDomain", code 3840) for text that is not JSON, holds invalid
// UTF-8 or nests deeper than 512 levels. Never throws.
std::optional<nlohmann::json> parseJson(std::string_view text, Error* error = nullptr);
// Compact JSON text of `value` ("/" is not escaped). Invalid UTF-8 in strings is replaced by U+FFFD
// rather than failing. Never throws.
std::string serializeJson(const nlohmann::json& value);

}  // namespace kavrel::platform::foundation
