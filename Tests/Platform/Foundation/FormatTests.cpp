/*
 * Tests stringWithFormat, a printf-style formatter that checks each conversion against the type of
 * its argument. %@ accepts strings, optionals, pointers, numbers and anything with description().
 * Integer conversions print the argument at its own width, whatever the length modifier. Width and
 * precision count UTF-16 units. Any mismatch, unsupported form, or wrong argument count throws
 * FormatError.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Format.h"

namespace kavrel::platform::foundation {
namespace {

// Its description() is what %@ prints, whether the value is passed directly or through a
// shared_ptr.
struct Described {
  std::string description() const { return "Described{1}"; }
};

TEST(FormatTest, EveryConversion) {
  const std::string name = "slot";
  const std::string_view view = "view";
  // std::string, std::string_view and string literals are all accepted by %@.
  EXPECT_EQ(stringWithFormat("%@ %@ %@", name, view, "literal"), "slot view literal");
  EXPECT_EQ(stringWithFormat("%d|%i|%ld|%lld|%lu|%llu", -1, 2, 3L, int64_t{-4}, 5UL, uint64_t{6}),
            "-1|2|3|-4|5|6");
  EXPECT_EQ(stringWithFormat("%u %x %X %o", 7u, 255, 255, 8), "7 ff FF 10");
  // Exact halves round to even, as in C printf: 2.25 gives 2.2 and 2.5 gives 2.
  EXPECT_EQ(stringWithFormat("%.1f %.0f %f %.2f", 2.25, 2.5, 1.5, 3.14159), "2.2 2 1.500000 3.14");
  // %g drops trailing zeros, and %.7g rounds 1234567.89 to seven significant digits, giving
  // 1234568.
  EXPECT_EQ(stringWithFormat("%g %g %.7g %e", 8.0, 8.5, 1234567.89, 1500.0), "8 8.5 1234568 1.500000e+03");
  EXPECT_EQ(stringWithFormat("%s and %s", "c string", std::string("std string")), "c string and std string");
  // An integer given to %c is written out as the UTF-8 bytes of that code point.
  EXPECT_EQ(stringWithFormat("%c%c", 'A', 0x4E2D), "A中");
  EXPECT_EQ(stringWithFormat("100%% %ld%%", 50L), "100% 50%");
  EXPECT_EQ(stringWithFormat("no conversions"), "no conversions");
}

TEST(FormatTest, FlagsWidthAndPrecision) {
  EXPECT_EQ(stringWithFormat("%02x%02x", 0x0a, 0xff), "0aff");
  EXPECT_EQ(stringWithFormat("%04x", 0x1f), "001f");
  EXPECT_EQ(stringWithFormat("[%5d][%-5d][%+d][% d]", 42, 42, 42, 42), "[   42][42   ][+42][ 42]");
  // The width counts UTF-16 units, not bytes. "广告" is two units, so two spaces bring it to width
  // 4, even though it is six bytes long.
  EXPECT_EQ(stringWithFormat("[%6.2f][%-8@][%4@]", 3.14159, "ab", "广告"), "[  3.14][ab      ][  广告]");
  EXPECT_EQ(stringWithFormat("%.3@|%.2s", "abcdef", "xyz"), "abc|xy");
  EXPECT_EQ(stringWithFormat("%.1@", "😀x"), "");  // precision counts UTF-16 units, never splits a pair
}

TEST(FormatTest, ObjectConversionTakesStringsNumbersAndDescriptions) {
  const std::optional<std::string> none;
  const std::optional<std::string> some = "v";
  const char* nullCString = nullptr;
  auto described = std::make_shared<Described>();
  std::shared_ptr<Described> missing;
  // An empty optional, a null char pointer and nullptr all print "(null)".
  EXPECT_EQ(stringWithFormat("%@|%@|%@|%@", none, some, nullCString, nullptr), "(null)|v|(null)|(null)");
  // The largest uint64_t prints as unsigned instead of wrapping.
  EXPECT_EQ(stringWithFormat("%@|%@|%@", 42, int64_t{-9}, uint64_t{18446744073709551615u}),
            "42|-9|18446744073709551615");
  // Floating-point values under %@ print in their shortest form, not with %f's six decimals.
  EXPECT_EQ(stringWithFormat("%@|%@|%@", 0.1, 3.0, 2.5f), "0.1|3|2.5");
  EXPECT_EQ(stringWithFormat("%@|%@|%@", Described{}, described, missing),
            "Described{1}|Described{1}|(null)");
}

TEST(FormatTest, ChineseTextIsCopiedByteForByte) {
  // Format text outside the conversions, including full-width punctuation, is copied unchanged,
  // and %% still works inside it.
  EXPECT_EQ(stringWithFormat("广告加载失败：%@（错误码 %ld）", "网络超时", 1001L),
            "广告加载失败：网络超时（错误码 1001）");
  EXPECT_EQ(stringWithFormat("剩余%ld秒%%", 5L), "剩余5秒%");
  const std::string bytes = "\xE4\xB8\xAD\xFF";  // even bytes that aren't UTF-8 pass through
  EXPECT_EQ(stringWithFormat(bytes), bytes);
}

TEST(FormatTest, IntegersAreNeverTruncatedAndNegativesWrapLikeC) {
  // A 64-bit value under plain %d is printed in full.
  EXPECT_EQ(stringWithFormat("%d", int64_t{5000000000}), "5000000000");
  EXPECT_EQ(stringWithFormat("%d", true), "1");
  // A negative value is reinterpreted at its own width: a 32-bit -1 gives eight f's, a long -1
  // gives sixteen, and a negative int64_t gives its 64-bit two's complement.
  EXPECT_EQ(stringWithFormat("%x", -1), "ffffffff");
  EXPECT_EQ(stringWithFormat("%lx", -1L), "ffffffffffffffff");
  EXPECT_EQ(stringWithFormat("%lu", -1L), "18446744073709551615");
  EXPECT_EQ(stringWithFormat("%x", int64_t{-5000000000}), "fffffffed5fa0e00");
  // A scoped enum prints as its underlying integer.
  enum class Code : int { kSeven = 7 };
  EXPECT_EQ(stringWithFormat("%ld", Code::kSeven), "7");
}

TEST(FormatTest, MismatchesThrow) {
  EXPECT_THROW(stringWithFormat("%@ %@", "one"), FormatError);      // too few
  EXPECT_THROW(stringWithFormat("%@", "one", "two"), FormatError);  // too many
  EXPECT_THROW(stringWithFormat("plain", 1), FormatError);
  EXPECT_THROW(stringWithFormat("%d", "text"), FormatError);  // string for an integer
  EXPECT_THROW(stringWithFormat("%ld", 1.5), FormatError);    // double for an integer
  EXPECT_THROW(stringWithFormat("%.1f", 3), FormatError);     // integer for a double
  EXPECT_THROW(stringWithFormat("%@", true), FormatError);    // a bool is not an object
  EXPECT_THROW(stringWithFormat("%s", 5), FormatError);
  EXPECT_THROW(stringWithFormat("%y", 1), FormatError);  // unknown conversion
  EXPECT_THROW(stringWithFormat("%p", 1), FormatError);
  EXPECT_THROW(stringWithFormat("50%"), FormatError);  // dangling '%'
  // Star widths, positional arguments, %ll@, huge widths and a negative %c are all refused, even
  // where C would accept them.
  EXPECT_THROW(stringWithFormat("%*d", 3, 4), FormatError);
  EXPECT_THROW(stringWithFormat("%1$@", "a"), FormatError);
  EXPECT_THROW(stringWithFormat("%ll@", "a"), FormatError);
  EXPECT_THROW(stringWithFormat("%99999d", 1), FormatError);
  EXPECT_THROW(stringWithFormat("%c", -1), FormatError);
  try {
    stringWithFormat("%d", "text");
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("%d"), std::string::npos);
  }
}

}  // namespace
}  // namespace kavrel::platform::foundation
