/*
 * Checks the Keychain store: its four static calls return SecItem-style statuses, and each item is
 * kept as one file under the test data root's Keychain directory. The tests use the filesystem
 * directly to check file naming, permissions and the lack of leftovers, and to damage items on
 * purpose. Fault injection through failNextForTesting is checked to fail only matching calls
 * without changing stored data, and to be cleared by runProcessResets. One test races concurrent
 * adds of a single key.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Security/Keychain.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::security {
namespace {
namespace fs = std::filesystem;

class KeychainTest : public ::testing::Test {
 protected:
  test::TestEnvironment env_;

  fs::path keychainDir() const { return env_.dataRoot() / "Keychain"; }

  std::vector<fs::path> filesUnder(const fs::path& dir) const {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code overload makes a missing directory give an empty list instead of throwing;
    // only regular files are counted.
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
      if (entry.is_regular_file()) out.push_back(entry.path());
    }
    return out;
  }

  static std::string read(std::string_view service, std::string_view account, OSStatus* status = nullptr) {
    // The sentinel shows whether copyMatching wrote to its output, because a failed call must
    // leave the string as it was.
    std::string data = "<untouched>";
    const OSStatus s = Keychain::copyMatching(service, account, &data);
    if (status != nullptr) *status = s;
    return data;
  }
};

TEST_F(KeychainTest, AddCopyUpdateDeleteFollowSecItemStatuses) {
  EXPECT_EQ(read("svc", "acct"), "<untouched>");
  OSStatus status;
  read("svc", "acct", &status);
  EXPECT_EQ(status, errSecItemNotFound);
  EXPECT_EQ(Keychain::update("svc", "acct", "x"), errSecItemNotFound);

  ASSERT_EQ(Keychain::add("svc", "acct", "first", Accessibility::kAfterFirstUnlockThisDeviceOnly),
            errSecSuccess);
  EXPECT_EQ(Keychain::add("svc", "acct", "second"), errSecDuplicateItem);
  std::string data;
  // Preset to a different value so the check below proves copyMatching wrote the item's
  // accessibility.
  Accessibility accessible = Accessibility::kWhenUnlocked;
  ASSERT_EQ(Keychain::copyMatching("svc", "acct", &data, &accessible), errSecSuccess);
  EXPECT_EQ(data, "first");  // a refused add leaves the item alone
  EXPECT_EQ(accessible, Accessibility::kAfterFirstUnlockThisDeviceOnly);

  ASSERT_EQ(Keychain::update("svc", "acct", "third"), errSecSuccess);
  ASSERT_EQ(Keychain::copyMatching("svc", "acct", &data, &accessible), errSecSuccess);
  EXPECT_EQ(data, "third");
  EXPECT_EQ(accessible, Accessibility::kAfterFirstUnlockThisDeviceOnly);  // kept when not given
  ASSERT_EQ(Keychain::update("svc", "acct", "fourth", Accessibility::kAfterFirstUnlock), errSecSuccess);
  // A null data pointer is accepted when only the accessibility is wanted.
  ASSERT_EQ(Keychain::copyMatching("svc", "acct", nullptr, &accessible), errSecSuccess);
  EXPECT_EQ(accessible, Accessibility::kAfterFirstUnlock);

  EXPECT_EQ(Keychain::deleteItem("svc", "acct"), errSecSuccess);
  EXPECT_EQ(Keychain::deleteItem("svc", "acct"), errSecItemNotFound);
  read("svc", "acct", &status);
  EXPECT_EQ(status, errSecItemNotFound);
  EXPECT_EQ(Keychain::add("svc", "acct", "again"), errSecSuccess);
}

TEST_F(KeychainTest, KeysAreExactAndDataIsBinarySafe) {
  // The explicit length keeps the bytes after the leading NUL; 9 stops just before the final
  // newline.
  const std::string binary("\0\x01\xff text \n", 9);
  ASSERT_EQ(Keychain::add("ab", "c", binary), errSecSuccess);
  // "ab"+"c" and "a"+"bc" must name different items, so a key is not the plain joined text.
  ASSERT_EQ(Keychain::add("a", "bc", "other"), errSecSuccess);
  ASSERT_EQ(Keychain::add("ab", "", "empty account"), errSecSuccess);
  ASSERT_EQ(Keychain::add("AB", "c", "case differs"), errSecSuccess);
  EXPECT_EQ(read("ab", "c"), binary);
  EXPECT_EQ(read("a", "bc"), "other");
  EXPECT_EQ(read("ab", ""), "empty account");
  EXPECT_EQ(read("AB", "c"), "case differs");
  ASSERT_EQ(Keychain::add("s", "empty data", ""), errSecSuccess);
  EXPECT_EQ(read("s", "empty data"), "");
}

TEST_F(KeychainTest, EmptyServiceIsAMalformedRequest) {
  EXPECT_EQ(Keychain::add("", "acct", "x"), errSecParam);
  EXPECT_EQ(Keychain::copyMatching("", "acct", nullptr), errSecParam);
  EXPECT_EQ(Keychain::update("", "acct", "x"), errSecParam);
  EXPECT_EQ(Keychain::deleteItem("", "acct"), errSecParam);
}

TEST_F(KeychainTest, EachItemIsOnePrivateFileNamedByHashWhateverTheKeyText) {
  // Key text with parent-directory steps, slashes and a newline must still end up as one hashed
  // file inside the keychain directory.
  ASSERT_EQ(Keychain::add("../../escape", "/etc/passwd\n", "secret"), errSecSuccess);
  ASSERT_EQ(Keychain::add("svc", "acct", "value"), errSecSuccess);
  ASSERT_EQ(Keychain::update("svc", "acct", "value2"), errSecSuccess);

  const auto files = filesUnder(env_.dataRoot());
  // Counting over the whole data root also catches files written outside the keychain directory.
  ASSERT_EQ(files.size(), 2u);  // no stray temporaries, nothing outside the keychain directory
  for (const auto& f : files) {
    EXPECT_EQ(f.parent_path(), keychainDir());
    const std::string name = f.filename().string();
    // 69 = 64 lowercase hex digits + ".item"; the first non-hex character sitting at index 64
    // shows the prefix is all hex.
    EXPECT_TRUE(name.size() == 69 && name.ends_with(".item") &&
                name.find_first_not_of("0123456789abcdef") == 64)
        << f;
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }
  struct stat dirStat {};
  ASSERT_EQ(::stat(keychainDir().c_str(), &dirStat), 0);
  EXPECT_EQ(dirStat.st_mode & 0777, 0700u);
  EXPECT_EQ(read("../../escape", "/etc/passwd\n"), "secret");
}

TEST_F(KeychainTest, DamagedItemReadsAsDecodeErrorAndUpdateRepairsIt) {
  ASSERT_EQ(Keychain::add("svc", "acct", "value", Accessibility::kAfterFirstUnlock), errSecSuccess);
  ASSERT_EQ(Keychain::add("svc", "other", "other value"), errSecSuccess);
  const auto files = filesUnder(keychainDir());
  ASSERT_EQ(files.size(), 2u);

  struct Damage {
    const char* name;
    std::function<void(const fs::path& target, const fs::path& sibling)> apply;
  };
  const Damage damages[] = {
      {"garbage", [](const fs::path& t, const fs::path&) { std::ofstream(t, std::ios::trunc) << "garbage"; }},
      {"truncated", [](const fs::path& t, const fs::path&) { fs::resize_file(t, fs::file_size(t) - 1); }},
      {"another item's file under this name",
       [](const fs::path& t, const fs::path& s) {
         fs::copy_file(s, t, fs::copy_options::overwrite_existing);
       }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    // Find which file is ours by content each round: the sibling always holds "other value".
    fs::path target, sibling;
    for (const auto& f : filesUnder(keychainDir())) {
      std::ifstream in(f, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      (bytes.find("other value") != std::string::npos ? sibling : target) = f;
    }
    ASSERT_FALSE(target.empty());
    ASSERT_FALSE(sibling.empty());
    damage.apply(target, sibling);

    OSStatus status;
    // A damaged file gives errSecDecode and leaves the output untouched, while add still sees the
    // item as existing.
    EXPECT_EQ(read("svc", "acct", &status), "<untouched>");
    EXPECT_EQ(status, errSecDecode);
    EXPECT_EQ(Keychain::add("svc", "acct", "new"), errSecDuplicateItem);
    ASSERT_EQ(Keychain::update("svc", "acct", "repaired"), errSecSuccess);
    // Preset to the item's earlier setting: after update repairs a damaged item, the accessibility
    // becomes kWhenUnlocked and the old one is not kept.
    Accessibility accessible = Accessibility::kAfterFirstUnlock;
    std::string data;
    ASSERT_EQ(Keychain::copyMatching("svc", "acct", &data, &accessible), errSecSuccess);
    EXPECT_EQ(data, "repaired");
    EXPECT_EQ(accessible, Accessibility::kWhenUnlocked);
    // The sibling's file was never changed, even when its bytes were copied over the target's
    // file.
    EXPECT_EQ(read("svc", "other"), "other value");
  }
}

TEST_F(KeychainTest, UnwritableStoreGivesIOError) {
  fs::create_directories(env_.dataRoot());
  // A regular file where the directory should be: a read reports not found, while an add gives
  // errSecIO.
  std::ofstream(keychainDir()) << "not a directory";
  OSStatus status;
  read("svc", "acct", &status);
  EXPECT_EQ(status, errSecItemNotFound);
  EXPECT_EQ(Keychain::add("svc", "acct", "x"), errSecIO);
}

TEST_F(KeychainTest, InjectedFaultsFailMatchingCallsWithoutTouchingTheStore) {
  ASSERT_EQ(Keychain::add("svc", "acct", "value"), errSecSuccess);

  // With no count given, a fault covers one matching call, and calls of other operations pass
  // through untouched.
  Keychain::failNextForTesting(errSecInteractionNotAllowed, Keychain::Operation::kCopyMatching);
  EXPECT_EQ(Keychain::update("svc", "acct", "updated"), errSecSuccess);  // another operation: not hit
  OSStatus status;
  EXPECT_EQ(read("svc", "acct", &status), "<untouched>");
  EXPECT_EQ(status, errSecInteractionNotAllowed);
  EXPECT_EQ(read("svc", "acct"), "updated");  // consumed after one call

  // kAny with a count of 2 is used up by the delete and the add, whatever their operations.
  Keychain::failNextForTesting(errSecIO, Keychain::Operation::kAny, 2);
  EXPECT_EQ(Keychain::deleteItem("svc", "acct"), errSecIO);
  EXPECT_EQ(Keychain::add("svc", "new", "x"), errSecIO);
  EXPECT_EQ(read("svc", "acct"), "updated");  // the faulted delete removed nothing
  read("svc", "new", &status);
  EXPECT_EQ(status, errSecItemNotFound);  // nor did the faulted add create anything

  // kAlways keeps failing matching calls until clearFaultsForTesting.
  Keychain::failNextForTesting(errSecDuplicateItem, Keychain::Operation::kAdd, Keychain::kAlways);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Keychain::add("svc", "new", "x"), errSecDuplicateItem);
  Keychain::clearFaultsForTesting();
  EXPECT_EQ(Keychain::add("svc", "new", "x"), errSecSuccess);

  // The test environment clears what a test left behind.
  Keychain::failNextForTesting(errSecIO, Keychain::Operation::kAny, Keychain::kAlways);
  foundation::runProcessResets();
  EXPECT_EQ(read("svc", "new"), "x");
}

TEST_F(KeychainTest, ConcurrentAddsCreateExactlyOneItem) {
  std::atomic<int> successes{0}, duplicates{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // i is copied so each thread writes its own value; the counters are atomic because all eight
    // threads update them.
    threads.emplace_back([i, &successes, &duplicates] {
      const OSStatus s = Keychain::add("svc", "acct", "writer " + std::to_string(i));
      if (s == errSecSuccess) ++successes;
      if (s == errSecDuplicateItem) ++duplicates;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(successes.load(), 1);
  EXPECT_EQ(duplicates.load(), 7);
  EXPECT_EQ(filesUnder(keychainDir()).size(), 1u);
}

}  // namespace
}  // namespace kavrel::platform::security
