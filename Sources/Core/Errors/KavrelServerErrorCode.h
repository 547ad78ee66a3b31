#pragma once

#include <cstdint>
#include <string>

// The ad server's result codes carried in an ad response, with the retry facts the ad loader reads.
// Class methods only; stateless and thread-safe.
class KavrelServerErrorCode {
 public:
  KavrelServerErrorCode() = delete;

  // The code's text; a code outside the table gives "未知服务端错误(<code>)".
  static std::string descriptionForCode(int64_t code);
  // True for exactly 90103, 90106, 90107, 90201, 90203 and 90302.
  static bool isRetryableCode(int64_t code);
  // The base of the retry delay in ms: 1500 for 90103, 3000 for 90201, 0 for 90203 and 90302, -1 for
  // 90205 (not retryable), 300 for every other code. Meaningful only for retryable codes.
  static int64_t baseDelayMsForCode(int64_t code);
  // True for 90201 (no ad available) only.
  static bool isNoFillCode(int64_t code);
};
