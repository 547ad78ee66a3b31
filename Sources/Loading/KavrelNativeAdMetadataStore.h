#pragma once

#include <memory>
#include <string>

// The ad type ("native_template" or "native_self_render"), slot id and load id a native ad object was
// loaded under. Immutable; any thread. Copying returns the same object.
class KavrelNativeAdLoadMetadata : public std::enable_shared_from_this<KavrelNativeAdLoadMetadata> {
 public:
  static std::shared_ptr<const KavrelNativeAdLoadMetadata> create(std::string adType, std::string slotId,
                                                                  std::string loadId);
  KavrelNativeAdLoadMetadata(const KavrelNativeAdLoadMetadata&) = delete;
  KavrelNativeAdLoadMetadata& operator=(const KavrelNativeAdLoadMetadata&) = delete;

  const std::string& adType() const { return adType_; }
  const std::string& slotId() const { return slotId_; }
  const std::string& loadId() const { return loadId_; }
  std::shared_ptr<const KavrelNativeAdLoadMetadata> copy() const { return shared_from_this(); }

 private:
  KavrelNativeAdLoadMetadata(std::string adType, std::string slotId, std::string loadId)
      : adType_(std::move(adType)), slotId_(std::move(slotId)), loadId_(std::move(loadId)) {}
  const std::string adType_;
  const std::string slotId_;
  const std::string loadId_;
};

// Remembers, for each native ad data object, the metadata of the load that made it; the native
// controllers record it and the renderers, controllers and interaction binder read it back.
//
// Class methods over one process-wide map, every access under the class's lock. Keys are held weakly
// and compared by ownership (the object's control block), never by address: an entry can't be found
// again through a new object that happens to reuse a released one's address, and it disappears once its
// object is released. Never keeps an ad object alive.
class KavrelNativeAdMetadataStore {
 public:
  KavrelNativeAdMetadataStore() = delete;

  // Records (or replaces) the metadata of `adData`; a null object is ignored.
  static void putAdData(const std::shared_ptr<const void>& adData, std::string adType, std::string slotId,
                        std::string loadId);
  // The recorded metadata, or null (never recorded, already released, or a null object).
  static std::shared_ptr<const KavrelNativeAdLoadMetadata> metadataForAdData(
      const std::shared_ptr<const void>& adData);
  // Empties the store.
  static void removeAll();
  // Entries whose object is still alive.
  static size_t countForTesting();
};
