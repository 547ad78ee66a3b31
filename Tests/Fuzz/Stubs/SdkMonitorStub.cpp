#include <nlohmann/json.hpp>

#include "Sources/Tracking/KavrelSdkMonitor.h"

// The ad answer target reaches the monitor for one report only; the real monitor would pull in the whole
// log pipeline, which the target doesn't exercise.
KavrelSdkMonitor::KavrelSdkMonitor() = default;
KavrelSdkMonitor::~KavrelSdkMonitor() = default;

std::shared_ptr<KavrelSdkMonitor> KavrelSdkMonitor::sharedMonitor() {
  static const auto monitor = std::make_shared<KavrelSdkMonitor>();
  return monitor;
}

void KavrelSdkMonitor::trackSkanConfigCheckWithRequestId(const OptString&, const OptString&, bool,
                                                         const OptString&, int64_t, int64_t) {}
