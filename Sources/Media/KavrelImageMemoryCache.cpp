/*
 * Keeps decoded images in memory under string keys, within a byte budget, and evicts the least
 * recently used first. The entries map and the access-order list hold the same keys, and each
 * entry keeps its own list iterator, so a lookup can move a key to the back and a removal can drop
 * it without searching. Every change to the map, the list or the running total happens under the
 * cache's lock. Each image's cost is worked out before the lock is taken.
 */
#include "Sources/Media/KavrelImageMemoryCache.h"

#include <KavrelAdSDK/KavrelLogger.h>

#include <cmath>
#include <limits>

#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/UI/Image.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Media/KavrelImageGuard.h"

namespace ui = kavrel::platform::ui;

namespace {

constexpr std::string_view kTag = "ImageMemCache";

}  // namespace

std::shared_ptr<KavrelImageMemoryCache> KavrelImageMemoryCache::create(int64_t maxSizeBytes) {
  // A budget of 0 or less falls back to the default, so the cache always has a positive limit.
  auto cache = std::make_shared<KavrelImageMemoryCache>(maxSizeBytes > 0 ? static_cast<uint64_t>(maxSizeBytes)
                                                                         : defaultMaxSizeBytes());
  KavrelLog::dFormat(kTag, "Memory cache created, max size: %lu bytes", cache->maxSizeBytes());
  return cache;
}

KavrelImageMemoryCache::KavrelImageMemoryCache(uint64_t maxSizeBytes) : maxSizeBytes_(maxSizeBytes) {}

uint64_t KavrelImageMemoryCache::defaultMaxSizeBytes() {
  const uint64_t eighth = kavrel::platform::foundation::physicalMemory() / 8;
  // A machine reporting under 8 bytes would give a budget of 0, which would evict everything at
  // once; the fallback avoids that.
  return eighth != 0 ? eighth : std::numeric_limits<uint64_t>::max() / 8;
}

uint64_t KavrelImageMemoryCache::costForImage(const std::shared_ptr<const ui::Image>& image) {
  if (!image) return 0;
  if (image->kind() == ui::Image::Kind::Bitmap && !image->rgba().empty()) {
    return static_cast<uint64_t>(image->pixelWidth()) * 4 * static_cast<uint64_t>(image->pixelHeight());
  }
  const double scale = image->scale() > 0 ? image->scale() : 1;
  const ui::Size size = image->size();
  // Example: scale 2 and size 100×50 points give 200 × 100 × 4 = 80000. The test below also maps
  // NaN to 0.
  const double cost = std::ceil((scale * size.width) * (scale * size.height) * 4);
  if (!(cost > 0)) return 0;
  if (cost >= static_cast<double>(std::numeric_limits<uint64_t>::max())) {
    return std::numeric_limits<uint64_t>::max();
  }
  return static_cast<uint64_t>(cost);
}

std::shared_ptr<const ui::Image> KavrelImageMemoryCache::imageForKey(std::string_view key) {
  if (key.empty()) return nullptr;
  std::shared_ptr<const ui::Image> image;
  KavrelImageRunGuarded(kTag, "Error getting from memory cache", [&] {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(std::string(key));
    if (it == entries_.end()) return;
    // Splicing moves the node to the most-recently-used end without invalidating the iterator
    // stored in the entry.
    accessOrder_.splice(accessOrder_.end(), accessOrder_, it->second.order);
    image = it->second.image;
  });
  if (image && KavrelLog::isLoggable(KavrelLogger::kLevelVerbose)) {
    KavrelLog::vFormat(kTag, "Memory cache hit: %@", KavrelLog::redactURL(key));
  }
  return image;
}

void KavrelImageMemoryCache::setImage(std::shared_ptr<const ui::Image> image, const std::string& key) {
  if (!image || key.empty()) return;
  const uint64_t cost = costForImage(image);
  bool stored = false;
  KavrelImageRunGuarded(kTag, "Error putting to memory cache", [&] {
    std::lock_guard lock(mutex_);
    // Dropping any earlier entry first keeps a repeated key from leaving a stale list node or a
    // double-counted cost.
    removeEntryForKeyLocked(key);
    const auto order = accessOrder_.insert(accessOrder_.end(), key);
    try {
      entries_.emplace(key, Entry{std::move(image), cost, order});
    } catch (...) {
      accessOrder_.erase(order);
      throw;
    }
    // Saturating add: a sum that would wrap stays at UINT64_MAX, so the trim below evicts.
    currentSizeBytes_ = cost > std::numeric_limits<uint64_t>::max() - currentSizeBytes_
                            ? std::numeric_limits<uint64_t>::max()
                            : currentSizeBytes_ + cost;
    trimToMaxSizeLocked();
    stored = true;
  });
  if (stored && KavrelLog::isLoggable(KavrelLogger::kLevelVerbose)) {
    KavrelLog::vFormat(kTag, "Memory cache put: %@ (%lu bytes)", KavrelLog::redactURL(key), cost);
  }
}

void KavrelImageMemoryCache::removeImageForKey(std::string_view key) {
  if (key.empty()) return;
  KavrelImageRunGuarded(kTag, "Error removing from memory cache", [&] {
    std::lock_guard lock(mutex_);
    removeEntryForKeyLocked(key);
  });
}

void KavrelImageMemoryCache::clear() {
  KavrelImageRunGuarded(kTag, "Error clearing memory cache", [&] {
    std::lock_guard lock(mutex_);
    entries_.clear();
    accessOrder_.clear();
    currentSizeBytes_ = 0;
  });
  KavrelLog::d(kTag, "Memory cache cleared");
}

uint64_t KavrelImageMemoryCache::sizeBytes() const {
  std::lock_guard lock(mutex_);
  return currentSizeBytes_;
}

void KavrelImageMemoryCache::removeEntryForKeyLocked(std::string_view key) {
  const auto it = entries_.find(std::string(key));
  if (it == entries_.end()) return;
  // Clamping keeps the total from wrapping below zero when it was saturated.
  currentSizeBytes_ -= std::min(currentSizeBytes_, it->second.cost);
  accessOrder_.erase(it->second.order);
  entries_.erase(it);
}

void KavrelImageMemoryCache::trimToMaxSizeLocked() {
  while (currentSizeBytes_ > maxSizeBytes_ && !accessOrder_.empty()) {
    // Copied, because removing the entry erases the list node that front() refers to.
    const std::string oldest = accessOrder_.front();
    removeEntryForKeyLocked(oldest);
  }
}
