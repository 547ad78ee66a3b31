/*
 * Tests UserDefaults, a per-suite key-value store kept as a JSON file under Paths::preferences(),
 * through its typed setters and getters, batch edits, file handling and threads. Most tests write
 * through one instance and then call reopen, which clears the cached instances so that suite
 * parses the file again. That round trip is what shows a value reached the disk and was not only
 * held in memory. The directory-listing test expects to find only its own file, so each test
 * relies on env_ giving it its own preferences directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::foundation {
namespace {
using nlohmann::json;
namespace fs = std::filesystem;

class UserDefaultsTest : public testing::Test {
 protected:
  // Drops the cached instance so the next `suite` call reads the file again.
  static std::shared_ptr<UserDefaults> reopen(const std::string& name) {
    UserDefaults::resetAll();
    return UserDefaults::suite(name);
  }
  // Reads the whole file as raw bytes so a test can parse what the store actually wrote; a file
  // that cannot be opened yields an empty string.
  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Created per test, so the preferences files of one test are never seen by another.
  test::TestEnvironment env_;
};

TEST_F(UserDefaultsTest, EveryTypeSurvivesAReopenedFile) {
  auto defaults = UserDefaults::suite("kavrel_sdk_prefs");
  ASSERT_NE(defaults, nullptr);
  const UserDefaults::Data bytes = {0x00, 0xFF, 0x10, 0x80};
  // The "$data" key has the same form data values take in the file (see the partial-file test).
  // This checks that a plain object with that key comes back as an object, not as bytes, and that
  // a JSON binary value survives too.
  const json nested = {{"list", {1, "two", 3.5, false, nullptr}},
                       {"$data", "not data, just a key"},
                       {"blob", json::binary({1, 2, 3})}};
  EXPECT_TRUE(defaults->setString("string", "广告 text"));
  // The most negative int64 is the edge a sign or range mistake in the file encoding would break
  // first.
  EXPECT_TRUE(defaults->setInteger("min", std::numeric_limits<int64_t>::min()));
  EXPECT_TRUE(defaults->setDouble("double", 0.1));
  // JSON text may write 3.0 as 3. The typeForKey check after reopening requires that it still
  // reads back as a double.
  EXPECT_TRUE(defaults->setDouble("integral double", 3.0));
  // Plain JSON numbers cannot hold NaN or infinities, so these only survive if the store encodes
  // them some other way.
  EXPECT_TRUE(defaults->setDouble("nan", std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(defaults->setDouble("-inf", -std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(defaults->setBool("bool", true));
  EXPECT_TRUE(defaults->setData("data", bytes));
  EXPECT_TRUE(defaults->setObject("nested", nested));
  EXPECT_TRUE(defaults->setObject("huge", json(std::numeric_limits<uint64_t>::max())));
  EXPECT_TRUE(defaults->setString("", "empty key"));

  auto reopened = reopen("kavrel_sdk_prefs");
  // A different pointer proves resetAll dropped the cache, so the values below come from the file.
  ASSERT_NE(reopened, defaults);
  EXPECT_EQ(reopened->stringForKey("string"), "广告 text");
  EXPECT_EQ(reopened->integerForKey("min"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(reopened->doubleForKey("double"), 0.1);
  EXPECT_EQ(reopened->typeForKey("integral double"), UserDefaults::Type::kDouble);
  EXPECT_TRUE(std::isnan(*reopened->doubleForKey("nan")));
  EXPECT_EQ(reopened->doubleForKey("-inf"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(reopened->boolForKey("bool"), true);
  EXPECT_EQ(reopened->dataForKey("data"), bytes);
  EXPECT_EQ(reopened->objectForKey("nested"), nested);
  // The uint64 maximum does not fit in int64, so integerForKey returns the int64 maximum rather
  // than a wrapped or negative value.
  EXPECT_EQ(reopened->integerForKey("huge"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(reopened->stringForKey(""), "empty key");
  // Eleven keys were set above, counting the empty key, and none of them was lost or merged.
  EXPECT_EQ(reopened->dictionaryRepresentation().size(), 11u);
}

TEST_F(UserDefaultsTest, GettersNeverCoerceTheStoredType) {
  auto defaults = UserDefaults::suite("types");
  defaults->setString("n", "5");
  defaults->setInteger("i", 5);
  defaults->setBool("b", true);
  EXPECT_EQ(defaults->typeForKey("n"), UserDefaults::Type::kString);
  // Getters check the stored type and return nullopt on a mismatch: the string "5" is not parsed,
  // and an integer is not widened to a double.
  EXPECT_EQ(defaults->integerForKey("n"), std::nullopt);
  EXPECT_EQ(defaults->stringForKey("i"), std::nullopt);
  EXPECT_EQ(defaults->doubleForKey("i"), std::nullopt);
  // A bool is not read as 0 or 1.
  EXPECT_EQ(defaults->integerForKey("b"), std::nullopt);
  EXPECT_EQ(defaults->typeForKey("missing"), std::nullopt);
  // objectForKey is the untyped view and returns any stored value as JSON.
  EXPECT_EQ(defaults->objectForKey("i"), json(5));
}

TEST_F(UserDefaultsTest, KeysAreDataAndTheFileIsPrivate) {
  auto defaults = UserDefaults::suite("prefs");
  EXPECT_TRUE(defaults->setString("../x", "a"));
  EXPECT_TRUE(defaults->setString("/etc/passwd", "b"));
  const fs::path dir = Paths::preferences();
  std::vector<std::string> names;
  // The listing shows the path-like keys created no files or directories, and that the atomic
  // write left no temporary file behind.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"prefs.json"});  // no temporaries left, nothing else made
  EXPECT_FALSE(fs::exists(dir.parent_path() / "x"));
  EXPECT_EQ(defaults->filePath(), dir / "prefs.json");
  struct stat st {};
  ASSERT_EQ(stat(defaults->filePath().c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(reopen("prefs")->stringForKey("../x"), "a");
}

TEST_F(UserDefaultsTest, SuiteNamesCannotLeaveTheDirectory) {
  // Refused names include the empty string, dot-leading names, either slash, non-ASCII text and a
  // 129-character name.
  const std::string bad[] = {"", "..", ".hidden", "../evil", "a/b", "a\\b", "名字", std::string(129, 'a')};
  for (const auto& name : bad) {
    EXPECT_EQ(UserDefaults::suite(name), nullptr) << name;
  }
  // A valid name yields the same cached instance on every call.
  EXPECT_EQ(UserDefaults::suite("com.kavrel.sdk-1_a"), UserDefaults::suite("com.kavrel.sdk-1_a"));
}

TEST_F(UserDefaultsTest, ACorruptFileReadsEmptyAndIsOverwrittenByTheNextWrite) {
  const fs::path path = Paths::preferences() / "broken.json";
  ASSERT_TRUE(Paths::ensureDirectory(path.parent_path()));
  // The cases are truncated JSON, binary bytes, a top-level array, a format given as a string, and
  // an empty file.
  for (const std::string& garbage :
       {std::string("{\"format\":1,\"values\":{\"a\""), std::string("\x00\xFF", 2), std::string("[1,2]"),
        std::string(R"({"format":"1","values":{}})"), std::string()}) {
    // The file is replaced before each reopen, so each garbage case is read fresh rather than from
    // the previous iteration's cache.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << garbage;
    auto defaults = reopen("broken");
    EXPECT_EQ(defaults->dictionaryRepresentation(), json::object());
    EXPECT_TRUE(defaults->setInteger("fresh", 1));
    // The file now holds only the new key, so the write replaced the garbage instead of merging
    // with it.
    EXPECT_EQ(json::parse(readFile(path))["values"], json({{"fresh", 1}}));
  }
}

TEST_F(UserDefaultsTest, AMalformedEntryIsDroppedAndTheRestKept) {
  const fs::path path = Paths::preferences() / "partial.json";
  ASSERT_TRUE(Paths::ensureDirectory(path.parent_path()));
  // "bad" has a data marker whose payload cannot be decoded, and "odd" is an object with no
  // recognised form. Both are dropped while "good" is kept.
  std::ofstream(path) << R"({"format":1,"values":{"good":"yes","bad":{"$data":"%%%"},"odd":{"x":1}}})";
  auto defaults = UserDefaults::suite("partial");
  EXPECT_EQ(defaults->dictionaryRepresentation(), json({{"good", "yes"}}));
}

TEST_F(UserDefaultsTest, ApplyIsAllOrNothing) {
  auto defaults = UserDefaults::suite("batch");
  defaults->setString("old", "x");
  EXPECT_TRUE(defaults->apply([](UserDefaults::Editor& e) {
    // The steps run in order: clear removes "old", "a" is set then removed, and setting "c" to
    // nullptr leaves no "c", so only "b" remains.
    e.clear().setObject("a", 1).setObject("b", "two").remove("a").setObject("c", nullptr);
  }));
  EXPECT_EQ(reopen("batch")->dictionaryRepresentation(), json({{"b", "two"}}));

  defaults = UserDefaults::suite("batch");
  EXPECT_FALSE(defaults->apply(
      [](UserDefaults::Editor& e) { e.setObject("c", 3).setObject("bad", std::string("\xFF")); }));
  // Invalid UTF-8 nested inside an object value is also rejected by a single setter.
  EXPECT_FALSE(defaults->setObject("bad", {{"key", std::string("\xC0\xAF")}}));
  EXPECT_FALSE(defaults->contains("c"));
  EXPECT_TRUE(defaults->remove("b"));
  EXPECT_FALSE(reopen("batch")->contains("b"));
}

TEST_F(UserDefaultsTest, AFailedWriteKeepsTheValueAndSynchronizeRetries) {
  // A file where the directory should be makes every write fail.
  const fs::path prefs = Paths::preferences();
  // With a plain file where the preferences directory should be, the directory cannot be created.
  fs::create_directories(prefs.parent_path());
  std::ofstream(prefs) << "in the way";
  auto defaults = UserDefaults::suite("retry");
  EXPECT_FALSE(defaults->setString("k", "v"));
  // The failed write keeps the value in memory, so reads still see it.
  EXPECT_EQ(defaults->stringForKey("k"), "v");
  EXPECT_FALSE(defaults->synchronize());
  fs::remove(prefs);
  // Once the obstacle is gone, synchronize writes the pending value without the caller setting it
  // again.
  EXPECT_TRUE(defaults->synchronize());
  EXPECT_EQ(reopen("retry")->stringForKey("k"), "v");
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
  auto defaults = UserDefaults::suite("threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The shared_ptr is captured by value, so each thread keeps the instance alive. Four threads
    // each write 25 distinct keys, 100 in all.
    threads.emplace_back([defaults, t] {
      for (int i = 0; i < 25; ++i) defaults->setInteger(std::to_string(t) + "-" + std::to_string(i), i);
    });
  }
  for (auto& thread : threads) thread.join();
  // All 100 keys on disk show that no file write overwrote another thread's keys.
  EXPECT_EQ(reopen("threads")->dictionaryRepresentation().size(), 100u);
}

}  // namespace
}  // namespace kavrel::platform::foundation
