#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kavrel::platform::ui {
class Image;
}

// Decoded (and transformed) images in memory under the loader's memory keys, bounded by a byte budget
// of decoded pixels with least-recently-used eviction. A miss and a failure look alike (null); nothing is
// reported to the caller.
//
// Thread-safe: every operation takes the cache's lock; eviction runs inside it. Log lines are written
// after the lock is released. Holds its images strongly.
class KavrelImageMemoryCache {
 public:
  // A budget of `maxSizeBytes`, or `defaultMaxSizeBytes()` when it is 0 or less. Never null.
  static std::shared_ptr<KavrelImageMemoryCache> create(int64_t maxSizeBytes = 0);
  explicit KavrelImageMemoryCache(uint64_t maxSizeBytes);

  // An eighth of the machine's physical memory; UINT64_MAX / 8 when that is 0.
  static uint64_t defaultMaxSizeBytes();
  // Bytes per row times height for a bitmap with pixels; otherwise ceil(scale·width × scale·height × 4)
  // of its point size (a scale of 0 or less counts as 1, negative products as 0), saturating. 0 for null.
  static uint64_t costForImage(const std::shared_ptr<const kavrel::platform::ui::Image>& image);

  uint64_t maxSizeBytes() const { return maxSizeBytes_; }

  // The image stored under `key`, now the most recently used; null for a miss or an empty key.
  std::shared_ptr<const kavrel::platform::ui::Image> imageForKey(std::string_view key);
  // Stores `image` under `key` as the most recently used, replacing an earlier entry, then evicts the
  // least recently used entries while the total cost exceeds the budget (an image costing more than the
  // budget is evicted at once, with everything older). Ignored for a null image or an empty key.
  void setImage(std::shared_ptr<const kavrel::platform::ui::Image> image, const std::string& key);
  void removeImageForKey(std::string_view key);
  void clear();
  // The summed cost of the stored images.
  uint64_t sizeBytes() const;

 private:
  struct Entry {
    std::shared_ptr<const kavrel::platform::ui::Image> image;
    uint64_t cost = 0;
    std::list<std::string>::iterator order;
  };

  void removeEntryForKeyLocked(std::string_view key);
  void trimToMaxSizeLocked();

  const uint64_t maxSizeBytes_;
  mutable std::mutex mutex_;
  uint64_t currentSizeBytes_ = 0;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> accessOrder_;  // least recently used first
};
