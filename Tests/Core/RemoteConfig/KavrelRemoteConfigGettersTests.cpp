/*
 * Tests check how KavrelRemoteConfigManager answers typed lookups. Before any configuration is
 * loaded, getters answer from the built-in table returned by defaultConfig and ignore the caller's
 * default. Once applyConfigDictionaryForTesting loads a configuration, that table no longer
 * answers and missing keys yield the caller's default. The table-driven test loads each case into
 * the shared manager, compares the getter's result as JSON and calls resetSharedManager before the
 * next case. Other tests check the built-in table, per-slot frequency control objects, and that
 * loaded base URLs reach KavrelDomainManager until a reset.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Sources/Core/Frequency/KavrelFreqControlConfig.h"
#include "Sources/Core/RemoteConfig/KavrelDomainManager.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Support/Platform/TestEnvironment.h"

using nlohmann::json;

namespace {

// Expected when a refresh interval of int64 max seconds is turned into milliseconds: the result
// saturates at this value rather than wrapping.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

using Getter = std::function<json(const KavrelRemoteConfigManager&)>;

// One row of the table-driven test; wrapping every getter's result in json lets one expected field
// hold a number, bool, string, null or object.
struct GetterCase {
  const char* name;
  // Configuration text to load, or nullptr for "nothing loaded" (the built-in table answers).
  const char* config;
  // Receives the manager after the case's configuration, if any, has been loaded.
  Getter getter;
  json expected;
};

// Maps an absent optional to JSON null so "no value" compares equal to a nullptr expectation.
json optionalJson(const std::optional<int64_t>& value) { return value ? json(*value) : json(nullptr); }

class RemoteConfigGettersTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  // Fetched once when the fixture is built; the tests outside the table use it directly.
  std::shared_ptr<KavrelRemoteConfigManager> manager_ = KavrelRemoteConfigManager::sharedManager();
};

// Slot cases: a slot's own request_timeout of 0 is rejected, and the caller default 777 wins
// without consulting the top-level 3000, while another slot gets that 3000. A slot value given as
// "2500" parses, and the first entry for a duplicated slot id wins. A numeric slot_id 123 matches
// "123". Entries that are not objects are skipped, and an ad_slots object instead of an array is
// ignored, leaving the slot enabled. enabled "no" reads false and null reads true.
TEST_F(RemoteConfigGettersTest, GettersAnswerFromLoadedConfigOrBuiltInTable) {
  // With nothing loaded the refresh interval is 21,600,000 ms, six hours. A loaded
  // refresh_interval is in seconds: 60 becomes 60,000, 10 is raised to the 30,000 floor, and 0,
  // negative or null fall back to six hours. Report batch size is clamped to 1..100 and report
  // interval to 5..600 seconds, reading global_settings before the top level. The caller's default
  // is clamped too, so 1000 gives 100, and 1e300 saturates before clamping to 600.
  const std::vector<GetterCase> cases = {
      // Nothing loaded: the built-in table answers, caller defaults are not consulted.
      {"builtin max_retry_count", nullptr,
       [](auto& m) { return json(m.integerForKey("max_retry_count", 3)); }, 1},
      {"builtin slot enabled", nullptr, [](auto& m) { return json(m.isAdSlotEnabled("any")); }, true},
      {"builtin slot timeout ignores default", nullptr,
       [](auto& m) { return json(m.adSlotRequestTimeoutForSlotId("any", 1234)); }, 5000},
      {"builtin remote slot timeout absent", nullptr,
       [](auto& m) { return optionalJson(m.remoteAdSlotRequestTimeoutForSlotId("any")); }, nullptr},
      {"builtin refresh interval", nullptr, [](auto& m) { return json(m.effectiveRefreshIntervalMs()); },
       21'600'000},
      {"builtin global day limit", nullptr, [](auto& m) { return json(m.freqGlobalDayLimit()); }, -1},
      {"builtin type day limit", nullptr, [](auto& m) { return json(m.freqTypeDayLimitForAdType("banner")); },
       -1},
      {"builtin analysis upload", nullptr,
       [](auto& m) { return json(m.boolForKey("analysis_upload_enabled", false)); }, true},
      {"builtin config base url", nullptr,
       [](auto& m) { return json(m.stringForKey("config_base_url", "")); }, KavrelDomainDefaultConfigBaseURL},
      {"builtin batch size uses default", nullptr,
       [](auto& m) { return json(m.reportBatchSizeWithDefaultValue(20)); }, 20},
      {"builtin hasKey", nullptr, [](auto& m) { return json(m.hasKey("request_timeout")); }, true},
      {"empty key finds nothing", nullptr, [](auto& m) { return json(m.hasKey("")); }, false},

      // Loaded: the table no longer answers; missing keys give the caller's default.
      {"loaded without key uses default", "{}",
       [](auto& m) { return json(m.integerForKey("max_retry_count", 3)); }, 3},
      {"loaded without key: no hasKey", "{}", [](auto& m) { return json(m.hasKey("request_timeout")); },
       false},
      {"loaded slot timeout falls to default", "{}",
       [](auto& m) { return json(m.adSlotRequestTimeoutForSlotId("s1", 777)); }, 777},

      // Slot lookup.
      {"slot's own 0 rejected, top level not consulted",
       R"({"request_timeout": 3000, "ad_slots": [{"slot_id": "s1", "request_timeout": 0}]})",
       [](auto& m) { return json(m.adSlotRequestTimeoutForSlotId("s1", 777)); }, 777},
      {"other slot gets top-level timeout",
       R"({"request_timeout": 3000, "ad_slots": [{"slot_id": "s1", "request_timeout": 0}]})",
       [](auto& m) { return json(m.adSlotRequestTimeoutForSlotId("s2", 777)); }, 3000},
      {"remote timeout: slot's 0 gives nothing",
       R"({"request_timeout": 3000, "ad_slots": [{"slot_id": "s1", "request_timeout": 0}]})",
       [](auto& m) { return optionalJson(m.remoteAdSlotRequestTimeoutForSlotId("s1")); }, nullptr},
      {"remote timeout: top level", R"({"request_timeout": 3000})",
       [](auto& m) { return optionalJson(m.remoteAdSlotRequestTimeoutForSlotId("s2")); }, 3000},
      {"remote timeout: slot value as string",
       R"({"ad_slots": [{"slot_id": "s1", "request_timeout": "2500"}]})",
       [](auto& m) { return optionalJson(m.remoteAdSlotRequestTimeoutForSlotId("s1")); }, 2500},
      {"first entry wins",
       R"({"ad_slots": [{"slot_id": "s1", "enabled": false}, {"slot_id": "s1", "enabled": true}]})",
       [](auto& m) { return json(m.isAdSlotEnabled("s1")); }, false},
      {"numeric slot id matches its description", R"({"ad_slots": [{"slot_id": 123, "enabled": false}]})",
       [](auto& m) { return json(m.isAdSlotEnabled("123")); }, false},
      {"enabled as string no", R"({"ad_slots": [{"slot_id": "s1", "enabled": "no"}]})",
       [](auto& m) { return json(m.isAdSlotEnabled("s1")); }, false},
      {"enabled null reads as yes", R"({"ad_slots": [{"slot_id": "s1", "enabled": null}]})",
       [](auto& m) { return json(m.isAdSlotEnabled("s1")); }, true},
      {"malformed entries skipped", R"({"ad_slots": [7, null, {"slot_id": "s1", "enabled": false}]})",
       [](auto& m) { return json(m.isAdSlotEnabled("s1")); }, false},
      {"ad_slots not an array", R"({"ad_slots": {"slot_id": "s1", "enabled": false}})",
       [](auto& m) { return json(m.isAdSlotEnabled("s1")); }, true},
      {"empty slot id finds no entry", R"({"ad_slots": [{"slot_id": "", "enabled": false}]})",
       [](auto& m) { return json(m.isAdSlotEnabled("")); }, true},

      // Clamps of the log-upload settings; "global_settings" first, then the top level.
      {"batch 0 -> 1", R"({"global_settings": {"report_batch_size": 0}})",
       [](auto& m) { return json(m.reportBatchSizeWithDefaultValue(20)); }, 1},
      {"batch 500 -> 100", R"({"global_settings": {"report_batch_size": 500}})",
       [](auto& m) { return json(m.reportBatchSizeWithDefaultValue(20)); }, 100},
      {"interval 1 -> 5", R"({"global_settings": {"report_interval": 1}})",
       [](auto& m) { return json(m.reportIntervalSecondsWithDefaultValue(30)); }, 5},
      {"interval 3600 -> 600", R"({"global_settings": {"report_interval": 3600}})",
       [](auto& m) { return json(m.reportIntervalSecondsWithDefaultValue(30)); }, 600},
      {"global section wins over top level",
       R"({"global_settings": {"report_batch_size": 7}, "report_batch_size": 50})",
       [](auto& m) { return json(m.reportBatchSizeWithDefaultValue(20)); }, 7},
      {"top level when section lacks key", R"({"global_settings": {}, "report_interval": 45})",
       [](auto& m) { return json(m.reportIntervalSecondsWithDefaultValue(30)); }, 45},
      {"default takes part in clamp", "{}",
       [](auto& m) { return json(m.reportBatchSizeWithDefaultValue(1000)); }, 100},
      {"huge double saturates then clamps", R"({"report_interval": 1e300})",
       [](auto& m) { return json(m.reportIntervalSecondsWithDefaultValue(30)); }, 600},

      // Frequency limits.
      {"type limit native", R"({"global_settings": {"freq_type_day_limit": {"native": 4}}})",
       [](auto& m) { return json(m.freqTypeDayLimitForAdType("native")); }, 4},
      {"type limit self render reads native",
       R"({"global_settings": {"freq_type_day_limit": {"native": 4}}})",
       [](auto& m) { return json(m.freqTypeDayLimitForAdType("native_self_render")); }, 4},
      {"type limit native template unset", R"({"global_settings": {"freq_type_day_limit": {"native": 4}}})",
       [](auto& m) { return json(m.freqTypeDayLimitForAdType("native_template")); }, -1},
      {"type table at top level when section's is not an object",
       R"({"global_settings": {"freq_type_day_limit": 9}, "freq_type_day_limit": {"banner": "6"}})",
       [](auto& m) { return json(m.freqTypeDayLimitForAdType("banner")); }, 6},
      {"global day limit from section as string",
       R"({"global_settings": {"freq_global_day_limit": "12"}, "freq_global_day_limit": 3})",
       [](auto& m) { return json(m.freqGlobalDayLimit()); }, 12},
      {"global month limit from top level", R"({"freq_global_month_limit": 300})",
       [](auto& m) { return json(m.freqGlobalMonthLimit()); }, 300},

      // Refresh interval.
      {"refresh 10 s -> 30 s floor", R"({"refresh_interval": 10})",
       [](auto& m) { return json(m.effectiveRefreshIntervalMs()); }, 30'000},
      {"refresh 0 -> six hours", R"({"refresh_interval": 0})",
       [](auto& m) { return json(m.effectiveRefreshIntervalMs()); }, 21'600'000},
      {"refresh negative -> six hours", R"({"refresh_interval": -5})",
       [](auto& m) { return json(m.effectiveRefreshIntervalMs()); }, 21'600'000},
      {"refresh 60 s", R"({"refresh_interval": 60})",
       [](auto& m) { return json(m.effectiveRefreshIntervalMs()); }, 60'000},
      {"refresh as string", R"({"refresh_interval": "120"})",
       [](auto& m) { return json(m.effectiveRefreshIntervalMs()); }, 120'000},
      {"refresh not number-like", R"({"refresh_interval": null})",
       [](auto& m) { return json(m.effectiveRefreshIntervalMs()); }, 21'600'000},
      {"refresh huge saturates", R"({"refresh_interval": 9223372036854775807})",
       [](auto& m) { return json(m.effectiveRefreshIntervalMs()); }, kMax},

      // Typed conversions of top-level values.
      {"string of integer", R"({"k": 12})", [](auto& m) { return json(m.stringForKey("k", "d")); }, "12"},
      {"string of bool", R"({"k": true})", [](auto& m) { return json(m.stringForKey("k", "d")); }, "1"},
      {"string of null", R"({"k": null})", [](auto& m) { return json(m.stringForKey("k", "d")); }, "d"},
      {"string of array", R"({"k": [1]})", [](auto& m) { return json(m.stringForKey("k", "d")); }, "d"},
      {"integer of non-number string", R"({"k": "abc"})",
       [](auto& m) { return json(m.integerForKey("k", 9)); }, 0},
      {"integer of double truncates", R"({"k": 3.9})", [](auto& m) { return json(m.longLongForKey("k", 9)); },
       3},
      {"integer of huge double saturates", R"({"k": -1e30})",
       [](auto& m) { return json(m.integerForKey("k", 9)); }, std::numeric_limits<int64_t>::min()},
      {"integer of object", R"({"k": {}})", [](auto& m) { return json(m.integerForKey("k", 9)); }, 9},
      {"bool of YES string", R"({"k": "YES"})", [](auto& m) { return json(m.boolForKey("k", false)); }, true},
      {"bool of null", R"({"k": null})", [](auto& m) { return json(m.boolForKey("k", true)); }, true},
      {"double of string", R"({"k": "2.5"})", [](auto& m) { return json(m.doubleForKey("k", 1.0)); }, 2.5},
      {"dictionary of object", R"({"k": {"a": 1}})",
       [](auto& m) { return m.dictionaryForKey("k").value_or(json("none")); }, json{{"a", 1}}},
      {"dictionary of array", R"({"k": [1]})",
       [](auto& m) { return m.dictionaryForKey("k").value_or(json("none")); }, "none"},
      {"hasKey with null value", R"({"k": null})", [](auto& m) { return json(m.hasKey("k")); }, true},
  };
  // Among the conversions, stringForKey writes 12 as "12" and true as "1" but gives the default
  // for null or an array. integerForKey gives 0 for "abc" rather than the default, truncates 3.9
  // to 3, saturates -1e30 to int64 min and gives the default for an object. hasKey is true even
  // for a null value. For frequency limits, native_self_render reads the native limit while
  // native_template does not, and a section value that is not an object falls through to the
  // top-level table.
  for (const auto& c : cases) {
    // Adds the case name to every failure inside this iteration.
    SCOPED_TRACE(c.name);
    // Fetched each iteration so every case works on the instance left after the previous case's
    // reset.
    auto manager = KavrelRemoteConfigManager::sharedManager();
    // A null config leaves nothing loaded so the built-in table answers; every config string must
    // be valid JSON, since json::parse throws on bad text.
    if (c.config != nullptr) manager->applyConfigDictionaryForTesting(json::parse(c.config));
    EXPECT_EQ(c.getter(*manager), c.expected);
    // Clears the loaded configuration so the next case starts from the built-in table again.
    KavrelRemoteConfigManager::resetSharedManager();
  }
}

TEST_F(RemoteConfigGettersTest, DefaultTableHasExactlyTheBuiltInKeys) {
  const json table = KavrelRemoteConfigManager::defaultConfig();
  ASSERT_TRUE(table.is_object());
  // Exactly 15 top-level keys; adding or removing a built-in key must update this count.
  EXPECT_EQ(table.size(), 15u);
  // Every listed ad type starts at -1; there is no native_self_render entry, and the getter table
  // shows that type reading the native limit.
  EXPECT_EQ(table["freq_type_day_limit"], (json{{"splash", -1},
                                                {"reward_video", -1},
                                                {"interstitial", -1},
                                                {"banner", -1},
                                                {"native", -1},
                                                {"native_template", -1}}));
  // The table's base URLs are the same defaults KavrelDomainManager starts from.
  EXPECT_EQ(table["ad_base_url"], KavrelDomainDefaultAdBaseURL);
  EXPECT_EQ(table["log_report_base_url"], KavrelDomainDefaultLogReportBaseURL);
  // No global_settings section is built in, so section-first lookups fall to the top level.
  EXPECT_FALSE(table.contains("global_settings"));
}

TEST_F(RemoteConfigGettersTest, SlotFrequencyControlReadsEachKeyWithItsDefault) {
  // The three slots hold only a day limit given as a string, every key, and a freq_control that is
  // an array.
  manager_->applyConfigDictionaryForTesting(json::parse(R"({"ad_slots": [
      {"slot_id": "partial", "freq_control": {"day_limit": "10"}},
      {"slot_id": "full", "freq_control": {"minute_limit": 1, "hour_limit": 2, "day_limit": 3, "week_limit": 4,
        "month_limit": 5, "rate_limit_window_seconds": -7, "rate_limit_max_requests": 9,
        "recover_on_failure": true}},
      {"slot_id": "not_object", "freq_control": [1, 2]}]})"));

  // Keys not given take their defaults: limits of -1, a 5 second window, 3 requests and no
  // recovery on failure; the string "10" is parsed as 10.
  auto partial = manager_->slotFreqControlForSlotId("partial");
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->dayLimit(), 10);
  EXPECT_EQ(partial->minuteLimit(), -1);
  EXPECT_EQ(partial->hourLimit(), -1);
  EXPECT_EQ(partial->weekLimit(), -1);
  EXPECT_EQ(partial->monthLimit(), -1);
  EXPECT_EQ(partial->rateLimitWindowSeconds(), 5);
  EXPECT_EQ(partial->rateLimitMaxRequests(), 3);
  EXPECT_FALSE(partial->recoverOnFailure());

  // Every key present is read, including recover_on_failure.
  auto full = manager_->slotFreqControlForSlotId("full");
  EXPECT_EQ(full->minuteLimit(), 1);
  EXPECT_EQ(full->hourLimit(), 2);
  EXPECT_EQ(full->dayLimit(), 3);
  EXPECT_EQ(full->weekLimit(), 4);
  EXPECT_EQ(full->monthLimit(), 5);
  EXPECT_EQ(full->rateLimitWindowSeconds(), -7);  // taken as it comes
  EXPECT_EQ(full->rateLimitMaxRequests(), 9);
  EXPECT_TRUE(full->recoverOnFailure());

  // A non-object freq_control, an unknown slot id and an empty id all still yield a non-null
  // config holding the defaults.
  for (const char* slot : {"not_object", "missing", ""}) {
    SCOPED_TRACE(slot);
    auto config = manager_->slotFreqControlForSlotId(slot);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->dayLimit(), -1);
    EXPECT_EQ(config->rateLimitWindowSeconds(), 5);
    EXPECT_EQ(config->rateLimitMaxRequests(), 3);
  }
}

TEST_F(RemoteConfigGettersTest, ApplyingForTestingMovesTheServersAndResetRestoresThem) {
  // Loading a configuration passes config_base_url on to KavrelDomainManager, which normalises it
  // before building the endpoint.
  manager_->applyConfigDictionaryForTesting(json{{"config_base_url", "https://Other.Example:8443/"}});
  EXPECT_EQ(KavrelDomainManager::configURL(), "https://other.example:8443/api/v1/config");
  EXPECT_FALSE(KavrelDomainManager::isUsingDefaultConfigBaseURL());
  // Resetting the shared manager also restores the default config base URL.
  KavrelRemoteConfigManager::resetSharedManager();
  EXPECT_TRUE(KavrelDomainManager::isUsingDefaultConfigBaseURL());
}

}  // namespace
