#pragma once

#include <cstdint>
#include <memory>

class KavrelVideoPlayerConfigBuilder;

inline constexpr int64_t KavrelVideoPlayerConfigDefaultProgressIntervalMs = 250;
inline constexpr int64_t KavrelVideoPlayerConfigDefaultCacheSizeMb = 100;
inline constexpr int64_t KavrelVideoPlayerConfigDefaultPrefetchBytes = 51200;
inline constexpr int64_t KavrelVideoPlayerConfigDefaultConnectTimeoutMs = 10000;
inline constexpr int64_t KavrelVideoPlayerConfigDefaultReadTimeoutMs = 15000;
// Progress is never reported more often than this.
inline constexpr int64_t KavrelVideoPlayerConfigMinProgressIntervalMs = 500;

// Process-wide tuning of video playback. Immutable once built; any thread. Of its values, the player
// reads the progress interval and the pre-buffer the read time-out; the others are kept as given.
class KavrelVideoPlayerConfig {
 public:
  // The process-wide configuration, made from a fresh builder on first use. Thread-safe.
  static std::shared_ptr<const KavrelVideoPlayerConfig> defaultConfig();
  // Replaces it; null goes back to the defaults. Thread-safe.
  static void setDefaultConfig(std::shared_ptr<const KavrelVideoPlayerConfig> config);
  static std::shared_ptr<KavrelVideoPlayerConfigBuilder> builder();

  // The interval between two progress reports: the configured value when above 500 ms, else 500 ms.
  int64_t progressIntervalMs() const;
  int64_t rawProgressIntervalMs() const { return rawProgressIntervalMs_; }
  int64_t cacheSizeMb() const { return cacheSizeMb_; }
  int64_t prefetchBytes() const { return prefetchBytes_; }
  int64_t connectTimeoutMs() const { return connectTimeoutMs_; }
  int64_t readTimeoutMs() const { return readTimeoutMs_; }

  explicit KavrelVideoPlayerConfig(const KavrelVideoPlayerConfigBuilder& builder);

 private:
  int64_t rawProgressIntervalMs_;
  int64_t cacheSizeMb_;
  int64_t prefetchBytes_;
  int64_t connectTimeoutMs_;
  int64_t readTimeoutMs_;
};

// Collects the values of a configuration, starting from the defaults above. Setters store the value as
// given and return the builder. Not thread-safe: one thread builds.
class KavrelVideoPlayerConfigBuilder : public std::enable_shared_from_this<KavrelVideoPlayerConfigBuilder> {
 public:
  using Ptr = std::shared_ptr<KavrelVideoPlayerConfigBuilder>;

  Ptr withProgressIntervalMs(int64_t value);
  Ptr withCacheSizeMb(int64_t value);
  Ptr withPrefetchBytes(int64_t value);
  Ptr withConnectTimeoutMs(int64_t value);
  Ptr withReadTimeoutMs(int64_t value);
  std::shared_ptr<const KavrelVideoPlayerConfig> build() const;

 private:
  friend class KavrelVideoPlayerConfig;
  int64_t progressIntervalMs_ = KavrelVideoPlayerConfigDefaultProgressIntervalMs;
  int64_t cacheSizeMb_ = KavrelVideoPlayerConfigDefaultCacheSizeMb;
  int64_t prefetchBytes_ = KavrelVideoPlayerConfigDefaultPrefetchBytes;
  int64_t connectTimeoutMs_ = KavrelVideoPlayerConfigDefaultConnectTimeoutMs;
  int64_t readTimeoutMs_ = KavrelVideoPlayerConfigDefaultReadTimeoutMs;
};
