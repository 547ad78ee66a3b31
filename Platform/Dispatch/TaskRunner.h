#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace kavrel::platform::dispatch {

// Runs one queue task, catching what it throws: an exception leaving a queue thread would terminate the
// host app, so it is logged under the queue's label instead.
void runTaskCatching(const std::function<void()>& task, std::string_view queueLabel);

// A real-time wait for a deadline `ms` away on the process clock. Capped at an hour: far deadlines are
// re-checked instead of overflowing the condition variable's time arithmetic.
inline std::chrono::milliseconds boundedWait(int64_t ms) {
  constexpr int64_t kMaxWaitMs = 3'600'000;
  return std::chrono::milliseconds(ms < 0 ? 0 : (ms > kMaxWaitMs ? kMaxWaitMs : ms));
}

}  // namespace kavrel::platform::dispatch
