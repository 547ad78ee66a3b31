/*
 * Checks the hashing helpers against published test vectors: HMAC-SHA-256, SHA-256 and MD5, in
 * both hex and raw-byte form. It also checks hex encoding and a constant-time comparison. Passing
 * each raw digest through toHex must reproduce the hex form, which ties the two entry points
 * together. HMAC is also fed the data as a list of pieces, to show that splitting the data leaves
 * the result unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Crypto/Crypto.h"

namespace kavrel::platform::crypto {
namespace {

std::string repeat(char c, size_t n) { return std::string(n, c); }

// The range is inclusive: bytesFrom(0x01, 0x19) yields 25 bytes. The counter is an int so that a
// last value of 0xff cannot wrap around and loop forever.
std::string bytesFrom(uint8_t first, uint8_t last) {
  std::string out;
  for (int b = first; b <= last; ++b) out.push_back(static_cast<char>(b));
  return out;
}

struct HmacCase {
  const char* name;
  std::string key;
  std::string data;
  std::string expectedHex;  // a prefix when the published vector is truncated
};

TEST(CryptoTest, HmacSha256MatchesRfc4231Vectors) {
  // The 131-byte keys are longer than the 64-byte SHA-256 block, so cases 6 and 7 exercise hashing
  // the key first.
  const HmacCase cases[] = {
      {"1", repeat('\x0b', 20), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"3", repeat('\xaa', 20), repeat('\xdd', 50),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4", bytesFrom(0x01, 0x19), repeat('\xcd', 50),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"5 (truncated to 128 bits)", repeat('\x0c', 20), "Test With Truncation",
       "a3b6167473100ee06e0c796c2955552b"},
      {"6 (key longer than a block)", repeat('\xaa', 131),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"7 (key and data longer than a block)", repeat('\xaa', 131),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
       "to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {"empty key and data", "", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hex = hmacSha256Hex(c.key, c.data);
    // The full digest is always 32 bytes, which is 64 hex digits, even when the expected string is
    // shorter.
    EXPECT_EQ(hex.size(), 64u);
    // Comparing only the expected length lets case 5 check just its 32 leading hex digits.
    EXPECT_EQ(hex.substr(0, c.expectedHex.size()), c.expectedHex);
    EXPECT_EQ(toHex(hmacSha256(c.key, c.data)), hex);
    // Signed in pieces (a request's app id, timestamp and body), cut anywhere, empty pieces included.
    const std::string_view data = c.data;
    // The data is cut at 0, at one third and at the end. For the empty case all three cuts are 0,
    // so every piece is empty.
    for (const size_t cut : {size_t{0}, data.size() / 3, data.size()}) {
      EXPECT_EQ(hmacSha256Hex(c.key, {data.substr(0, cut), "", data.substr(cut)}), hex) << cut;
    }
  }
}

TEST(CryptoTest, Sha256MatchesFips180Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {repeat('a', 1'000'000), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [input, expected] : cases) {
    // Only the first 16 characters go into the trace, which keeps the million-character input out
    // of failure messages.
    SCOPED_TRACE(input.substr(0, 16));
    EXPECT_EQ(sha256Hex(input), expected);
    EXPECT_EQ(toHex(sha256(input)), expected);
  }
}

TEST(CryptoTest, Md5MatchesRfc1321Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(md5Hex(input), expected);
    EXPECT_EQ(toHex(md5(input)), expected);
  }
}

// Inputs are built with explicit lengths so the NUL byte stays in. If hashing stopped at the NUL,
// "a\0b" would hash the same as "a".
TEST(CryptoTest, BytesAfterANulAreHashed) {
  const std::string withNul("a\0b", 3);
  EXPECT_NE(sha256Hex(withNul), sha256Hex("a"));
  EXPECT_NE(hmacSha256Hex(std::string("k\0x", 3), "m"), hmacSha256Hex("k", "m"));
}

// Covers an embedded NUL, a difference at the last byte and at the first byte, and unequal
// lengths, including empty against one byte.
TEST(CryptoTest, ConstantTimeEqualsComparesEveryByteAndTheLength) {
  EXPECT_TRUE(constantTimeEquals("", ""));
  EXPECT_TRUE(constantTimeEquals(std::string("a\0b", 3), std::string("a\0b", 3)));
  EXPECT_FALSE(constantTimeEquals(std::string("a\0b", 3), std::string("a\0c", 3)));
  EXPECT_FALSE(constantTimeEquals("abc", "abd"));
  EXPECT_FALSE(constantTimeEquals("xbc", "abc"));
  EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
  EXPECT_FALSE(constantTimeEquals("", "a"));
}

TEST(CryptoTest, HexIsLowercaseTwoDigitsPerByte) {
  // Digits are lowercase, and each byte gives two of them even for 0x00.
  EXPECT_EQ(toHex(std::string_view("\x00\x0f\xab\xff", 4)), "000fabff");
  EXPECT_EQ(toHex(std::string_view()), "");
}

}  // namespace
}  // namespace kavrel::platform::crypto
