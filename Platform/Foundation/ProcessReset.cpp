/*
 * Keeps a locked list of reset callbacks. Running them copies the list under the lock and calls
 * the copy unlocked in reverse order. A reset can therefore register another without deadlocking,
 * and the new one joins the next run.
 */
#include "Platform/Foundation/ProcessReset.h"

#include <mutex>
#include <vector>

namespace kavrel::platform::foundation {
namespace {
std::mutex& resetMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::function<void()>>& resets() {
  static std::vector<std::function<void()>> v;
  return v;
}
}  // namespace

void registerProcessReset(std::function<void()> reset) {
  std::lock_guard lock(resetMutex());
  resets().push_back(std::move(reset));
}

void runProcessResets() {
  std::vector<std::function<void()>> copy;
  {
    std::lock_guard lock(resetMutex());
    copy = resets();
  }
  for (auto it = copy.rbegin(); it != copy.rend(); ++it) (*it)();
}

}  // namespace kavrel::platform::foundation
