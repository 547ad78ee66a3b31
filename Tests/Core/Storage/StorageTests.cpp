/*
 * Exercises KavrelStorage, a typed key-value store kept in a UserDefaults suite that is saved as a
 * JSON file under the environment's data root. The tests cover the closed state before any
 * initialize call, which suite name wins, reads with their type coercions, editor queues and their
 * replay, and whole-commit failure on text that is not UTF-8. The fixture's reopen imitates a new
 * launch, so a value that survives it must have reached the file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/UserDefaults.h"
#include "Sources/Core/Storage/KavrelStorage.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
namespace foundation = kavrel::platform::foundation;

class StorageTest : public ::testing::Test {
 protected:
  // What a new launch sees: the suite is read back from its file.
  void reopen() {
    // The storage is dropped first, then every in-memory UserDefaults suite. Only after both does
    // the new initialize read the suite, so it can only see what is in the file.
    KavrelStorage::reset();
    foundation::UserDefaults::resetAll();
    KavrelStorage::initializeDefaultStorage();
  }
  std::filesystem::path suiteFile() const {
    // The file the default suite "kavrel_sdk_prefs" is saved to. Tests check it exists, check its
    // mode, or check it is absent.
    return env_.dataRoot() / "Library" / "Preferences" / "kavrel_sdk_prefs.json";
  }

  kavrel::test::TestEnvironment env_;
};

// Before any initialize call, every read gives the caller's default and every write reports false.
// No suite file is created.
TEST_F(StorageTest, ClosedStorageAnswersDefaultsAndRefusesWrites) {
  EXPECT_FALSE(KavrelStorage::isInitialized());
  EXPECT_EQ(KavrelStorage::stringForKey("k", "d"), "d");
  EXPECT_EQ(KavrelStorage::numberForKey("k"), std::nullopt);
  EXPECT_EQ(KavrelStorage::integerForKey("k", 7), 7);
  EXPECT_EQ(KavrelStorage::longLongForKey("k", -7), -7);
  EXPECT_EQ(KavrelStorage::floatForKey("k", 1.5f), 1.5f);
  EXPECT_TRUE(KavrelStorage::boolForKey("k", true));
  EXPECT_EQ(KavrelStorage::stringSetForKey("k", {"x"}), std::set<std::string>{"x"});
  EXPECT_FALSE(KavrelStorage::containsKey("k"));
  auto editor = KavrelStorage::edit();
  // edit still hands out an editor, but one marked as doing nothing, whose commit fails.
  EXPECT_TRUE(editor->isNoOp());
  EXPECT_FALSE(editor->putString("v", "k")->commit());
  EXPECT_FALSE(KavrelStorage::putStringSync("v", "k"));
  EXPECT_FALSE(KavrelStorage::putIntegerSync(1, "k"));
  EXPECT_FALSE(KavrelStorage::putLongLongSync(1, "k"));
  EXPECT_FALSE(KavrelStorage::putFloatSync(1, "k"));
  EXPECT_FALSE(KavrelStorage::putBoolSync(true, "k"));
  EXPECT_FALSE(std::filesystem::exists(suiteFile()));
}

// The first suite name that opens the storage stays until reset. An empty name falls back to the
// default suite name.
TEST_F(StorageTest, FirstSuiteNameWins) {
  KavrelStorage::initializeDefaultStorage();
  KavrelStorage::initializeWithSuiteName("other_suite");
  EXPECT_EQ(KavrelStorage::suiteName(), "kavrel_sdk_prefs");

  KavrelStorage::reset();
  KavrelStorage::initializeWithSuiteName("");
  EXPECT_EQ(KavrelStorage::suiteName(), "kavrel_sdk_prefs");

  // A name no suite can have leaves the storage closed, so the default can still open it.
  KavrelStorage::reset();
  // A name with a path climb is refused, and the storage stays closed.
  KavrelStorage::initializeWithSuiteName("../escape");
  EXPECT_FALSE(KavrelStorage::isInitialized());
  KavrelStorage::initializeDefaultStorage();
  EXPECT_TRUE(KavrelStorage::isInitialized());
}

TEST_F(StorageTest, EveryTypeRoundTripsThroughTheFileWithItsStrictness) {
  KavrelStorage::initializeDefaultStorage();
  // The put methods take the value first and the key second, and each returns the editor, so one
  // commit writes every key.
  ASSERT_TRUE(KavrelStorage::edit()
                  ->putString("text", "s")
                  ->putInteger(42, "i")
                  ->putLongLong(INT64_MAX, "ll")
                  ->putFloat(2.5f, "f")
                  ->putBool(true, "b")
                  ->putStringSet(std::set<std::string>{"b", "a", "日本"}, "set")
                  ->putString("中文", "zh")
                  ->commit());
  struct stat st {};
  ASSERT_EQ(::stat(suiteFile().c_str(), &st), 0);
  // The suite file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  reopen();
  EXPECT_EQ(KavrelStorage::stringForKey("s", ""), "text");
  EXPECT_EQ(KavrelStorage::stringForKey("zh", ""), "中文");
  EXPECT_EQ(KavrelStorage::integerForKey("i", 0), 42);
  EXPECT_EQ(KavrelStorage::longLongForKey("ll", 0), INT64_MAX);
  EXPECT_EQ(KavrelStorage::floatForKey("f", 0), 2.5f);
  EXPECT_TRUE(KavrelStorage::boolForKey("b", false));
  EXPECT_EQ(KavrelStorage::stringSetForKey("set", {}), (std::set<std::string>{"a", "b", "日本"}));
  EXPECT_EQ(*KavrelStorage::numberForKey("i"), nlohmann::json(42));

  // Numbers read as any number type; strings never as numbers, numbers never as strings.
  EXPECT_EQ(KavrelStorage::integerForKey("f", 0), 2);
  EXPECT_EQ(KavrelStorage::integerForKey("b", 0), 1);
  EXPECT_TRUE(KavrelStorage::boolForKey("i", false));
  EXPECT_EQ(KavrelStorage::integerForKey("s", -1), -1);
  EXPECT_EQ(KavrelStorage::numberForKey("s"), std::nullopt);
  EXPECT_EQ(KavrelStorage::stringForKey("i", "dflt"), "dflt");
  EXPECT_EQ(KavrelStorage::stringSetForKey("s", {"d"}), std::set<std::string>{"d"});
  EXPECT_EQ(KavrelStorage::stringSetForKey("missing", {"d"}), std::set<std::string>{"d"});

  // The set is stored as an array in ascending order.
  auto raw = foundation::UserDefaults::suite("kavrel_sdk_prefs")->objectForKey("set");
  EXPECT_EQ(*raw, nlohmann::json::parse(R"(["a", "b", "日本"])"));
}

TEST_F(StorageTest, StoredArrayKeepsOnlyItsStringMembers) {
  KavrelStorage::initializeDefaultStorage();
  foundation::UserDefaults::suite("kavrel_sdk_prefs")
      ->setObject("mixed", nlohmann::json::parse(R"(["b", 3, "a", null, {}])"));
  // Non-string members of a stored array are dropped rather than failing the read:
  // ["b",3,"a",null,{}] gives {"a","b"}.
  EXPECT_EQ(KavrelStorage::stringSetForKey("mixed", {}), (std::set<std::string>{"a", "b"}));
}

TEST_F(StorageTest, EditorRunsItsQueueInOrderAndAgainOnEveryCommit) {
  KavrelStorage::initializeDefaultStorage();
  KavrelStorage::putStringSync("old", "keep");
  // The queue runs in order: "a" is put, clear wipes it and "keep", "b" is put, then the nullopt
  // value removes "b". After the commit all three keys are gone.
  auto editor =
      KavrelStorage::edit()->putString("1", "a")->clear()->putString("2", "b")->putString(std::nullopt, "b");
  ASSERT_TRUE(editor->commit());
  EXPECT_FALSE(KavrelStorage::containsKey("keep"));
  EXPECT_FALSE(KavrelStorage::containsKey("a"));
  EXPECT_FALSE(KavrelStorage::containsKey("b"));

  // An editor keeps its queue after commit, so each commit replays it. The "gone" written after
  // the editor was built is removed, and the 9 written before the second commit is replaced by 5
  // again.
  auto counter = KavrelStorage::edit()->putInteger(5, "n")->putStringSet(std::nullopt, "gone");
  KavrelStorage::putStringSync("x", "gone");
  ASSERT_TRUE(counter->commit());
  EXPECT_FALSE(KavrelStorage::containsKey("gone"));
  KavrelStorage::putIntegerSync(9, "n");
  ASSERT_TRUE(counter->commit());  // the queue was kept
  EXPECT_EQ(KavrelStorage::integerForKey("n", 0), 5);

  KavrelStorage::putBoolSync(false, "flag");
  KavrelStorage::removeKey("flag");
  EXPECT_FALSE(KavrelStorage::containsKey("flag"));
  KavrelStorage::putFloatSync(1, "f");
  KavrelStorage::clear();
  EXPECT_FALSE(KavrelStorage::containsKey("f"));
  // After a clear and a reopen, "n" is missing from the file as well, so clear reached the disk.
  reopen();
  EXPECT_FALSE(KavrelStorage::containsKey("n"));
}

TEST_F(StorageTest, TextThatIsNotUtf8FailsTheWholeCommitAndChangesNothing) {
  KavrelStorage::initializeDefaultStorage();
  KavrelStorage::putStringSync("before", "k");
  // One bad value fails the whole commit, so the valid put of "after" in the same queue is not
  // applied either.
  EXPECT_FALSE(
      KavrelStorage::edit()->putString("after", "k")->putString(std::string("\xff\xfe"), "bad")->commit());
  // A key that is not UTF-8 is refused in the same way.
  EXPECT_FALSE(KavrelStorage::putStringSync("v", std::string("\xc3")));
  EXPECT_EQ(KavrelStorage::stringForKey("k", ""), "before");
  EXPECT_FALSE(KavrelStorage::containsKey("bad"));
}

}  // namespace
