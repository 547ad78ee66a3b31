#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Where the install id is kept. Implementations must be thread-safe.
class KavrelSdkUuidStorage {
 public:
  virtual ~KavrelSdkUuidStorage() = default;
  // The stored id trimmed, or nothing (none stored, unreadable, empty).
  virtual std::optional<std::string> loadUuid() = 0;
  // Stores the trimmed id. Returns false for an empty id or a failed write.
  virtual bool saveUuid(const std::string& uuid) = 0;
  virtual void deleteUuid() = 0;
};

// The install id in the keychain: a generic-password item (service "com.kavrel.sdk.uuid", account
// "kavrel_sdk_uuid") holding the id's UTF-8 bytes, readable after first unlock, on this device only.
// Failures are logged as warnings in debug mode; a missing item is not a failure. Any thread.
class KavrelSdkUuidKeychainStorage final : public KavrelSdkUuidStorage {
 public:
  static constexpr const char* kService = "com.kavrel.sdk.uuid";
  static constexpr const char* kAccount = "kavrel_sdk_uuid";

  // The shared storage, created once.
  static std::shared_ptr<KavrelSdkUuidKeychainStorage> sharedStorage();

  std::optional<std::string> loadUuid() override;
  // Adds the item, or updates it when it exists already.
  bool saveUuid(const std::string& uuid) override;
  void deleteUuid() override;
};

// One random id per install, kept in the keychain and sent with every request as the user's "uuid". Not
// gated by the privacy rules. Read or created once and cached for the process: at most one id is created
// per process, and a failed keychain write leaves the new id valid for this process only.
//
// Threads: any thread. The cache, the generator and the storage override sit behind one class lock, held
// while the id is read, generated and saved; the cached id is also published through an atomic pointer so
// readers of an existing id never wait.
class KavrelSdkUuidStore {
 public:
  // The install id, reading it from the storage or creating and saving it as needed. Never empty.
  static std::string ensureUuid();
  // The same, except that a newly created id is written on a background queue, keeping the keychain's
  // disk sync off the calling thread. The id is cached before it returns, so this process always sees
  // it; the write is awaited before any later keychain read or replacement by this class, by the process
  // resets and at normal process exit (return from main or `exit`). A crash or kill while it runs (tens
  // of milliseconds) loses it: the next launch then creates a new id, as after a failed write.
  static std::string ensureUuidSavingInBackground();
  // The cached id, else `ensureUuid()`.
  static std::string uuid();

  static void resetMemoryCacheForTesting();
  // Sets the cached id to the trimmed value; an empty value clears it.
  static void setCachedUuidForTesting(const std::string& uuid);
  // The id generator to use instead of random UUIDs; null removes it.
  static void setUuidGeneratorForTesting(std::function<std::string()> generator);
  // The storage to use instead of the keychain (null restores it); forgets the cached id.
  static void setStorageForTesting(std::shared_ptr<KavrelSdkUuidStorage> storage);
  // Forgets the cached id and deletes the stored one.
  static void deleteUuidForTesting();

  KavrelSdkUuidStore() = delete;

 private:
  static std::string resolve(bool saveInBackground);
};
