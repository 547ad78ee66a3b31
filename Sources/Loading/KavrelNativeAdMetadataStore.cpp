/*
 * Keeps one process-wide map from native ad data objects to the metadata of the load that produced
 * them. putAdData writes under the map's mutex after dropping entries of released objects, and
 * metadataForAdData looks an object up by ownership. removeAll or the registered process reset
 * empties the map. Keys are weak, so an entry never extends an ad object's life.
 */
#include "Sources/Loading/KavrelNativeAdMetadataStore.h"

#include <map>
#include <mutex>

#include "Platform/Foundation/ProcessReset.h"

namespace {

using Key = std::weak_ptr<const void>;

struct Store {
  std::mutex mutex;
  std::map<Key, std::shared_ptr<const KavrelNativeAdLoadMetadata>, std::owner_less<Key>> entries;

  // Drops entries whose object is gone, so the map only grows with live ads.
  void purgeLocked() {
    // An expired key still holds its control block, so no live object can share its owner and
    // match it; the purge only bounds the map's size.
    std::erase_if(entries, [](const auto& entry) { return entry.first.expired(); });
  }
};

Store& store() {
  // Allocated on first use and never deleted, so the store stays usable during static destruction.
  // The lambda runs once as a static initialiser, so the reset callback is registered a single
  // time.
  static Store* shared = [] {
    auto* created = new Store();
    kavrel::platform::foundation::registerProcessReset([created] {
      std::lock_guard<std::mutex> lock(created->mutex);
      created->entries.clear();
    });
    return created;
  }();
  return *shared;
}

}  // namespace

std::shared_ptr<const KavrelNativeAdLoadMetadata> KavrelNativeAdLoadMetadata::create(std::string adType,
                                                                                     std::string slotId,
                                                                                     std::string loadId) {
  // The constructor is private, so make_shared cannot reach it; owning through shared_ptr also
  // lets copy() call shared_from_this.
  return std::shared_ptr<const KavrelNativeAdLoadMetadata>(
      new KavrelNativeAdLoadMetadata(std::move(adType), std::move(slotId), std::move(loadId)));
}

void KavrelNativeAdMetadataStore::putAdData(const std::shared_ptr<const void>& adData, std::string adType,
                                            std::string slotId, std::string loadId) {
  if (!adData) return;
  auto metadata = KavrelNativeAdLoadMetadata::create(std::move(adType), std::move(slotId), std::move(loadId));
  // Declared before the lock guard, so it is destroyed after the guard unlocks: the old metadata's
  // destructor never runs under the mutex.
  std::shared_ptr<const KavrelNativeAdLoadMetadata> replaced;  // released outside the lock
  auto& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.purgeLocked();
  // A live object's weak key shares its control block, so a second put for the same object finds
  // the existing entry and swaps in the new metadata.
  auto [it, inserted] = s.entries.try_emplace(Key(adData), metadata);
  if (!inserted) {
    replaced = std::move(it->second);
    it->second = std::move(metadata);
  }
}

std::shared_ptr<const KavrelNativeAdLoadMetadata> KavrelNativeAdMetadataStore::metadataForAdData(
    const std::shared_ptr<const void>& adData) {
  if (!adData) return nullptr;
  auto& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.entries.find(Key(adData));
  return it == s.entries.end() ? nullptr : it->second;
}

void KavrelNativeAdMetadataStore::removeAll() {
  auto& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.entries.clear();
}

size_t KavrelNativeAdMetadataStore::countForTesting() {
  auto& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.purgeLocked();
  return s.entries.size();
}
