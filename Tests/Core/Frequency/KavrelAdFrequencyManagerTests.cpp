/*
 * Exercises KavrelAdFrequencyManager, which counts ad loads per slot, per ad type and app-wide
 * against calendar caps and a sliding rate window, and reports the first cap that blocks. Each
 * test gets a fresh manager, a shared remote-config manager whose dictionary it can replace, and
 * default storage opened in SetUp. Looping cases clear storage or recreate the manager so counts
 * don't carry from one case to the next. Times come from localMs around a fixed Wednesday evening
 * in summer time, so midnight and window edges can be named to the millisecond. Calls go through
 * tryRecord (check, then count when allowed), checkLoadAllowed, record, unrecord and recover, and
 * results are read through the testing accessors.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Core/Frequency/FrequencyTestSupport.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyCheckResult.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyGlobalConfig.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyManager.h"
#include "Sources/Core/Frequency/KavrelFreqControlConfig.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Core/Storage/KavrelStorage.h"
#include "Support/Platform/TestEnvironment.h"

using nlohmann::json;

namespace {

using kavrel::test::localMs;

// Used both as a server-sent window length and as stored counters, to show arithmetic near the top
// of int64 saturates.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Caps with the sliding window off unless a case sets it.
std::shared_ptr<const KavrelFreqControlConfig> caps(int64_t minute, int64_t hour, int64_t day, int64_t week,
                                                    int64_t month, int64_t windowSeconds = 0,
                                                    int64_t maxRequests = 0, bool recover = false) {
  // Arguments pass through in order: minute, hour, day, week and month caps, then the rate window
  // in seconds, the most loads allowed in that window, and the recover-on-failure flag. The cases
  // below show that -1 and 0 both leave a cap off, and that a window whose maximum is 0 limits
  // nothing.
  return KavrelFreqControlConfig::create(minute, hour, day, week, month, windowSeconds, maxRequests, recover);
}

// A blocked result must name the dimension that stopped the load, the count it found there and the
// cap it compared against.
void expectBlocked(const std::shared_ptr<const KavrelAdFrequencyCheckResult>& result, const char* dimension,
                   int64_t current, int64_t max) {
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(result->isAllowed());
  EXPECT_EQ(result->blockedDimension(), dimension);
  EXPECT_EQ(result->currentCount(), current);
  EXPECT_EQ(result->maxCount(), max);
}

// An allowed result carries no dimension and reports 0 for both counts, not the counts it looked
// at.
void expectAllowed(const std::shared_ptr<const KavrelAdFrequencyCheckResult>& result) {
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->isAllowed());
  EXPECT_FALSE(result->blockedDimension().has_value());
  EXPECT_EQ(result->currentCount(), 0);
  EXPECT_EQ(result->maxCount(), 0);
}

class FrequencyManagerTest : public ::testing::Test {
 protected:
  // Storage opens before each test, so recorded loads are written under freq_v2_ keys that later
  // checks read back.
  void SetUp() override { KavrelStorage::initializeDefaultStorage(); }

  // tryRecord calls given remote_ take their slot caps and global caps from this dictionary.
  void loadRemoteConfig(const char* text) { remote_->applyConfigDictionaryForTesting(json::parse(text)); }

  kavrel::test::TestEnvironment env_;
  std::shared_ptr<KavrelAdFrequencyManager> manager_ = KavrelAdFrequencyManager::create();
  std::shared_ptr<KavrelRemoteConfigManager> remote_ = KavrelRemoteConfigManager::sharedManager();
  // Wednesday 2024-06-12 22:00 summer time.
  const int64_t t_ = localMs(2024, 6, 12, 22, 0, 0, 0, 2);
};

// A slot the remote config doesn't list still gets a rate limit of 3 loads in 5 s, the default
// config's window, checked in the last test. Loads at T, T+1 s and T+2 s pass, and the fourth at
// T+3 s sees 3 of 3.
TEST_F(FrequencyManagerTest, SlotWithoutCapsIsRateLimitedToThreeLoadsInFiveSeconds) {
  for (int64_t offset : {0, 1000, 2000}) {
    expectAllowed(manager_->tryRecordLoadForSlotId("home", "banner", "", remote_, t_ + offset));
  }
  expectBlocked(manager_->tryRecordLoadForSlotId("home", "banner", "", remote_, t_ + 3000), "rate_limit", 3,
                3);
  // Three allowed loads were counted app-wide, and the refusal at T+3 s added nothing.
  EXPECT_EQ(manager_->globalStateForTesting().appDayCount, 3);  // the blocked load was not counted
  // The first entry equals T - 5 s and still counts; a millisecond later it has left the window.
  expectBlocked(manager_->tryRecordLoadForSlotId("home", "banner", "", remote_, t_ + 5000), "rate_limit", 3,
                3);
  // At T+5001 the entry at T is older than 5 s, so two remain below the cap of 3, and this load is
  // allowed and appended.
  expectAllowed(manager_->tryRecordLoadForSlotId("home", "banner", "", remote_, t_ + 5001));
  // The expired T entry is gone from the deque, not just skipped, and the rest stay in time order.
  EXPECT_EQ(manager_->slotStateForTesting("home")->rateLimitTimestamps,
            (std::deque<int64_t>{t_ + 1000, t_ + 2000, t_ + 5001}));
}

TEST_F(FrequencyManagerTest, TheFirstBlockingCapInCheckOrderIsReported) {
  struct Case {
    const char* name;
    std::shared_ptr<const KavrelFreqControlConfig> slot;
    std::shared_ptr<const KavrelAdFrequencyGlobalConfig> global;
    const char* dimension;  // nullptr: allowed
    int64_t max;
  };
  using Global = KavrelAdFrequencyGlobalConfig;
  // Read together, the cases give the check order: rate limit; then the global app day, app month
  // and type day caps (Global::create takes app day, app month and the per-type map); then slot
  // minute, hour, day, week and month. Each case lets two caps block and expects the earlier one.
  // For example, the first has a rate maximum of 2 and every day cap at 1, and rate_limit with max
  // 2 wins. A null slot config adds no rate limit here, unlike a slot missing from the remote
  // config.
  const std::vector<Case> cases = {
      {"rate limit before slot day", caps(-1, -1, 1, -1, -1, 5, 2), Global::create(1, 1, {{"banner", 1}}),
       "rate_limit", 2},
      {"app day before app month", caps(1, 1, 1, 1, 1), Global::create(2, 2, {{"banner", 2}}),
       "global_app_day", 2},
      {"app month before type day", caps(1, 1, 1, 1, 1), Global::create(-1, 2, {{"banner", 2}}),
       "global_app_month", 2},
      {"type day before slot minute", caps(1, 1, 1, 1, 1), Global::create(0, 0, {{"banner", 2}}),
       "global_type_day", 2},
      {"other type's cap doesn't apply", caps(-1, -1, -1, -1, -1), Global::create(-1, -1, {{"splash", 1}}),
       nullptr, 0},
      {"minute before hour", caps(2, 1, 1, 1, 1), Global::defaultConfig(), "slot_minute", 2},
      {"hour before day", caps(3, 2, 1, 1, 1), Global::defaultConfig(), "slot_hour", 2},
      {"day before week", caps(3, 3, 2, 1, 1), Global::defaultConfig(), "slot_day", 2},
      {"week before month", caps(3, 3, 3, 2, 1), Global::defaultConfig(), "slot_week", 2},
      {"month", caps(3, 3, 3, 3, 2), Global::defaultConfig(), "slot_month", 2},
      {"limits of 0 block nothing", caps(0, 0, 0, 0, 0, 0, 0), Global::create(0, 0, {{"banner", 0}}), nullptr,
       0},
      {"window set without a maximum", caps(-1, -1, -1, -1, -1, 5, 0), Global::defaultConfig(), nullptr, 0},
      {"no slot config", nullptr, Global::defaultConfig(), nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its manager with its own global config; clearing first means it restores no
    // counts stored by the previous case.
    KavrelStorage::clear();
    auto manager = KavrelAdFrequencyManager::create(c.global);
    // recordLoad counts without consulting any cap, so both loads land even where a cap of 1 would
    // refuse the second. The check at T+2 then sees a count of 2 in every dimension.
    manager->recordLoadForSlotId("slot", "banner", "", t_);
    manager->recordLoadForSlotId("slot", "banner", "", t_ + 1);
    auto result = manager->checkLoadAllowedForSlotId("slot", "banner", c.slot, t_ + 2);
    if (c.dimension == nullptr) {
      expectAllowed(result);
    } else {
      expectBlocked(result, c.dimension, 2, c.max);
    }
    // isLoadAllowed must give the same verdict as checkLoadAllowed's isAllowed for the same
    // inputs.
    EXPECT_EQ(manager->isLoadAllowedForSlotId("slot", "banner", c.slot, t_ + 2), c.dimension == nullptr);
  }
}

TEST_F(FrequencyManagerTest, SlotDayLimitHoldsUntilLocalMidnight) {
  // Only the day cap is set. The loads below are minutes apart, so the default 3-in-5-s rate limit
  // never comes into play.
  loadRemoteConfig(R"({"ad_slots": [{"slot_id": "home", "freq_control": {"day_limit": 2}}]})");
  expectAllowed(manager_->tryRecordLoadForSlotId("home", "splash", "", remote_, t_));
  expectAllowed(manager_->tryRecordLoadForSlotId("home", "splash", "", remote_, t_ + 600'000));
  expectBlocked(manager_->tryRecordLoadForSlotId("home", "splash", "", remote_, t_ + 1'200'000), "slot_day",
                2, 2);
  // Local midnight on 13 June at +2 h is 22:00 UTC on the 12th. One millisecond before it the day
  // still holds 2 of 2, and at midnight the day count restarts.
  const int64_t midnight = localMs(2024, 6, 13, 2);
  expectBlocked(manager_->tryRecordLoadForSlotId("home", "splash", "", remote_, midnight - 1), "slot_day", 2,
                2);
  expectAllowed(manager_->tryRecordLoadForSlotId("home", "splash", "", remote_, midnight));
}

TEST_F(FrequencyManagerTest, GlobalCapsComeFromTheRemoteConfiguration) {
  // Sets an app day cap of 5 and a native type day cap of 1; slots get no caps beyond the default
  // rate limit.
  loadRemoteConfig(R"({"freq_global_day_limit": 5, "freq_type_day_limit": {"native": 1}})");
  // One native self-render load a day ("native_self_render" takes the "native" cap); native template has
  // none.
  expectAllowed(manager_->tryRecordLoadForSlotId("feed", "native_self_render", "", remote_, t_));
  // The type cap counts across slots, so a different slot's load of the same type is refused at 1
  // of 1 and not counted.
  expectBlocked(manager_->tryRecordLoadForSlotId("feed2", "native_self_render", "", remote_, t_ + 10),
                "global_type_day", 1, 1);
  // This is the second counted load of the day; native_template has no cap of its own.
  expectAllowed(manager_->tryRecordLoadForSlotId("feed", "native_template", "", remote_, t_ + 20));

  // The app-wide day cap spans slots, whatever their own caps allow.
  for (const char* slot : {"a", "b", "c"}) {
    // These are loads 3, 4 and 5 of the day, each in a different slot, so no slot cap or rate
    // window is near its limit.
    expectAllowed(manager_->tryRecordLoadForSlotId(slot, "banner", "", remote_, t_ + 30));
  }
  // A slot with no history is still refused, because the app-wide count has reached 5 of 5.
  expectBlocked(manager_->tryRecordLoadForSlotId("fresh", "banner", "", remote_, t_ + 40), "global_app_day",
                5, 5);

  // The map holds six ad types. The native cap of 1 appears under native_self_render, while
  // native_template sits at -1.
  auto limits = manager_->globalConfig()->typeDayLimits();
  EXPECT_EQ(limits.size(), 6u);
  EXPECT_EQ(limits.at("native_self_render"), 1);
  EXPECT_EQ(limits.at("native_template"), -1);
  // An empty or unlisted type gets -1, which the cases treat as no cap.
  EXPECT_EQ(manager_->globalConfig()->dayLimitForAdType(""), -1);
  EXPECT_EQ(manager_->globalConfig()->dayLimitForAdType("unknown"), -1);

  // Without a remote manager: no caps at all, and every load still counts.
  for (int i = 0; i < 4; ++i) {
    // With a null remote manager, four loads at the same instant on a slot at the app cap all
    // pass: no rate limit and no global caps apply.
    expectAllowed(manager_->tryRecordLoadForSlotId("fresh", "banner", "",
                                                   std::shared_ptr<KavrelRemoteConfigManager>(), t_ + 50));
  }
  // The null-remote calls left the manager with a global config that has no app day cap, where it
  // had 5 before.
  EXPECT_EQ(manager_->globalConfig()->appDayLimit(), -1);
  // 9 is the 5 loads allowed earlier plus these 4; the refused loads never counted.
  EXPECT_EQ(manager_->globalStateForTesting().appDayCount, 9);
}

TEST_F(FrequencyManagerTest, RecoveryTakesBackExactlyTheRecordedLoad) {
  struct Case {
    const char* name;
    bool recoverOnFailure;
    int64_t errorCode;
    bool recovers;
  };
  // Recovery needs both the slot's recover_on_failure flag and an error code the recovery accepts.
  // Among these cases, 20201 and 30101 qualify and 20101 does not.
  const std::vector<Case> cases = {
      {"network-level failure", true, 20201, true},
      {"show failure 30101", true, 30101, true},
      {"slot doesn't ask for recovery", false, 20201, false},
      {"failure that isn't recoverable", true, 20101, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KavrelStorage::clear();
    // A new manager after clearing storage starts each case from zero counts.
    manager_ = KavrelAdFrequencyManager::create();
    loadRemoteConfig(
        c.recoverOnFailure
            ? R"({"ad_slots": [{"slot_id": "home", "freq_control": {"recover_on_failure": true}}]})"
            : R"({"ad_slots": [{"slot_id": "home", "freq_control": {"recover_on_failure": false}}]})");
    expectAllowed(manager_->tryRecordLoadForSlotId("home", "splash", "L0", remote_, t_));
    // Snapshots are taken after L0 alone, so a correct recovery of L1 restores exactly these
    // values.
    const auto slotBefore = *manager_->slotStateForTesting("home");
    const auto globalBefore = manager_->globalStateForTesting();
    expectAllowed(manager_->tryRecordLoadForSlotId("home", "splash", "L1", remote_, t_ + 100));

    // The slot's recover flag is read through the remote manager; the return value says whether
    // anything was taken back.
    EXPECT_EQ(manager_->recoverLoadForSlotId("home", "splash", "L1", remote_, c.errorCode), c.recovers);
    auto slot = *manager_->slotStateForTesting("home");
    auto global = manager_->globalStateForTesting();
    if (c.recovers) {
      EXPECT_EQ(slot.rateLimitTimestamps, slotBefore.rateLimitTimestamps);
      EXPECT_EQ(slot.rateLimitTimestampsByLoadId, slotBefore.rateLimitTimestampsByLoadId);
      // Every count ends at 1: L1's count is removed and L0's stays, across slot windows, app
      // counts and the splash type count.
      EXPECT_EQ(slot.minuteCount, 1);
      EXPECT_EQ(slot.monthCount, 1);
      EXPECT_EQ(global.appDayCount, globalBefore.appDayCount);
      EXPECT_EQ(global.appMonthCount, globalBefore.appMonthCount);
      EXPECT_EQ(global.typeDayStates.at("splash").dayCount, 1);
      // The stored slot entry shows the recovered count too, so recovery persisted its change.
      EXPECT_EQ(json::parse(KavrelStorage::stringForKey("freq_v2_home", "{}")).value("dayCount", -1), 1);

      // The load id's mapping is gone: a second recovery takes nothing more, and says so.
      EXPECT_FALSE(manager_->recoverLoadForSlotId("home", "splash", "L1", remote_, c.errorCode));
      EXPECT_EQ(manager_->slotStateForTesting("home")->dayCount, 1);
      EXPECT_EQ(manager_->globalStateForTesting().appDayCount, 1);
    } else {
      // Without recovery both loads stay: two rate entries, a day count of 2 and two app-wide
      // loads.
      EXPECT_EQ(slot.rateLimitTimestamps.size(), 2u);
      EXPECT_EQ(slot.dayCount, 2);
      EXPECT_EQ(global.appDayCount, 2);
    }
  }
  // A null manager gives false even when the config asks for recovery and the code qualifies.
  EXPECT_FALSE(KavrelAdFrequencyRecovery::recoverIfNeededWithManager(
      nullptr, "home", "splash", "L0", caps(-1, -1, -1, -1, -1, 5, 3, true), 20201));
  // With a null config there is no recover flag to honour, so the call returns false.
  EXPECT_FALSE(KavrelAdFrequencyRecovery::recoverIfNeededWithManager(manager_, "home", "splash", "L0",
                                                                     nullptr, 20201));
}

TEST_F(FrequencyManagerTest, UndoLowersTheCountersAsTheyStand) {
  // at1030 is 10:00:30 local. L2 at 10:01:10 falls in the next minute window but the same hour.
  const int64_t at1030 = localMs(2024, 6, 12, 10, 0, 30, 0, 2);
  manager_->recordLoadForSlotId("home", "banner", "L1", at1030);
  manager_->recordLoadForSlotId("home", "banner", "L2", at1030 + 40'000);  // 10:01:10, a new minute

  // L1's minute has passed: the current minute's count (L2's) goes down; windows aren't rolled first.
  manager_->unrecordLoadForSlotId("home", "banner", "L1");
  auto slot = *manager_->slotStateForTesting("home");
  EXPECT_EQ(slot.minuteCount, 0);
  EXPECT_EQ(slot.minuteStartMs, localMs(2024, 6, 12, 10, 1, 0, 0, 2));
  // Both loads share the hour, so it goes from 2 to 1.
  EXPECT_EQ(slot.hourCount, 1);
  EXPECT_EQ(slot.rateLimitTimestamps, (std::deque<int64_t>{at1030 + 40'000}));

  // Counts already at 0 stay there; an unknown load id changes nothing at all.
  EXPECT_TRUE(manager_->unrecordLoadForSlotId("home", "banner", "L2"));
  EXPECT_FALSE(manager_->unrecordLoadForSlotId("home", "banner", "unknown"));
  slot = *manager_->slotStateForTesting("home");
  EXPECT_EQ(slot.minuteCount, 0);
  EXPECT_EQ(slot.hourCount, 0);
  EXPECT_TRUE(slot.rateLimitTimestamps.empty());
  EXPECT_EQ(manager_->globalStateForTesting().appDayCount, 0);

  // Without a load id the latest entry goes, with the first mapping pointing at it.
  manager_->recordLoadForSlotId("home", "banner", "A", at1030 + 50'000);
  manager_->recordLoadForSlotId("home", "banner", "B", at1030 + 60'000);
  manager_->unrecordLoadForSlotId("home", "banner", "");
  slot = *manager_->slotStateForTesting("home");
  EXPECT_EQ(slot.rateLimitTimestamps, (std::deque<int64_t>{at1030 + 50'000}));
  ASSERT_EQ(slot.rateLimitTimestampsByLoadId.size(), 1u);
  // Only A's mapping remains, so B's mapping left together with B's timestamp.
  EXPECT_EQ(slot.rateLimitTimestampsByLoadId[0].first, "A");

  // A slot this manager never saw: with a load id nothing happens; without one only the app counts drop.
  EXPECT_FALSE(manager_->unrecordLoadForSlotId("elsewhere", "banner", "A"));
  EXPECT_EQ(manager_->globalStateForTesting().appDayCount, 1);
  // An empty load id on an unseen slot still lowers the app-wide count, 1 to 0, and reports
  // success.
  EXPECT_TRUE(manager_->unrecordLoadForSlotId("elsewhere", "banner", ""));
  EXPECT_EQ(manager_->globalStateForTesting().appDayCount, 0);
  // Every count is at 0 now: nothing is taken back.
  EXPECT_FALSE(manager_->unrecordLoadForSlotId("elsewhere", "banner", ""));
  // None of these undo calls created state for the unseen slot.
  EXPECT_FALSE(manager_->slotStateForTesting("elsewhere").has_value());
}

// The pairs leave first the slot and then the type empty. Every call must be allowed even with a
// day cap of 1 and a rate cap of 1, and nothing is counted or stored.
TEST_F(FrequencyManagerTest, EmptySlotOrTypeIsAllowedAndLeavesNoTrace) {
  for (auto [slot, type] : {std::pair{"", "banner"}, std::pair{"home", ""}}) {
    SCOPED_TRACE(std::string(slot) + "/" + type);
    expectAllowed(manager_->tryRecordLoadForSlotId(slot, type, "L", remote_, t_));
    expectAllowed(manager_->tryRecordLoadForSlotId(slot, type, "L", caps(-1, -1, 1, -1, -1, 5, 1), t_));
    expectAllowed(manager_->checkLoadAllowedForSlotId(slot, type, caps(-1, -1, 1, -1, -1, 5, 1), t_));
    manager_->recordLoadForSlotId(slot, type, "L", t_);
    manager_->unrecordLoadForSlotId(slot, type, "");
  }
  // Neither the global entry nor the slot entry was written for the empty-type loads on home.
  EXPECT_FALSE(KavrelStorage::containsKey("freq_v2_global"));
  EXPECT_FALSE(KavrelStorage::containsKey("freq_v2_home"));
  EXPECT_EQ(manager_->globalStateForTesting().appDayCount, 0);
}

TEST_F(FrequencyManagerTest, RateListKeepsTheLatestHundredLoads) {
  KavrelStorage::reset();  // memory only: 150 storage writes add nothing here
  for (int i = 0; i < 150; ++i)
    manager_->recordLoadForSlotId("home", "banner", "L" + std::to_string(i), t_ + i);
  auto slot = *manager_->slotStateForTesting("home");
  // 150 loads at T..T+149 keep only the newest 100, from T+50 to T+149, and their ids from L50 to
  // L149.
  ASSERT_EQ(slot.rateLimitTimestamps.size(), 100u);
  EXPECT_EQ(slot.rateLimitTimestamps.front(), t_ + 50);
  ASSERT_EQ(slot.rateLimitTimestampsByLoadId.size(), 100u);
  EXPECT_EQ(slot.rateLimitTimestampsByLoadId.front().first, "L50");

  // A dropped load's id no longer takes anything back.
  manager_->unrecordLoadForSlotId("home", "banner", "L10");
  EXPECT_EQ(manager_->slotStateForTesting("home")->dayCount, 150);
  // L149 is still listed: undoing it lowers the day count and leaves T+148 as the newest entry.
  manager_->unrecordLoadForSlotId("home", "banner", "L149");
  EXPECT_EQ(manager_->slotStateForTesting("home")->dayCount, 149);
  EXPECT_EQ(manager_->slotStateForTesting("home")->rateLimitTimestamps.back(), t_ + 148);
}

TEST_F(FrequencyManagerTest, ServerAndStoredExtremesSaturate) {
  // A window of INT64_MAX seconds: every earlier load stays inside it, without overflow.
  auto huge = caps(-1, -1, -1, -1, -1, kMax, 1);
  const int64_t earliest = std::numeric_limits<int64_t>::min() + 1;
  // Near INT64_MIN, a load at earliest and another 1 ms later: the first is still inside the
  // window, so the second sees 1 of 1.
  expectAllowed(manager_->tryRecordLoadForSlotId("home", "banner", "", huge, earliest));
  expectBlocked(manager_->tryRecordLoadForSlotId("home", "banner", "", huge, earliest + 1), "rate_limit", 1,
                1);
  // From 0 to T the first load also stays inside the window.
  expectAllowed(manager_->tryRecordLoadForSlotId("other", "banner", "", huge, 0));
  expectBlocked(manager_->tryRecordLoadForSlotId("other", "banner", "", huge, t_), "rate_limit", 1, 1);

  // Counters already at the top of the range stay there.
  const json stored = {{"dayCount", 1e300},
                       {"dayStartMs", localMs(2024, 6, 12, 2)},
                       {"monthCount", kMax},
                       {"monthStartMs", localMs(2024, 6, 1, 2)}};
  // The stored day count 1e300 reads back as INT64_MAX, as the store tests show. The start times
  // match T's day and month, so nothing rolls on restore.
  KavrelStorage::putStringSync(stored.dump(), "freq_v2_full");
  KavrelStorage::putStringSync(json{{"appDayCount", kMax}, {"appDayStartMs", localMs(2024, 6, 12, 2)}}.dump(),
                               "freq_v2_global");
  auto manager = KavrelAdFrequencyManager::create();
  // One more load on counts already at INT64_MAX leaves them there, with no wrap to a negative
  // value.
  manager->recordLoadForSlotId("full", "banner", "", t_);
  EXPECT_EQ(manager->slotStateForTesting("full")->dayCount, kMax);
  EXPECT_EQ(manager->slotStateForTesting("full")->monthCount, kMax);
  EXPECT_EQ(manager->globalStateForTesting().appDayCount, kMax);
  // A day cap of INT64_MAX is reached by a count of INT64_MAX and blocks.
  expectBlocked(manager->checkLoadAllowedForSlotId("full", "banner", caps(-1, -1, kMax, -1, -1), t_ + 1),
                "slot_day", kMax, kMax);
}

TEST_F(FrequencyManagerTest, ConcurrentCallersNeverExceedACap) {
  // Only a day cap of 20 is set; with the window at 0 there is no rate limit, so the overlapping
  // timestamps don't matter.
  auto config = caps(-1, -1, 20, -1, -1);
  std::atomic<int> allowed{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&, thread] {
      for (int i = 0; i < 15; ++i) {
        const std::string loadId = std::to_string(thread) + "-" + std::to_string(i);
        // Loads from the four threads interleave on one slot with unique load ids.
        if (manager_->tryRecordLoadForSlotId("home", "banner", loadId, config, t_ + i)->isAllowed())
          ++allowed;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 60 attempts must yield exactly 20 allowed, so one caller's check and count cannot interleave
  // with another's.
  EXPECT_EQ(allowed.load(), 20);
  EXPECT_EQ(manager_->slotStateForTesting("home")->dayCount, 20);
  EXPECT_EQ(manager_->globalStateForTesting().appDayCount, 20);
  // The stored global entry agrees with memory after all threads finish.
  EXPECT_EQ(json::parse(KavrelStorage::stringForKey("freq_v2_global", "{}")).value("appDayCount", -1), 20);
}

TEST_F(FrequencyManagerTest, SharedManagerIsOneInstance) {
  // Both accessors return the same pointer.
  EXPECT_EQ(KavrelAdFrequencyManager::sharedManager(), KavrelAdFrequencyManager::sharedInstance());
  auto config = KavrelFreqControlConfig::defaultConfig();
  // copy() on the immutable default config returns the same shared object, not a new one.
  EXPECT_EQ(config->copy(), config);
  EXPECT_EQ(config->rateLimitWindowSeconds(), 5);
  EXPECT_EQ(config->rateLimitMaxRequests(), 3);
  EXPECT_EQ(config->dayLimit(), KavrelFreqControlUnlimited);
  EXPECT_FALSE(config->recoverOnFailure());
}

}  // namespace
