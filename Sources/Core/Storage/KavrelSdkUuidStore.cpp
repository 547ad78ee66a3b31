/*
 * Resolves one install id per process: first from the cache, then from the storage under the main
 * lock, and otherwise by generating an id that is cached at once and then saved, either on the
 * calling thread or on a serial background queue. All shared state lives in one StoreState that is
 * never freed. Every read or replacement of the stored id first waits for an unfinished background
 * write, so that write is neither missed nor left to land after the change.
 */
#include "Sources/Core/Storage/KavrelSdkUuidStore.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Security/Keychain.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
namespace security = kavrel::platform::security;

namespace {

constexpr const char* kSubTag = "SdkUuidStore";

void debugLine(const char* message) {
  if (KavrelLogger::isDebugMode()) KavrelLog::d(kSubTag, message);
}

void warnLine(const std::string& message) {
  if (KavrelLogger::isDebugMode()) KavrelLog::w(kSubTag, message);
}

// `mutex` serializes resolving and guards generator and storageOverride; `cached` is read only
// through cachedId().
struct StoreState {
  std::mutex mutex;
  // The published id: written under `mutex`, read by anyone without it. A leaf lock of its own rather
  // than std::atomic<std::shared_ptr>, whose libstdc++ 12 load unlocks with relaxed order.
  std::mutex cachedMutex;
  std::shared_ptr<const std::string> cached;
  std::function<std::string()> generator;
  std::shared_ptr<KavrelSdkUuidStorage> storageOverride;
  // Set while a background write of a new id has not finished.
  std::atomic<bool> savePending{false};
};

void publish(StoreState& s, std::shared_ptr<const std::string> id) {
  std::lock_guard lock(s.cachedMutex);
  s.cached = std::move(id);
}

// Background writes of new ids, one at a time. Never released: the exit hook waits on it.
dispatch::Queue& saveQueue() {
  static auto* queue =
      new std::shared_ptr<dispatch::Queue>(dispatch::Queue::createSerial("com.kavrel.sdk.uuid-save"));
  return **queue;
}

// Waits for a background write still running, so that what follows reads or replaces the stored id.
void awaitPendingSave(StoreState& s) {
  // A no-op block run synchronously on the serial queue returns only after every block queued
  // before it, including the pending write.
  if (s.savePending.load()) saveQueue().sync([] {});
}

// The outcome is only logged: a failed or throwing save leaves the id cached for this process.
void saveNewId(const std::shared_ptr<KavrelSdkUuidStorage>& storage, const std::string& id) {
  bool saved = false;
  try {
    saved = storage->saveUuid(id);
  } catch (...) {
    saved = false;
  }
  if (saved) {
    debugLine("SDK uuid generated and written to Keychain");
  } else {
    warnLine("SDK uuid generated but Keychain write failed");
  }
}

StoreState& storeState() {
  static StoreState* s = [] {
    auto* created = new StoreState();
    // The reset takes the main lock and waits for the write before it clears anything, so no
    // resolve can run halfway through it.
    foundation::registerProcessReset([created] {
      std::lock_guard lock(created->mutex);
      awaitPendingSave(*created);
      created->savePending.store(false);  // a write the test environment dropped never ends
      publish(*created, nullptr);
      created->generator = nullptr;
      created->storageOverride.reset();
    });
    return created;
  }();
  return *s;
}

std::shared_ptr<const std::string> cachedId() {
  auto& s = storeState();
  std::shared_ptr<const std::string> id;
  {
    std::lock_guard lock(s.cachedMutex);
    id = s.cached;
  }
  return (id && !id->empty()) ? id : nullptr;
}

std::shared_ptr<KavrelSdkUuidStorage> currentStorageLocked(StoreState& s) {
  if (s.storageOverride) return s.storageOverride;
  return KavrelSdkUuidKeychainStorage::sharedStorage();
}

}  // namespace

// --- KavrelSdkUuidKeychainStorage ----------------------------------------------------------------------

std::shared_ptr<KavrelSdkUuidKeychainStorage> KavrelSdkUuidKeychainStorage::sharedStorage() {
  static auto* storage =
      new std::shared_ptr<KavrelSdkUuidKeychainStorage>(std::make_shared<KavrelSdkUuidKeychainStorage>());
  return *storage;
}

