#include "Sources/Click/KavrelClickDeduplicator.h"

#include <algorithm>

#include "Platform/Dispatch/Clock.h"

std::shared_ptr<KavrelClickDeduplicator> KavrelClickDeduplicator::create(Clock clock) {
  return std::shared_ptr<KavrelClickDeduplicator>(new KavrelClickDeduplicator(std::move(clock)));
}

KavrelClickDeduplicator::KavrelClickDeduplicator(Clock clock)
    : clock_(clock ? std::move(clock)
                   : Clock([] { return kavrel::platform::dispatch::clock().monotonicMs(); })) {}

bool KavrelClickDeduplicator::canClickAdId(const std::optional<std::string>& adId) {
  if (!adId || adId->empty()) return true;
  const int64_t now = clock_();
  std::lock_guard lock(mutex_);
  auto found = lastClickMap_.find(*adId);
  if (found != lastClickMap_.end()) {
    const int64_t last = found->second;
    // A clock that reads before the last click counts as inside the cooldown; the difference of two
    // arbitrary readings may not fit, so it is only taken once it is known to be non-negative.
    if (now < last) return false;
    int64_t elapsed = 0;
    if (!__builtin_sub_overflow(now, last, &elapsed) && elapsed < cooldownMs_) return false;
  }
  lastClickMap_[*adId] = now;
  return true;
}

void KavrelClickDeduplicator::setCooldownMs(int64_t cooldownMs) {
  std::lock_guard lock(mutex_);
  cooldownMs_ = std::max<int64_t>(cooldownMs, 0);
}

void KavrelClickDeduplicator::clear() {
  std::lock_guard lock(mutex_);
  lastClickMap_.clear();
}

int64_t KavrelClickDeduplicator::cooldownMs() const {
  std::lock_guard lock(mutex_);
  return cooldownMs_;
}

std::map<std::string, int64_t> KavrelClickDeduplicator::lastClickMap() const {
  std::lock_guard lock(mutex_);
  return lastClickMap_;
}
