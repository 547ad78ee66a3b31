#include "Platform/Foundation/UUID.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>

namespace kavrel::platform::foundation {
namespace {

// Ids are made in bursts (a request id per load, an event id per log event): one getrandom() call fills
// the bytes of many ids. A forked child must not hand out its parent's unused bytes, so a fork discards
// every thread's pool (only the forking thread lives on in the child, and it sees the new generation).
constexpr size_t kPoolBytes = 16 * 32;
std::atomic<uint64_t> forkGeneration{0};

void registerForkHandler() {
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)registered;
}

struct RandomPool {
  uint8_t bytes[kPoolBytes];
  size_t next = kPoolBytes;
  uint64_t generation = 0;

  void refill() {
    size_t filled = 0;
    while (filled < sizeof bytes) {
      const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
      if (n <= 0) break;
      filled += static_cast<size_t>(n);
    }
    if (filled < sizeof bytes) {
      thread_local std::mt19937_64 fallback{std::random_device{}()};
      for (size_t i = filled; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(fallback());
    }
    next = 0;
  }

  void take(uint8_t (&out)[16]) {
    const uint64_t current = forkGeneration.load(std::memory_order_relaxed);
    if (generation != current) {
      generation = current;
      next = kPoolBytes;
    }
    if (next + sizeof out > kPoolBytes) refill();
    std::memcpy(out, bytes + next, sizeof out);
    // Used bytes are not left behind for anything that reads this thread's memory later.
    std::memset(bytes + next, 0, sizeof out);
    next += sizeof out;
  }
};

void fillRandom(uint8_t (&bytes)[16]) {
  registerForkHandler();
  thread_local RandomPool pool;
  pool.take(bytes);
}

}  // namespace

std::string uuidString() {
  uint8_t raw[16];
  fillRandom(raw);
  raw[6] = static_cast<uint8_t>((raw[6] & 0x0F) | 0x40);  // version 4
  raw[8] = static_cast<uint8_t>((raw[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Written in place and copied once: ids are made per log event, where a growing string showed.
  char text[36];
  char* out = text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = kHex[raw[i] >> 4];
    *out++ = kHex[raw[i] & 0x0F];
  }
  return std::string(text, sizeof text);
}

}  // namespace kavrel::platform::foundation
