/*
 * Checks that KavrelCanonicalJson writes JSON values as one fixed text, since signers hash these
 * exact bytes. It covers number formatting, string escapes with and without an escaped solidus,
 * and object keys sorted by byte with no white space. Each expectation is a literal string, so any
 * change in the writer's output shows up here as a byte difference.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Sources/Core/Signing/KavrelCanonicalJson.h"

namespace {

using nlohmann::json;

// Whole doubles are written without a fraction, and -0.0 becomes "0". 9007199254740993.0 cannot be
// held in a double and rounds to 2^53, so "...992" comes out. The cases show whole doubles up to
// 2^63 written as integers, 1e20 in exponent form, and NaN as null.
TEST(CanonicalJsonTest, NumbersFollowTheSharedRules) {
  struct Case {
    json value;
    const char* text;
  };
  const Case cases[] = {
      {json(2.0), "2"},
      {json(-0.0), "0"},
      {json(2.625), "2.625"},
      {json(0.1), "0.1"},
      {json(-7), "-7"},
      {json(int64_t{INT64_MIN}), "-9223372036854775808"},
      {json(uint64_t{18446744073709551615ULL}), "18446744073709551615"},
      {json(9007199254740993.0), "9007199254740992"},
      {json(1e20), "1e+20"},
      {json(-9223372036854775808.0), "-9223372036854775808"},
      {json(9223372036854775808.0), "9223372036854775808"},
      {json(1.5e300), "1.5e+300"},
      {json(std::numeric_limits<double>::quiet_NaN()), "null"},
      {json(true), "true"},
      {json(nullptr), "null"},
  };
  // The dump of the input is added to a failure's message, so the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(KavrelCanonicalJson::write(c.value), c.text) << c.value.dump();
}

// The escapes of the platform's standard JSON writer: a server that re-serialises the body that way must
// arrive at the same bytes.
TEST(CanonicalJsonTest, StringsEscapeAsThePlatformJsonWriter) {
  // By default quote escapes the solidus as "\/", along with the quote and the backslash.
  EXPECT_EQ(KavrelCanonicalJson::quote("a/b\"c\\d"), R"("a\/b\"c\\d")");
  EXPECT_EQ(KavrelCanonicalJson::quote("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  EXPECT_EQ(KavrelCanonicalJson::quote(std::string("\x00\x01\x0b\x0e\x1f", 5)),
            R"("\u0000\u0001\u000b\u000e\u001f")");
  // Non-ASCII UTF-8 text and the DEL byte pass through as they are.
  EXPECT_EQ(KavrelCanonicalJson::quote("中文 é \x7f"), "\"中文 é \x7f\"");
  // Object keys get the same escapes as values.
  EXPECT_EQ(KavrelCanonicalJson::write(nlohmann::json::parse(R"({"k\t/":["a\nb"]})")),
            R"({"k\t\/":["a\nb"]})");
}

TEST(CanonicalJsonTest, VerbatimSolidusKeepsEveryOtherEscape) {
  std::string out;
  // kVerbatim only changes the solidus: the tab, the control byte and the quote are still escaped.
  KavrelCanonicalJson::appendQuoted(out, "a/b\t\x01\"", KavrelCanonicalJson::Solidus::kVerbatim);
  EXPECT_EQ(out, R"("a/b\t\u0001\"")");
}

TEST(CanonicalJsonTest, ObjectsSortKeysByBytesWithoutWhiteSpace) {
  // Keys sort by raw bytes, so "B" (0x42) comes before "a" (0x61), and "é", whose UTF-8 lead byte
  // is 0xC3, comes after "z". Nested objects are sorted too, and 2.0 inside the array is written
  // as 2.
  const json value = json::parse(R"({"b":[1,2.0,{"z":null,"a":"x/y"}],"a":{},"B":true,"é":1,"z":[]})");
  EXPECT_EQ(KavrelCanonicalJson::write(value),
            R"({"B":true,"a":{},"b":[1,2,{"a":"x\/y","z":null}],"z":[],"é":1})");
}

}  // namespace
