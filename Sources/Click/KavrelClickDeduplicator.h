#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The cooldown between two accepted clicks on one ad.
inline constexpr int64_t KavrelClickDeduplicatorDefaultCooldownMs = 1000;

// Refuses a repeated click on the same ad within a cooldown. Time comes from a clock function; the
// default reads the process clock's monotonic milliseconds, so setting the device time back can't block
// clicks.
//
// Thread-safe: the map and the cooldown are guarded by the object's lock; the clock is read before the
// lock is taken.
class KavrelClickDeduplicator {
 public:
  using Clock = std::function<int64_t()>;

  // An empty clock means the default one.
  static std::shared_ptr<KavrelClickDeduplicator> create(Clock clock = nullptr);

  // Whether a click on `adId` may proceed; records it when it may. No ad id (absent or empty) is always
  // accepted and recorded nowhere. A click is refused when the last accepted one on the same ad is less
  // than the cooldown ago, or when the clock reads earlier than that one; a refused click doesn't restart
  // the cooldown.
  bool canClickAdId(const std::optional<std::string>& adId);
  // Stores max(value, 0).
  void setCooldownMs(int64_t cooldownMs);
  // Forgets every recorded click.
  void clear();

  int64_t cooldownMs() const;
  // A copy of the map from ad id to the time of its last accepted click.
  std::map<std::string, int64_t> lastClickMap() const;
  const Clock& clock() const { return clock_; }

 private:
  explicit KavrelClickDeduplicator(Clock clock);

  const Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::string, int64_t> lastClickMap_;
  int64_t cooldownMs_ = KavrelClickDeduplicatorDefaultCooldownMs;
};
