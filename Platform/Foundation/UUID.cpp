#include "Platform/Foundation/UUID.h"

#include <sys/random.h>

#include <cstdint>
#include <random>

namespace kavrel::platform::foundation {
namespace {
// One getrandom() call per id: libuuid's random generator re-seeds its fallback generator on every call,
// which made id creation the largest cost of building a request.
void fillRandom(uint8_t (&bytes)[16]) {
  size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  if (filled == sizeof bytes) return;
  thread_local std::mt19937_64 fallback{std::random_device{}()};
  for (auto& b : bytes) b = static_cast<uint8_t>(fallback());
}
}  // namespace

std::string uuidString() {
  uint8_t raw[16];
  fillRandom(raw);
  raw[6] = static_cast<uint8_t>((raw[6] & 0x0F) | 0x40);  // version 4
  raw[8] = static_cast<uint8_t>((raw[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[raw[i] >> 4]);
    text.push_back(kHex[raw[i] & 0x0F]);
  }
  return text;
}

}  // namespace kavrel::platform::foundation
