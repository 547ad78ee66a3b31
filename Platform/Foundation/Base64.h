#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::platform::foundation {

// NSData's base64 coding (RFC 4648 standard alphabet, "=" padding, no line breaks). Pure; thread-safe.
std::string base64Encode(const uint8_t* bytes, size_t size);
inline std::string base64Encode(const std::vector<uint8_t>& bytes) {
  return base64Encode(bytes.data(), bytes.size());
}
// The decoded bytes, or nothing when `text` is not canonical padded base64 (wrong length, characters
// outside the alphabet, white space, misplaced padding).
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace kavrel::platform::foundation
