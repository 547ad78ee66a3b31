#pragma once

#include <KavrelAdSDK/KavrelSdkConfig.h>

#include <cstdint>
#include <memory>

// The part of the publisher's configuration that low-level components (HTTP clients, sensors) need
// without reaching the SDK facade. Immutable; any thread. Copying returns the same object.
class KavrelSdkRuntimeConfigSnapshot : public std::enable_shared_from_this<KavrelSdkRuntimeConfigSnapshot> {
 public:
  // Time-outs of 0 or less become 5000, of 60000 or more 60000. Never null.
  static std::shared_ptr<const KavrelSdkRuntimeConfigSnapshot> create(int64_t connectTimeoutMs,
                                                                      int64_t readTimeoutMs, bool useSensor,
                                                                      bool allowShowNotify);
  // 5000, 5000, sensor allowed, notifications allowed.
  static std::shared_ptr<const KavrelSdkRuntimeConfigSnapshot> defaultSnapshot();

  KavrelSdkRuntimeConfigSnapshot(const KavrelSdkRuntimeConfigSnapshot&) = delete;
  KavrelSdkRuntimeConfigSnapshot& operator=(const KavrelSdkRuntimeConfigSnapshot&) = delete;

  int64_t connectTimeoutMs() const { return connectTimeoutMs_; }
  int64_t readTimeoutMs() const { return readTimeoutMs_; }
  bool isUseSensor() const { return useSensor_; }
  bool isAllowShowNotify() const { return allowShowNotify_; }

  std::shared_ptr<const KavrelSdkRuntimeConfigSnapshot> copy() const { return shared_from_this(); }

  // The time-out rule above.
  static int64_t clampTimeoutMs(int64_t timeoutMs);

 private:
  KavrelSdkRuntimeConfigSnapshot(int64_t connectTimeoutMs, int64_t readTimeoutMs, bool useSensor,
                                 bool allowShowNotify);

  const int64_t connectTimeoutMs_;
  const int64_t readTimeoutMs_;
  const bool useSensor_;
  const bool allowShowNotify_;
};

// The process-wide current snapshot. All three operations are serialised by one lock; a snapshot a reader
// got stays valid (and unchanged) after a later apply or reset. Any thread.
class KavrelSdkRuntimeConfig {
 public:
  // Makes `snapshot` itself current; null installs a new default snapshot.
  static void applySnapshot(std::shared_ptr<const KavrelSdkRuntimeConfigSnapshot> snapshot);
  // The current snapshot; the default one (installed now) when none was ever applied. Never null.
  static std::shared_ptr<const KavrelSdkRuntimeConfigSnapshot> snapshot();
  // Installs a new default snapshot.
  static void reset();

  KavrelSdkRuntimeConfig() = delete;
};
