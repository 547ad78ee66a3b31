/*
 * Tests how KavrelAdFrequencyManager persists its counts: each slot's calendar windows are kept as
 * a JSON object under a freq_v2_ key, and app-wide and per-type day counts under freq_v2_global.
 * restart() stands for a new process, and the fresh manager reads the entries back, rolling any
 * window whose start has changed. Rate-window timestamps and load ids are not stored, so after a
 * restart the rate window starts empty. Other cases cover lenient number reading, malformed
 * entries, a global state restored once when storage opens late, and the debug log lines
 * persistence emits. Times come from localMs around a Wednesday morning in summer time.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "Core/Frequency/FrequencyTestSupport.h"
#include "Platform/Foundation/Json.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyCheckResult.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyManager.h"
#include "Sources/Core/Frequency/KavrelFreqControlConfig.h"
#include "Sources/Core/Storage/KavrelStorage.h"
#include "Support/Platform/TestEnvironment.h"

using nlohmann::json;

namespace {

using kavrel::test::localMs;

constexpr int64_t kMaxCount = std::numeric_limits<int64_t>::max();

// Yields a null json when the stored text doesn't parse, so checks on an absent entry fail on
// comparison rather than throwing.
json storedObject(const std::string& key) {
  auto parsed = kavrel::platform::foundation::parseJson(KavrelStorage::stringForKey(key, ""));
  return parsed ? *parsed : json();
}

// nlohmann::json keeps object members sorted by key, so the returned order is alphabetical.
std::vector<std::string> keysOf(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

class FrequencyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { KavrelStorage::initializeDefaultStorage(); }

  // What a process restart leaves: the same storage file, read by a fresh storage and a fresh manager.
  std::shared_ptr<KavrelAdFrequencyManager> restart() {
    KavrelStorage::reset();
    KavrelStorage::initializeDefaultStorage();
    return KavrelAdFrequencyManager::create();
  }

  kavrel::test::TestEnvironment env_;
  std::shared_ptr<KavrelAdFrequencyManager> manager_ = KavrelAdFrequencyManager::create();
  // Wednesday 2024-06-12 10:00 summer time.
  const int64_t t_ = localMs(2024, 6, 12, 10, 0, 0, 0, 2);
};

TEST_F(FrequencyStoreTest, RecordWritesTheSlotAndGlobalEntries) {
  manager_->recordLoadForSlotId("home_banner", "banner", "L1", t_);

  const json slot = storedObject("freq_v2_home_banner");
  // Exactly five windows, each a count and a start, are written. Rate timestamps and load-id
  // mappings are absent, which is why restarts lose them.
  EXPECT_EQ(keysOf(slot), (std::vector<std::string>{"dayCount", "dayStartMs", "hourCount", "hourStartMs",
                                                    "minuteCount", "minuteStartMs", "monthCount",
                                                    "monthStartMs", "weekCount", "weekStartMs"}));
  EXPECT_EQ(slot["minuteCount"], 1);
  // T is exactly 10:00:00, so the minute window starts at T itself.
  EXPECT_EQ(slot["minuteStartMs"], t_);
  // Day windows start at local midnight, 22:00 UTC the day before at +2.
  EXPECT_EQ(slot["dayStartMs"], localMs(2024, 6, 12, 2));
  // Wednesday 12 June falls in the week starting Sunday 9 June, so weeks start on Sunday.
  EXPECT_EQ(slot["weekStartMs"], localMs(2024, 6, 9, 2));
  EXPECT_EQ(slot["monthCount"], 1);
  EXPECT_EQ(slot["monthStartMs"], localMs(2024, 6, 1, 2));

  // The global entry holds the app day and month windows plus one day window per ad type, keyed by
  // type.
  EXPECT_EQ(
      storedObject("freq_v2_global"),
      json::parse(R"({"appDayCount": 1, "appDayStartMs": )" + std::to_string(localMs(2024, 6, 12, 2)) +
                  R"(, "appMonthCount": 1, "appMonthStartMs": )" + std::to_string(localMs(2024, 6, 1, 2)) +
                  R"(, "typeDayStates": {"banner": {"dayCount": 1, "dayStartMs": )" +
                  std::to_string(localMs(2024, 6, 12, 2)) + "}}}"));
}

TEST_F(FrequencyStoreTest, StoredNumbersAreReadLeniently) {
  // Integers are kept and numeric strings parsed. true reads as 1; null, arrays and other text
  // read as 0. A huge double saturates to INT64_MAX, negatives are kept, and fractions are
  // truncated (2.9 to 2).
  const std::vector<std::tuple<const char*, json, int64_t>> cases = {{"integer", 3, 3},
                                                                     {"numeric string", "7", 7},
                                                                     {"true", true, 1},
                                                                     {"null", nullptr, 0},
                                                                     {"array", {1}, 0},
                                                                     {"text", "abc", 0},
                                                                     {"huge double", 1e300, kMaxCount},
                                                                     {"negative", -4, -4},
                                                                     {"fraction", 2.9, 2}};
  for (const auto& [name, value, expected] : cases) {
    SCOPED_TRACE(name);
    const json stored = {{"dayCount", value}, {"dayStartMs", value}};
    auto slot = KavrelAdFrequencySlotState::fromStoredJson(stored);
    EXPECT_EQ(slot.dayCount, expected);
    EXPECT_EQ(slot.dayStartMs, expected);
    EXPECT_EQ(slot.monthCount, 0);  // absent member

    // The same reading applies to app counts and to the day state nested under each ad type.
    auto global = KavrelAdFrequencyGlobalState::fromStoredJson(
        {{"appDayCount", value}, {"typeDayStates", {{"banner", stored}}}});
    EXPECT_EQ(global.appDayCount, expected);
    EXPECT_EQ(global.typeDayStates["banner"].dayStartMs, expected);
  }
}

// When typeDayStates is an array or a string, no type is restored. In an object, banner's bare
// number is skipped and only splash, an object, makes a state.
TEST_F(FrequencyStoreTest, GlobalEntryWithoutATypeObjectRestoresOnlyTheAppNumbers) {
  const int64_t day = localMs(2024, 6, 12, 2);
  const int64_t month = localMs(2024, 6, 1, 2);
  for (const json& types : {json::array({json{{"dayCount", 1}}}), json("banner"),
                            json{{"banner", 4}, {"splash", {{"dayCount", 2}, {"dayStartMs", day}}}}}) {
    SCOPED_TRACE(types.dump());
    // Releasing memory lets the next restore read storage again; otherwise the manager keeps what
    // it restored the first time.
    manager_->releaseMemory();
    KavrelStorage::putStringSync(json{{"appDayCount", 3},
                                      {"appDayStartMs", day},
                                      {"appMonthCount", 9},
                                      {"appMonthStartMs", month},
                                      {"typeDayStates", types}}
                                     .dump(),
                                 "freq_v2_global");
    // Restoring at T, inside the stored day and month, leaves the counts unrolled.
    manager_->restoreGlobalStateAtTimestampMs(t_);
    auto global = manager_->globalStateForTesting();
    EXPECT_EQ(global.appDayCount, 3);
    EXPECT_EQ(global.appMonthCount, 9);
    // Only member values that are objects make a type state.
    const size_t expectedTypes = types.is_object() ? 1 : 0;
    EXPECT_EQ(global.typeDayStates.size(), expectedTypes);
  }
}

TEST_F(FrequencyStoreTest, ReadingBackRollsTheWindowsThatChanged) {
  struct Case {
    const char* name;
    int64_t storedAt;
    int64_t readAt;
    int64_t day, week, month;  // counts read back
  };
  // A window resets whenever its start changes, backward as well: on 11 June the day restarts,
  // while 9 June's week and June's month still hold 2.
  const std::vector<Case> cases = {
      // Thursday 31 October to Friday 1 November: same Sunday-started week.
      {"month end within one week", localMs(2024, 10, 31, 15, 0, 0, 0, 1),
       localMs(2024, 11, 1, 10, 0, 0, 0, 1), 0, 2, 0},
      // Saturday 31 August to Sunday 1 September: a new week too.
      {"month end across a week", localMs(2024, 8, 31, 15, 0, 0, 0, 2), localMs(2024, 9, 1, 10, 0, 0, 0, 2),
       0, 0, 0},
      {"later the same day", localMs(2024, 6, 12, 9, 0, 0, 0, 2), localMs(2024, 6, 12, 21, 0, 0, 0, 2), 2, 2,
       2},
      {"clock moved back a day", localMs(2024, 6, 12, 9, 0, 0, 0, 2), localMs(2024, 6, 11, 21, 0, 0, 0, 2), 0,
       2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KavrelStorage::clear();
    manager_ = KavrelAdFrequencyManager::create();
    manager_->recordLoadForSlotId("home", "splash", "A", c.storedAt);
    manager_->recordLoadForSlotId("home", "splash", "B", c.storedAt + 1);

    auto later = restart();
    // The reads are hours away from the stores, so minute and hour always start over. The rate
    // list is empty because it was never stored.
    auto slot = later->loadSlotStateForSlotId("home", c.readAt);
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->minuteCount, 0);
    EXPECT_EQ(slot->hourCount, 0);
    EXPECT_EQ(slot->dayCount, c.day);
    EXPECT_EQ(slot->weekCount, c.week);
    EXPECT_EQ(slot->monthCount, c.month);
    EXPECT_TRUE(slot->rateLimitTimestamps.empty());

    // The global state rolls by the same rules: the app day and the splash type follow the slot's
    // day, and the app month follows its month.
    later->restoreGlobalStateAtTimestampMs(c.readAt);
    EXPECT_EQ(later->globalStateForTesting().appDayCount, c.day);
    EXPECT_EQ(later->globalStateForTesting().appMonthCount, c.month);
    EXPECT_EQ(later->globalStateForTesting().typeDayStates.at("splash").dayCount, c.day);
  }
}

TEST_F(FrequencyStoreTest, RestartContinuesCalendarCountsWithAnEmptyRateWindow) {
  // Caps: day 3, week 5, month 6, plus a rate limit of 3 in 5 s.
  auto config = KavrelFreqControlConfig::create(-1, -1, 3, 5, 6, 5, 3, false);
  for (const char* id : {"L1", "L2", "L3"}) {
    ASSERT_TRUE(manager_->tryRecordLoadForSlotId("home", "banner", id, config, t_)->isAllowed());
  }
  // A fourth load at T hits both the rate limit and the day cap; the rate limit is checked first.
  EXPECT_EQ(manager_->checkLoadAllowedForSlotId("home", "banner", config, t_)->blockedDimension(),
            KavrelAdFrequencyDimensionRateLimit);

  auto later = restart();
  // Same instant in the new process: the rate window starts empty, so the day cap is what blocks.
  auto blocked = later->tryRecordLoadForSlotId("home", "banner", "L4", config, t_);
  EXPECT_EQ(blocked->blockedDimension(), KavrelAdFrequencyDimensionSlotDay);
  EXPECT_EQ(blocked->currentCount(), 3);
  EXPECT_TRUE(later->slotStateForTesting("home")->rateLimitTimestamps.empty());
  EXPECT_EQ(later->globalStateForTesting().appDayCount, 3);

  // Next day: day count restarts, week and month continue (Thursday 13 June).
  const int64_t nextDay = localMs(2024, 6, 13, 10, 0, 0, 0, 2);
  // On Thursday the day count restarts at 0. L5 and L6 bring the week to 5, and the rate window
  // holds only 2 entries.
  ASSERT_TRUE(later->tryRecordLoadForSlotId("home", "banner", "L5", config, nextDay)->isAllowed());
  ASSERT_TRUE(later->tryRecordLoadForSlotId("home", "banner", "L6", config, nextDay + 1)->isAllowed());
  // L7 is refused by the week cap at 5 of 5 while the month, also at 5, is still under its cap of
  // 6.
  auto weekCap = later->tryRecordLoadForSlotId("home", "banner", "L7", config, nextDay + 2);
  EXPECT_EQ(weekCap->blockedDimension(), KavrelAdFrequencyDimensionSlotWeek);
  EXPECT_EQ(weekCap->currentCount(), 5);
  EXPECT_EQ(weekCap->maxCount(), 5);
  auto slot = later->slotStateForTesting("home");
  EXPECT_EQ(slot->dayCount, 2);
  EXPECT_EQ(slot->monthCount, 5);
  EXPECT_EQ(later->globalStateForTesting().appMonthCount, 5);
}

// A slot named global, or ~global, must not collide with the app-wide entry, or a restart would
// read one into the other.
TEST_F(FrequencyStoreTest, SlotNamedGlobalAndTheGlobalStateKeepSeparateEntries) {
  for (int i = 0; i < 3; ++i) manager_->recordLoadForSlotId("global", "banner", "", t_ + i);
  manager_->recordLoadForSlotId("~global", "banner", "", t_ + 10);
  manager_->recordLoadForSlotId("home", "splash", "", t_ + 20);

  const json global = storedObject("freq_v2_global");
  // 5 = three loads on global + one on ~global + one on home.
  EXPECT_EQ(global["appDayCount"], 5);
  EXPECT_TRUE(global.contains("typeDayStates"));

  auto later = restart();
  EXPECT_EQ(later->loadSlotStateForSlotId("global", t_)->dayCount, 3);
  EXPECT_EQ(later->loadSlotStateForSlotId("~global", t_)->dayCount, 1);
  EXPECT_EQ(later->loadSlotStateForSlotId("home", t_)->dayCount, 1);
  later->restoreGlobalStateAtTimestampMs(t_);
  EXPECT_EQ(later->globalStateForTesting().appDayCount, 5);
  // Banner counts the four loads on global and ~global; home's splash load goes to its own type.
  EXPECT_EQ(later->globalStateForTesting().typeDayStates.at("banner").dayCount, 4);
}

TEST_F(FrequencyStoreTest, CorruptEntriesAreIgnored) {
  KavrelStorage::reset();
  // Counted while the storage is closed: memory only, nothing written.
  manager_->recordLoadForSlotId("home", "banner", "", t_);
  manager_->recordLoadForSlotId("home", "banner", "", t_ + 1);
  EXPECT_EQ(manager_->globalStateForTesting().appDayCount, 2);

  KavrelStorage::initializeDefaultStorage();
  // Loads counted while storage was closed were not written once it opened.
  EXPECT_FALSE(KavrelStorage::containsKey("freq_v2_global"));
  // Invalid text stands in the global entry, and valid JSON that isn't an object stands in the
  // other slot's entry.
  KavrelStorage::putStringSync("{not json", "freq_v2_global");
  KavrelStorage::putStringSync("[1, 2]", "freq_v2_other");

  std::vector<std::string> errors;
  KavrelLogger::setDebugMode(true);
  KavrelLogger::setOutputHandler([&](int64_t level, const std::string&, const std::string& message) {
    if (level == KavrelLogger::kLevelError) errors.push_back(message);
  });

  // Recording triggers reading both entries. The global text fails and is ignored in favour of
  // memory, so the count goes 2 to 3; other's array is ignored too, and it starts from 0.
  manager_->recordLoadForSlotId("other", "banner", "", t_ + 2);
  EXPECT_EQ(manager_->globalStateForTesting().appDayCount, 3);  // the in-memory state stood
  EXPECT_EQ(manager_->slotStateForTesting("other")->dayCount, 1);
  // Only the global text fails to parse; the array parses (it just isn't an object) and logs nothing.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("parse frequency state failed: ", 0), 0u) << errors[0];
  // The persist after recording overwrote the corrupt global text with the state in memory.
  EXPECT_EQ(storedObject("freq_v2_global")["appDayCount"], 3);
}

TEST_F(FrequencyStoreTest, StorageOpenedLaterReplacesTheInMemoryGlobalStateOnce) {
  KavrelStorage::reset();
  manager_->recordLoadForSlotId("home", "banner", "", t_);
  manager_->recordLoadForSlotId("home", "banner", "", t_ + 1);

  KavrelStorage::initializeDefaultStorage();
  KavrelStorage::putStringSync(json{{"appDayCount", 5},
                                    {"appDayStartMs", localMs(2024, 6, 12, 2)},
                                    {"appMonthCount", 40},
                                    {"appMonthStartMs", localMs(2024, 6, 1, 2)}}
                                   .dump(),
                               "freq_v2_global");
  // The first call after storage opens replaces the memory state (2) with the stored one; a check
  // doesn't count, so it stays 5.
  auto result = manager_->checkLoadAllowedForSlotId("home", "banner", nullptr, t_ + 2);
  EXPECT_TRUE(result->isAllowed());
  EXPECT_EQ(manager_->globalStateForTesting().appDayCount, 5);
  EXPECT_EQ(manager_->globalStateForTesting().appMonthCount, 40);

  // Restored once: a later stored change is not read back into this manager...
  KavrelStorage::putStringSync(json{{"appDayCount", 99}}.dump(), "freq_v2_global");
  // The count goes on from memory, 5 to 6, ignoring the stored 99; persisting then writes 6 over
  // it.
  manager_->recordLoadForSlotId("home", "banner", "", t_ + 3);
  EXPECT_EQ(manager_->globalStateForTesting().appDayCount, 6);
  // ...until its memory is released.
  manager_->releaseMemory();
  manager_->checkLoadAllowedForSlotId("home", "banner", nullptr, t_ + 4);
  // Reading again after the release gets 6 and 41, the values the record at 681 wrote back, not
  // the 99 entry it replaced.
  EXPECT_EQ(manager_->globalStateForTesting().appDayCount, 6);
  EXPECT_EQ(manager_->globalStateForTesting().appMonthCount, 41);
}

TEST_F(FrequencyStoreTest, DebugModeLogsPersistAndRestoreLines) {
  std::vector<std::pair<int64_t, std::string>> lines;
  KavrelLogger::setDebugMode(true);
  KavrelLogger::setOutputHandler([&](int64_t level, const std::string& tag, const std::string& message) {
    if (tag == "KavrelSdk.KavrelAdFrequencyManager") lines.emplace_back(level, message);
  });

  manager_->recordLoadForSlotId("home_banner", "banner", "L1", t_);
  auto later = restart();
  later->checkLoadAllowedForSlotId("home_banner", "banner", KavrelFreqControlConfig::defaultConfig(), t_);

  // Recording persists the slot before the global entry. After restart, the first check restores
  // the global state (one type, banner) before the slot.
  const std::vector<std::pair<int64_t, std::string>> expected = {
      {KavrelLogger::kLevelDebug, "persist slot frequency: home_banner"},
      {KavrelLogger::kLevelDebug, "persist global frequency"},
      {KavrelLogger::kLevelDebug, "restore global frequency: typeCount=1"},
      {KavrelLogger::kLevelDebug, "restore slot frequency: home_banner"},
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
