/*
 * Holds the process-wide video player configuration as a lazily built shared instance guarded by a
 * mutex. Each configuration is an immutable snapshot of a builder's fields, taken at build(). The
 * builder starts from the header defaults and stores values as given. A process-reset hook,
 * registered on first access, drops the shared instance, so the next defaultConfig() rebuilds it
 * from the defaults.
 */
#include "Sources/Media/KavrelVideoPlayerConfig.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "Platform/Foundation/ProcessReset.h"

namespace {

struct Shared {
  std::mutex mutex;
  std::shared_ptr<const KavrelVideoPlayerConfig> config;
};

Shared& shared() {
  // Allocated once and never deleted, so it stays usable during static destruction; the static
  // local's initializer registers the reset hook exactly once.
  static Shared* instance = [] {
    auto* created = new Shared();
    kavrel::platform::foundation::registerProcessReset([created] {
      std::lock_guard lock(created->mutex);
      created->config.reset();
    });
    return created;
  }();
  return *instance;
}

}  // namespace

std::shared_ptr<const KavrelVideoPlayerConfig> KavrelVideoPlayerConfig::defaultConfig() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  // Built on first use, and again after setDefaultConfig(nullptr) or a process reset.
  if (!s.config) s.config = builder()->build();
  return s.config;
}

void KavrelVideoPlayerConfig::setDefaultConfig(std::shared_ptr<const KavrelVideoPlayerConfig> config) {
  auto& s = shared();
  // Declared before the lock_guard, so it is destroyed after the lock is released and the last
  // reference to the old configuration is dropped outside the lock.
  std::shared_ptr<const KavrelVideoPlayerConfig> replaced;  // released outside the lock
  std::lock_guard lock(s.mutex);
  replaced = std::exchange(s.config, std::move(config));
}

std::shared_ptr<KavrelVideoPlayerConfigBuilder> KavrelVideoPlayerConfig::builder() {
  return std::make_shared<KavrelVideoPlayerConfigBuilder>();
}

KavrelVideoPlayerConfig::KavrelVideoPlayerConfig(const KavrelVideoPlayerConfigBuilder& builder)
    : rawProgressIntervalMs_(builder.progressIntervalMs_),
      cacheSizeMb_(builder.cacheSizeMb_),
      prefetchBytes_(builder.prefetchBytes_),
      connectTimeoutMs_(builder.connectTimeoutMs_),
      readTimeoutMs_(builder.readTimeoutMs_) {}

int64_t KavrelVideoPlayerConfig::progressIntervalMs() const {
  // Only the read side is clamped: the default 250 gives 500, while 800 stays 800.
  return std::max(rawProgressIntervalMs_, KavrelVideoPlayerConfigMinProgressIntervalMs);
}

KavrelVideoPlayerConfigBuilder::Ptr KavrelVideoPlayerConfigBuilder::withProgressIntervalMs(int64_t value) {
  progressIntervalMs_ = value;
  return shared_from_this();
}

KavrelVideoPlayerConfigBuilder::Ptr KavrelVideoPlayerConfigBuilder::withCacheSizeMb(int64_t value) {
  cacheSizeMb_ = value;
  return shared_from_this();
}

KavrelVideoPlayerConfigBuilder::Ptr KavrelVideoPlayerConfigBuilder::withPrefetchBytes(int64_t value) {
  prefetchBytes_ = value;
  return shared_from_this();
}

KavrelVideoPlayerConfigBuilder::Ptr KavrelVideoPlayerConfigBuilder::withConnectTimeoutMs(int64_t value) {
  connectTimeoutMs_ = value;
  return shared_from_this();
}

KavrelVideoPlayerConfigBuilder::Ptr KavrelVideoPlayerConfigBuilder::withReadTimeoutMs(int64_t value) {
  readTimeoutMs_ = value;
  return shared_from_this();
}

std::shared_ptr<const KavrelVideoPlayerConfig> KavrelVideoPlayerConfigBuilder::build() const {
  return std::make_shared<const KavrelVideoPlayerConfig>(*this);
}
