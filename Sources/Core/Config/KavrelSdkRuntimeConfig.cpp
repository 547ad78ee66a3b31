/*
 * Keeps one process-wide runtime configuration snapshot behind a mutex and builds the immutable
 * snapshots it holds. Each snapshot clamps its time-outs once, when it is constructed, so every
 * reader gets values that are already bounded. applySnapshot swaps the shared pointer, and
 * snapshot() installs the default the first time it is read while empty. A registered process
 * reset clears the pointer, so the next read installs a fresh default.
 */
#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"

#include <mutex>

#include "Platform/Foundation/ProcessReset.h"

namespace {

struct CurrentSnapshot {
  std::mutex mutex;
  std::shared_ptr<const KavrelSdkRuntimeConfigSnapshot> snapshot;
};

CurrentSnapshot& current() {
  // Allocated once and never deleted, so it outlives static destruction. The reset hook captures
  // this same pointer and drops the snapshot under the lock.
  static CurrentSnapshot* c = [] {
    auto* created = new CurrentSnapshot();
    kavrel::platform::foundation::registerProcessReset([created] {
      std::lock_guard lock(created->mutex);
      created->snapshot.reset();
    });
    return created;
  }();
  return *c;
}

}  // namespace

KavrelSdkRuntimeConfigSnapshot::KavrelSdkRuntimeConfigSnapshot(int64_t connectTimeoutMs,
                                                               int64_t readTimeoutMs, bool useSensor,
                                                               bool allowShowNotify)
    : connectTimeoutMs_(clampTimeoutMs(connectTimeoutMs)),
      readTimeoutMs_(clampTimeoutMs(readTimeoutMs)),
      useSensor_(useSensor),
      allowShowNotify_(allowShowNotify) {}

int64_t KavrelSdkRuntimeConfigSnapshot::clampTimeoutMs(int64_t timeoutMs) {
  // A value of 0 or less falls back to the default connect time-out, even when it is the read
  // time-out being clamped. A value at or above the maximum becomes the maximum, and anything in
  // between is kept as given.
  if (timeoutMs <= 0) return KavrelSdkRuntimeDefaultConnectTimeoutMs;
  if (timeoutMs >= KavrelSdkRuntimeMaxTimeoutMs) return KavrelSdkRuntimeMaxTimeoutMs;
  return timeoutMs;
}

std::shared_ptr<const KavrelSdkRuntimeConfigSnapshot> KavrelSdkRuntimeConfigSnapshot::create(
    int64_t connectTimeoutMs, int64_t readTimeoutMs, bool useSensor, bool allowShowNotify) {
  return std::shared_ptr<const KavrelSdkRuntimeConfigSnapshot>(
      new KavrelSdkRuntimeConfigSnapshot(connectTimeoutMs, readTimeoutMs, useSensor, allowShowNotify));
}

std::shared_ptr<const KavrelSdkRuntimeConfigSnapshot> KavrelSdkRuntimeConfigSnapshot::defaultSnapshot() {
  return create(KavrelSdkRuntimeDefaultConnectTimeoutMs, KavrelSdkRuntimeDefaultReadTimeoutMs, true, true);
}

void KavrelSdkRuntimeConfig::applySnapshot(std::shared_ptr<const KavrelSdkRuntimeConfigSnapshot> snapshot) {
  auto& c = current();
  std::lock_guard lock(c.mutex);
  c.snapshot = snapshot ? std::move(snapshot) : KavrelSdkRuntimeConfigSnapshot::defaultSnapshot();
}

std::shared_ptr<const KavrelSdkRuntimeConfigSnapshot> KavrelSdkRuntimeConfig::snapshot() {
  auto& c = current();
  std::lock_guard lock(c.mutex);
  // Installing the default here, under the lock, means a reader after a process reset never sees
  // null.
  if (!c.snapshot) c.snapshot = KavrelSdkRuntimeConfigSnapshot::defaultSnapshot();
  return c.snapshot;
}

void KavrelSdkRuntimeConfig::reset() { applySnapshot(nullptr); }
