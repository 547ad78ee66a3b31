#include <gtest/gtest.h>

#include "Platform/Foundation/Strings.h"

namespace kavrel::platform::foundation {
namespace {

TEST(StringsTest, TrimRemovesTheUnicodeWhiteSpaceSetOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"  abc  ", "abc"},
      {"\xC2\x85"
       "abc"
       "\xC2\xA0",
       "abc"},  // U+0085, U+00A0
      {"\xE1\x9A\x80"
       "a b"
       "\xE2\x80\x80\xE2\x80\x8A",
       "a b"},                                                     // U+1680; U+2000, U+200A
      {"\xE2\x80\xA8\xE2\x80\xA9x\xE2\x80\xAF\xE2\x81\x9F", "x"},  // U+2028/2029, U+202F, U+205F
      {"\xE3\x80\x80"
       "广告"
       "\xE3\x80\x80",
       "广告"},  // ideographic space U+3000
      {"\xE2\x80\x8B"
       "x"
       "\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "x"
       "\xE2\x80\x8B"},  // U+200B is not white space
      {"\xEF\xBB\xBF"
       "x",
       "\xEF\xBB\xBF"
       "x"},                       // nor the byte-order mark
      {" \xFF ", "\xFF"},          // an invalid byte is kept
      {" \xE3\x80 ", "\xE3\x80"},  // a truncated sequence too
      // white space at one end only, the other end a visible ASCII character
      {"a\xE3\x80\x80", "a"},
      {"\xC2\xA0z", "z"},
      {"a \x7F", "a \x7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimWhitespaceAndNewlines(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(StringsTest, Utf16LengthCountsSurrogatePairsTwice) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("é"), 1u);
  EXPECT_EQ(utf16Length("中文"), 2u);
  EXPECT_EQ(utf16Length("😀"), 2u);
  EXPECT_EQ(utf16Length("a😀b"), 4u);
  EXPECT_EQ(utf16Length("\xFF\xFE"), 2u);  // each invalid byte as one replacement character
}

TEST(StringsTest, Utf16PrefixNeverSplitsACharacter) {
  struct Case {
    std::string input;
    size_t units;
    std::string expected;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc"}, {"abc", 10, "abc"},    {"abc", 0, ""},
      {"ab😀c", 2, "ab"},    {"ab😀c", 3, "ab"},  // the pair would straddle the limit: left out whole
      {"ab😀c", 4, "ab😀"},   {"中文字", 2, "中文"}, {"😀😀", 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16Prefix(c.input, c.units), c.expected) << c.input << " / " << c.units;
    EXPECT_TRUE(isValidUtf8(utf16Prefix(c.input, c.units)));
  }
}

TEST(StringsTest, StrictUtf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"中文 é 😀", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xF0\x80\x80\xAF", false},  // overlong, four bytes
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xED\xBF\xBF", false},      // surrogate U+DFFF
      {"\x80", false},              // stray continuation
      {"\xE4\xB8", false},          // truncated
      {"\xFE", false},
      {std::string("a\0b", 3), true},
      // a fault after, across and at the end of whole eight-byte runs of ASCII
      {"12345678\x80", false},
      {"1234567\xE4\xB8", false},
      {"123456789abcdef\xFE", false},
      {"12345678abcdefgh\xC3", false},
      {"12345678中文abcdefgh", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(validUtf8OrEmpty(c.bytes), c.valid ? c.bytes : std::string());
  }
}

TEST(StringsTest, LowercasedPosix) {
  EXPECT_EQ(lowercasedPosix("HTTPS://Example.COM/Path"), "https://example.com/path");
  EXPECT_EQ(lowercasedPosix("ÀÉÎ ΑΩ АЯ Ё ＡＺ"), "àéî αω ая ё ａｚ");
  EXPECT_EQ(lowercasedPosix("×中文ß"), "×中文ß");
  EXPECT_EQ(lowercasedPosix("A\xFF"
                            "B"),
            "a\xFF"
            "b");
}

}  // namespace
}  // namespace kavrel::platform::foundation