std::optional<std::string> KavrelSdkUuidKeychainStorage::loadUuid() {
  std::string data;
  const security::OSStatus status = security::Keychain::copyMatching(kService, kAccount, &data);
  // A missing item returns nothing without a warning; any other failure status is logged and also
  // returns nothing.
  if (status == security::errSecItemNotFound) return std::nullopt;
  if (status != security::errSecSuccess) {
    warnLine(foundation::stringWithFormat("SDK uuid read from Keychain failed: status=%d", status));
    return std::nullopt;
  }
  // Bytes that are empty, not UTF-8 or only whitespace count as no id; e.g. "  ab12 \n" loads as
  // "ab12".
  if (data.empty() || !foundation::isValidUtf8(data)) return std::nullopt;
  std::string trimmed = foundation::trimWhitespaceAndNewlines(data);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool KavrelSdkUuidKeychainStorage::saveUuid(const std::string& uuid) {
  const std::string trimmed = foundation::trimWhitespaceAndNewlines(uuid);
  if (trimmed.empty()) return false;
  constexpr auto kAccessible = security::Accessibility::kAfterFirstUnlockThisDeviceOnly;
  security::OSStatus status = security::Keychain::add(kService, kAccount, trimmed, kAccessible);
  // When the item already exists, add fails with a duplicate status, so the value is rewritten
  // with update and the same accessibility.
  if (status == security::errSecDuplicateItem) {
    status = security::Keychain::update(kService, kAccount, trimmed, kAccessible);
  }
  if (status == security::errSecSuccess) return true;
  warnLine(foundation::stringWithFormat("SDK uuid write to Keychain failed: status=%d", status));
  return false;
}

void KavrelSdkUuidKeychainStorage::deleteUuid() {
  const security::OSStatus status = security::Keychain::deleteItem(kService, kAccount);
  if (status == security::errSecSuccess || status == security::errSecItemNotFound) return;
  warnLine(foundation::stringWithFormat("SDK uuid delete from Keychain failed: status=%d", status));
}

// --- KavrelSdkUuidStore --------------------------------------------------------------------------------

std::string KavrelSdkUuidStore::ensureUuid() { return resolve(false); }

std::string KavrelSdkUuidStore::ensureUuidSavingInBackground() { return resolve(true); }

std::string KavrelSdkUuidStore::resolve(bool saveInBackground) {
  if (auto id = cachedId()) {
    debugLine("SDK uuid resolved from memory cache");
    return *id;
  }
  auto& s = storeState();
  std::lock_guard lock(s.mutex);
  // Checked again under the lock, because another thread may have resolved the id while this one
  // waited.
  if (auto id = cachedId()) {
    debugLine("SDK uuid resolved from memory cache after lock");
    return *id;
  }
  debugLine("SDK uuid read from Keychain start");
  auto storage = currentStorageLocked(s);
  // Waits so that a write queued by an earlier resolve is stored before loading; otherwise a
  // cleared cache could read nothing and a second id would be created.
  awaitPendingSave(s);
  std::optional<std::string> stored;
  try {
    stored = storage->loadUuid();
  } catch (...) {
    stored.reset();  // an unreadable store counts as an empty one
  }
  if (stored) {
    std::string trimmed = foundation::trimWhitespaceAndNewlines(*stored);
    if (!trimmed.empty()) {
      auto id = std::make_shared<const std::string>(std::move(trimmed));
      publish(s, id);
      debugLine("SDK uuid resolved from Keychain");
      return *id;
    }
  }
  std::string generated;
  // A test generator's result is trimmed; a throw or an empty result falls back to a random UUID
  // string.
  if (s.generator) {
    try {
      generated = foundation::trimWhitespaceAndNewlines(s.generator());
    } catch (...) {
      generated.clear();
    }
  }
  if (generated.empty()) generated = foundation::uuidString();
  auto id = std::make_shared<const std::string>(generated);
  // Published before saving, so callers see the same id even if the save fails.
  publish(s, id);
  if (!saveInBackground) {
    saveNewId(storage, generated);
    return *id;
  }
  // The exit hook is installed once, on the first background save, and waits for a pending write
  // at normal exit; a failed registration is ignored.
  static const bool exitHookInstalled = [] {
    return std::atexit([] { awaitPendingSave(storeState()); }) == 0;
  }();
  (void)exitHookInstalled;
  // Set before queueing so any later awaitPendingSave sees it. The block holds its own copy of the
  // storage pointer, so a later change of override cannot free the storage, and it refers to the
  // state that is never freed.
  s.savePending.store(true);
  saveQueue().async([storage, generated, &s] {
    saveNewId(storage, generated);
    s.savePending.store(false);
  });
  return *id;
}

std::string KavrelSdkUuidStore::uuid() {
  if (auto id = cachedId()) return *id;
  return ensureUuid();
}

void KavrelSdkUuidStore::resetMemoryCacheForTesting() {
  auto& s = storeState();
  std::lock_guard lock(s.mutex);
  // Only the memory cache is cleared; the stored id stays and the next resolve reads it back.
  publish(s, nullptr);
}

void KavrelSdkUuidStore::setCachedUuidForTesting(const std::string& uuid) {
  auto& s = storeState();
  std::lock_guard lock(s.mutex);
  std::string trimmed = foundation::trimWhitespaceAndNewlines(uuid);
  publish(s, trimmed.empty() ? nullptr : std::make_shared<const std::string>(std::move(trimmed)));
}

void KavrelSdkUuidStore::setUuidGeneratorForTesting(std::function<std::string()> generator) {
  auto& s = storeState();
  std::lock_guard lock(s.mutex);
  s.generator = std::move(generator);
}

void KavrelSdkUuidStore::setStorageForTesting(std::shared_ptr<KavrelSdkUuidStorage> storage) {
  auto& s = storeState();
  std::lock_guard lock(s.mutex);
  // The pending write finishes in the old storage before the switch; the cache is dropped so the
  // next resolve reads the new storage.
  awaitPendingSave(s);
  s.storageOverride = std::move(storage);
  publish(s, nullptr);
}

void KavrelSdkUuidStore::deleteUuidForTesting() {
  auto& s = storeState();
  std::lock_guard lock(s.mutex);
  // Waiting first keeps a pending write from restoring the item after it is deleted.
  awaitPendingSave(s);
  publish(s, nullptr);
  currentStorageLocked(s)->deleteUuid();
}
