#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kavrel::platform::crypto {

// Message digests and HMAC (the CommonCrypto calls the library signs requests with), computed by
// OpenSSL's libcrypto. Inputs are byte strings: a std::string carries any bytes, NUL included.
// Stateless and thread-safe; nothing here fails for any input, so there is no error path.

inline constexpr size_t kSha256DigestLength = 32;
inline constexpr size_t kMd5DigestLength = 16;

using Sha256Digest = std::array<uint8_t, kSha256DigestLength>;
using Md5Digest = std::array<uint8_t, kMd5DigestLength>;

// HMAC-SHA256 of `data` under `key` (any length, empty included). Returns the 32 raw bytes.
Sha256Digest hmacSha256(std::string_view key, std::string_view data);
// The same as 64 lowercase hex digits.
std::string hmacSha256Hex(std::string_view key, std::string_view data);
// The same over the pieces one after another, as if joined (without joining them).
std::string hmacSha256Hex(std::string_view key, std::initializer_list<std::string_view> pieces);

// SHA-256 of `data`. Returns the 32 raw bytes / 64 lowercase hex digits.
Sha256Digest sha256(std::string_view data);
std::string sha256Hex(std::string_view data);

// MD5 of `data`. Returns the 16 raw bytes / 32 lowercase hex digits. Kept for identifiers the servers
// expect in this form, not for anything that needs collision resistance.
Md5Digest md5(std::string_view data);
std::string md5Hex(std::string_view data);

// Whether `a` and `b` hold the same bytes. The time taken depends on the lengths only, not on where
// the first difference lies, so a signature check gives away nothing about the expected value. Texts
// of different lengths are unequal (the length of a signature is no secret).
bool constantTimeEquals(std::string_view a, std::string_view b);

// Lowercase hex of raw bytes, two digits per byte.
std::string toHex(std::span<const uint8_t> bytes);
std::string toHex(std::string_view bytes);

}  // namespace kavrel::platform::crypto
