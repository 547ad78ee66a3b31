/*
 * Tests the json helpers. The lenient coercions turn any scalar into an integer, bool, double or
 * string, and give nullopt only for null, arrays and objects. The integer clamping saturates
 * instead of wrapping. parseJson reports failures through an Error with a fixed domain and code
 * instead of throwing, and caps nesting depth. serializeJson writes compact output with sorted
 * keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.h"

namespace kavrel::platform::foundation {
namespace {
using nlohmann::json;

// Saturation limits and the non-finite doubles that the tables below expect.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(JsonCoercionTest, LongLongValueOfEveryKind) {
  struct Case {
    json value;
    std::optional<int64_t> expected;
  };
  // Doubles truncate toward zero (3.99 gives 3, -3.99 gives -3), and NaN becomes 0. Strings take
  // the leading integer after spaces and an optional sign, stopping at the first non-digit, so
  // "1.9" gives 1 and "0x10" gives 0. Out-of-range values clamp.
  const Case cases[] = {
      {json(42), 42},
      {json(-7), -7},
      {json(uint64_t{18446744073709551615u}), kMax},  // saturates instead of wrapping
      {json(3.99), 3},
      {json(-3.99), -3},
      {json(1e30), kMax},
      {json(-1e30), kMin},
      {json(9223372036854775807.0), kMax},  // 2^63 after rounding
      {json(kInf), kMax},
      {json(-kInf), kMin},
      {json(kNaN), 0},
      {json(true), 1},
      {json(false), 0},
      {json("12abc"), 12},
      {json(" 7"), 7},
      {json("\n\t-15 apples"), -15},
      {json("+8"), 8},
      {json("abc"), 0},
      {json(""), 0},
      {json("1.9"), 1},
      {json("0x10"), 0},
      {json("99999999999999999999"), kMax},
      {json("-99999999999999999999"), kMin},
      {json("-9223372036854775808"), kMin},
      {json(nullptr), std::nullopt},
      {json::array({1}), std::nullopt},
      {json::object({{"a", 1}}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(longLongValue(c.value), c.expected) << c.value.dump();
    // integerValue is held to the same table, so both functions must agree on every row.
    EXPECT_EQ(integerValue(c.value), c.expected) << c.value.dump();
  }
}

TEST(JsonCoercionTest, BoolValueFollowsNSString) {
  struct Case {
    json value;
    std::optional<bool> expected;
  };
  // After leading spaces, a string is true if it starts with Y or T in either case, or if its
  // integer digits (after an optional sign) include a nonzero digit. So "007" and "  -5" are true,
  // while "-0" and "0.5" are false.
  const Case cases[] = {
      {json("true"), true},
      {json("YES"), true},
      {json("yes"), true},
      {json("T"), true},
      {json("1"), true},
      {json("007"), true},
      {json("  -5"), true},
      {json("false"), false},
      {json("NO"), false},
      {json("0"), false},
      {json("-0"), false},
      {json("0.5"), false},
      {json(""), false},
      {json("abc"), false},
      {json(2), true},
      {json(0), false},
      {json(0.0), false},
      {json(0.1), true},
      {json(true), true},
      {json(false), false},
      {json(nullptr), std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(boolValue(c.value), c.expected) << c.value.dump();
}

TEST(JsonCoercionTest, DoubleValue) {
  struct Case {
    json value;
    std::optional<double> expected;
  };
  // The parse stops at the first character that cannot continue a number, so "1e" gives 1.0. "inf"
  // is not accepted, but "1e999" overflows to infinity rather than clamping.
  const Case cases[] = {
      {json(1.5), 1.5},
      {json(3), 3.0},
      {json(true), 1.0},
      {json("2.5kg"), 2.5},
      {json(" -1e3x"), -1000.0},
      {json("1e"), 1.0},
      {json(".5"), 0.5},
      {json("abc"), 0.0},
      {json("inf"), 0.0},
      {json("1e999"), kInf},
      {json(nullptr), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(doubleValue(c.value), c.expected) << c.value.dump();
  // NaN never equals itself, so it is checked with isnan instead of through the table.
  EXPECT_TRUE(std::isnan(*doubleValue(json(kNaN))));
}

TEST(JsonCoercionTest, StringValue) {
  struct Case {
    json value;
    std::optional<std::string> expected;
  };
  // Numbers use their shortest form: 3.0 gives "3", and 1e21 switches to exponent form. Bools give
  // "1" or "0".
  const Case cases[] = {
      {json("text"), "text"},
      {json(123), "123"},
      {json(-5), "-5"},
      {json(uint64_t{18446744073709551615u}), "18446744073709551615"},
      {json(0.1), "0.1"},
      {json(3.0), "3"},
      {json(1e21), "1e+21"},
      {json(true), "1"},
      {json(false), "0"},
      {json(nullptr), std::nullopt},
      {json::object(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stringValue(c.value), c.expected) << c.value.dump();
  EXPECT_EQ(numberDescription(kNaN), "nan");
  EXPECT_EQ(numberDescription(-kInf), "-inf");
}

TEST(JsonCoercionTest, ClampDoubleToInt64) {
  EXPECT_EQ(clampDoubleToInt64(kNaN), 0);
  EXPECT_EQ(clampDoubleToInt64(kInf), kMax);
  EXPECT_EQ(clampDoubleToInt64(-kInf), kMin);
  EXPECT_EQ(clampDoubleToInt64(-9223372036854775808.0), kMin);
  // -2^63 is exactly representable, so it maps to the minimum without rounding.
  EXPECT_EQ(clampDoubleToInt64(9223372036854774784.0), 9223372036854774784);  // largest double below 2^63
  // Fractions truncate toward zero.
  EXPECT_EQ(clampDoubleToInt64(-2.7), -2);
}

TEST(JsonTest, ParseReportsFailuresInsteadOfThrowing) {
  Error error;
  EXPECT_EQ(parseJson(R"({"a":[1,2.5,"x"]})", &error), json::parse(R"({"a":[1,2.5,"x"]})"));
  EXPECT_EQ(parseJson("7"), json(7));
  // The inputs are empty, unterminated, missing a value, with a trailing comma, with an invalid
  // UTF-8 byte inside a string, and a truncated literal.
  for (const std::string bad : {"", "{", "{\"a\":}", "[1,]", "\"\xFF\"", "nul"}) {
    // Resetting error before each case means each failure must fill in the domain and code itself.
    error = {};
    EXPECT_EQ(parseJson(bad, &error), std::nullopt) << bad;
    EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
    EXPECT_EQ(error.code, 3840);
  }
  // 600 levels of nesting are refused and 100 are accepted, so the depth cap lies between them.
  EXPECT_EQ(parseJson(std::string(600, '[') + std::string(600, ']')), std::nullopt);
  EXPECT_TRUE(parseJson(std::string(100, '[') + std::string(100, ']')).has_value());
  EXPECT_TRUE(parseJson(R"(["[[[[", "\"[[["])").has_value());  // brackets inside strings don't nest
}

TEST(JsonTest, SerializeIsCompactAndNeverThrows) {
  // Keys come out sorted ("n" before "url"), with no spaces and no escaping of "/".
  EXPECT_EQ(serializeJson(json{{"url", "https://a/b"}, {"n", 1}}), R"({"n":1,"url":"https://a/b"})");
  EXPECT_EQ(serializeJson(json("广告")), "\"广告\"");
  // An invalid byte is replaced with the UTF-8 encoding of U+FFFD instead of raising an error.
  EXPECT_EQ(serializeJson(json(std::string("a\xFF"))), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace kavrel::platform::foundation
