/*
 * Keeps the process-wide Reduce Motion flag in a never-freed atomic that the shared process reset
 * turns off.
 */
#include "Platform/UI/Accessibility.h"

#include <atomic>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/ProcessReset.h"

namespace kavrel::platform::ui {

namespace {
std::atomic<bool>& reduceMotion() {
  static std::atomic<bool>* flag = [] {
    auto* f = new std::atomic<bool>(false);
    foundation::registerProcessReset([f] { f->store(false); });
    return f;
  }();
  return *flag;
}
}  // namespace

bool isReduceMotionEnabled() { return reduceMotion().load(); }

void setReduceMotionEnabled(bool enabled) {
  // exchange reads and stores in one step, so setting the current value again posts nothing.
  if (reduceMotion().exchange(enabled) == enabled) return;
  foundation::NotificationCenter::defaultCenter()->post(
      kAccessibilityReduceMotionStatusDidChangeNotification);
}

}  // namespace kavrel::platform::ui
