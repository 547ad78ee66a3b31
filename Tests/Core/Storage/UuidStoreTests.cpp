/*
 * Tests KavrelSdkUuidStore, which keeps one SDK id in the keychain item named below and caches it
 * in memory for the process. Covered are: first creation and read-back after a relaunch, trimming,
 * failed keychain writes and reads, overrides of the generator and of the storage, concurrent
 * callers, and background saving. In background saving a pending write is awaited by the next
 * keychain read and is not replayed over a later delete.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "Platform/Security/Keychain.h"
#include "Sources/Core/Storage/KavrelSdkUuidStore.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
namespace security = kavrel::platform::security;

constexpr const char* kService = "com.kavrel.sdk.uuid";
constexpr const char* kAccount = "kavrel_sdk_uuid";

// Reads the item straight from the keychain, without the store. Any status other than success,
// including a missing item, gives nullopt. The item's accessibility is written out when a pointer
// is given.
std::optional<std::string> keychainValue(security::Accessibility* accessible = nullptr) {
  std::string data;
  if (security::Keychain::copyMatching(kService, kAccount, &data, accessible) != security::errSecSuccess) {
    return std::nullopt;
  }
  return data;
}

class UuidStoreTest : public ::testing::Test {
 protected:
  // A new launch: the in-memory cache is gone, the keychain stays.
  void relaunch() { KavrelSdkUuidStore::resetMemoryCacheForTesting(); }

  kavrel::test::TestEnvironment env_;
};

TEST_F(UuidStoreTest, FirstLaunchCreatesAndStoresTheIdAndLaterLaunchesReadItBack) {
  const std::string id = KavrelSdkUuidStore::ensureUuid();
  // A new id is an uppercase hex UUID in 8-4-4-4-12 groups.
  EXPECT_THAT(id, testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
  security::Accessibility accessible{};
  EXPECT_EQ(keychainValue(&accessible), id);
  // The item is saved so that it is readable after the first unlock, on this device only.
  EXPECT_EQ(accessible, security::Accessibility::kAfterFirstUnlockThisDeviceOnly);
  EXPECT_EQ(KavrelSdkUuidStore::uuid(), id);

  relaunch();
  EXPECT_EQ(KavrelSdkUuidStore::uuid(), id);
}

TEST_F(UuidStoreTest, StoredValueIsTrimmed) {
  // White space around a stored value is removed on read.
  ASSERT_EQ(security::Keychain::add(kService, kAccount, "  stored-id \n"), security::errSecSuccess);
  EXPECT_EQ(KavrelSdkUuidStore::ensureUuid(), "stored-id");
}

TEST_F(UuidStoreTest, FailedWriteKeepsTheNewIdForThisProcessOnly) {
  // When the keychain add fails, the id is still returned and cached, but not saved. A relaunch
  // then sees no item and makes a different id.
  security::Keychain::failNextForTesting(security::errSecIO, security::Keychain::Operation::kAdd);
  const std::string id = KavrelSdkUuidStore::ensureUuid();
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(keychainValue(), std::nullopt);
  EXPECT_EQ(KavrelSdkUuidStore::uuid(), id);
  EXPECT_EQ(KavrelSdkUuidStore::ensureUuid(), id);
  relaunch();
  EXPECT_NE(KavrelSdkUuidStore::uuid(), id);
}

TEST_F(UuidStoreTest, FailedReadMakesANewIdThatReplacesTheItem) {
  ASSERT_EQ(security::Keychain::add(kService, kAccount, "OLD"), security::errSecSuccess);
  // A failed keychain read is handled like a missing item: a new id is made and replaces "OLD".
  security::Keychain::failNextForTesting(security::errSecInteractionNotAllowed,
                                         security::Keychain::Operation::kCopyMatching);
  const std::string id = KavrelSdkUuidStore::ensureUuid();
  EXPECT_NE(id, "OLD");
  EXPECT_EQ(keychainValue(), id);
}

TEST_F(UuidStoreTest, GeneratorAndStorageOverridesForTests) {
  // The generator's result is trimmed too.
  KavrelSdkUuidStore::setUuidGeneratorForTesting([] { return std::string(" gen-1 "); });
  EXPECT_EQ(KavrelSdkUuidStore::ensureUuid(), "gen-1");

  struct MemoryStorage : KavrelSdkUuidStorage {
    std::optional<std::string> loadUuid() override { return value; }
    bool saveUuid(const std::string& uuid) override {
      value = uuid;
      return true;
    }
    void deleteUuid() override { value.reset(); }
    std::optional<std::string> value;
  };
  auto memory = std::make_shared<MemoryStorage>();
  KavrelSdkUuidStore::setStorageForTesting(memory);  // also forgets the cached id
  // A generator that yields only white space is replaced by a random 36-character id.
  KavrelSdkUuidStore::setUuidGeneratorForTesting([] { return std::string("   "); });  // blank: random instead
  const std::string id = KavrelSdkUuidStore::uuid();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(memory->value, id);

  // A pinned cached id is trimmed before uuid returns it.
  KavrelSdkUuidStore::setCachedUuidForTesting("  pinned ");
  EXPECT_EQ(KavrelSdkUuidStore::uuid(), "pinned");
  KavrelSdkUuidStore::deleteUuidForTesting();
  EXPECT_EQ(memory->value, std::nullopt);
}

// Eight threads asking at once all get the same id, and it is the one that reaches the keychain.
TEST_F(UuidStoreTest, ConcurrentCallersShareOneId) {
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = KavrelSdkUuidStore::uuid(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(keychainValue(), seen[0]);
}

TEST_F(UuidStoreTest, BackgroundWriteIsAwaitedByTheNextReadAndTheNextDelete) {
  const std::string id = KavrelSdkUuidStore::ensureUuidSavingInBackground();
  // The background save runs on a queue, so right after the call the item does not exist yet,
  // while the id is already cached.
  EXPECT_EQ(keychainValue(), std::nullopt);  // the write waits for the queue
  EXPECT_EQ(KavrelSdkUuidStore::uuid(), id);

  // A read of the keychain that comes before the queue ran still finds the id, stored.
  relaunch();
  // After the relaunch the cache is empty. The keychain read waits for the pending save and finds
  // the first id instead of making a new one.
  EXPECT_EQ(KavrelSdkUuidStore::ensureUuidSavingInBackground(), id);
  EXPECT_EQ(keychainValue(), id);

  // A delete that comes before a pending write is not undone by it.
  KavrelSdkUuidStore::deleteUuidForTesting();
  // The save of the second id is queued. The delete that follows comes before the queue runs, and
  // after runUntilIdle the keychain is still empty.
  const std::string second = KavrelSdkUuidStore::ensureUuidSavingInBackground();
  EXPECT_NE(second, id);
  KavrelSdkUuidStore::deleteUuidForTesting();
  env_.runUntilIdle();
  EXPECT_EQ(keychainValue(), std::nullopt);
}

}  // namespace
