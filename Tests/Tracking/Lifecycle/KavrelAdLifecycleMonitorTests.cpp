/*
 * Checks that each static track method of the lifecycle monitor returns an event record and also
 * forwards one event to the shared SDK monitor, whose track handler the fixture replaces to
 * capture the key and parameters. Records keep typed JSON values such as booleans and numeric
 * error codes, while the forwarded copies carry them as strings and may leave out a zero error
 * code. Optional ad response data adds request, ad, template, creative and click fields to both
 * copies. Frequency-limited loads are reported with an error derived from the check result, and
 * records are still built when no track handler is set.
 */
#include <KavrelAdSDK/KavrelError.h>
#include <KavrelAdSDK/KavrelSdkError.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Sources/Core/Frequency/KavrelAdFrequencyCheckResult.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

using nlohmann::json;
using M = KavrelAdLifecycleMonitor;

const std::string kType = "interstitial";
const std::string kSlot = "slot-7";
const std::string kLoad = "load-7";

// Fills every optional section of a response so the tests can see which fields the monitor copies
// out of it; the expectations below show creativeType 3 reported as creative_type "video".
std::shared_ptr<const KavrelAdResponseData> adData() {
  KavrelAdResponseData::Fields fields;
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = "ad-7";
  base.requestId = "req-7";
  base.adType = 3;
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  KavrelAdResponseMaterial::Fields material;
  material.creativeType = 3;
  material.videoUrl = "https://media.kavrel.example/v.mp4";
  fields.material = KavrelAdResponseMaterial::create(material);
  fields.templateInfo = KavrelAdResponseTemplateInfo::create(std::string("10010"), std::nullopt);
  KavrelAdResponseClickInfo::Fields click;
  click.clickType = "browser";
  fields.clickInfo = KavrelAdResponseClickInfo::create(click);
  return KavrelAdResponseData::create(fields);
}

// Collects keys in iteration order; nlohmann::json objects iterate their keys sorted, which is why
// every expected key list in the table below is alphabetical.
json keysOf(const json& object) {
  json keys = json::array();
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

class KavrelAdLifecycleMonitorTest : public ::testing::Test {
 protected:
  // Installed before each test body runs, so every event the shared monitor tracks lands in
  // emitted_; the handler is replaced on a shared object, so each fixture sets it again.
  KavrelAdLifecycleMonitorTest() {
    KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(
        [this](const std::string& key, const json& params) { emitted_.emplace_back(key, params); });
  }

  kavrel::test::TestEnvironment env_;
  std::vector<std::pair<std::string, json>> emitted_;
};

TEST_F(KavrelAdLifecycleMonitorTest, LoadSuccessReportsTheResultThenReadiness) {
  // Without ad data only the three identifying fields appear, and one call yields two records: the
  // load result first, then readiness.
  const auto records = M::trackLoadSuccessWithAdType(kType, kSlot, kLoad, nullptr);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->eventName(), "ad_load_result");
  EXPECT_EQ(records[0]->params(),
            (json{{"ad_type", kType}, {"slot_id", kSlot}, {"load_id", kLoad}, {"success", true}}));
  EXPECT_EQ(records[1]->eventName(), "ad_is_ready");
  EXPECT_EQ(records[1]->params(), (json{{"ad_type", kType}, {"slot_id", kSlot}, {"load_id", kLoad}}));
  ASSERT_EQ(emitted_.size(), 2u);
  EXPECT_EQ(emitted_[0].first, "ad_load_result");
  // The forwarded copy carries success as the string "true", while the record above keeps the
  // boolean.
  EXPECT_EQ(emitted_[0].second,
            (json{{"ad_type", kType}, {"slot_id", kSlot}, {"load_id", kLoad}, {"success", "true"}}));
  EXPECT_EQ(emitted_[1].first, "ad_is_ready");
  EXPECT_EQ(emitted_[1].second, (json{{"ad_type", kType}, {"slot_id", kSlot}, {"load_id", kLoad}}));

  emitted_.clear();
  // With ad data the same call adds request, ad, template, creative and click fields to both
  // records and both forwarded events; a successful load has no stage key.
  const auto withAd = M::trackLoadSuccessWithAdType(kType, kSlot, kLoad, adData());
  const json expected = {{"ad_type", kType},         {"slot_id", kSlot},        {"load_id", kLoad},
                         {"request_id", "req-7"},    {"ad_id", "ad-7"},         {"template_id", "10010"},
                         {"creative_type", "video"}, {"click_type", "browser"}, {"success", true}};
  EXPECT_EQ(withAd[0]->params(), expected);
  EXPECT_EQ(emitted_[0].second["request_id"], "req-7");
  EXPECT_EQ(emitted_[0].second["template_id"], "10010");
  EXPECT_EQ(emitted_[0].second["creative_type"], "video");
  EXPECT_EQ(emitted_[0].second["click_type"], "browser");
  EXPECT_FALSE(emitted_[0].second.contains("stage"));
  EXPECT_EQ(emitted_[1].second["request_id"], "req-7");
}

TEST_F(KavrelAdLifecycleMonitorTest, FrequencyLimitedLoads) {
  // A block on dimension slot_day at 5 of 5 produces the detail text "slot_day: 5/5", which
  // becomes the error message.
  const auto blocked = KavrelAdFrequencyCheckResult::blockedWithDimension("slot_day", 5, 5);
  const auto record = M::trackLoadFrequencyLimitedWithAdType(kType, kSlot, kLoad, blocked);
  const auto error = KavrelSdkError::frequencyLimited("slot_day: 5/5");
  ASSERT_EQ(emitted_.size(), 1u);
  EXPECT_EQ(emitted_[0].first, "ad_load_result");
  // The forwarded failure carries success "false", stage "load" and the error code as a decimal
  // string; this method takes no request id, so no request_id key appears.
  EXPECT_EQ(emitted_[0].second["success"], "false");
  EXPECT_EQ(emitted_[0].second["stage"], "load");
  EXPECT_EQ(emitted_[0].second["error_code"], std::to_string(error->code()));
  EXPECT_EQ(emitted_[0].second["error_msg"], error->message());
  EXPECT_FALSE(emitted_[0].second.contains("request_id"));
  // The record keeps the same error code as a number.
  EXPECT_EQ(record->params()["error_code"], error->code());
  EXPECT_EQ(record->params()["stage"], "load");

  EXPECT_EQ(M::frequencyDetail(blocked), "slot_day: 5/5");
  // An allowed result or a null result has no dimension or counts to show, so the detail falls
  // back to "unknown"; a blocked result without a dimension still shows its counts, giving
  // "unknown: 3/4".
  EXPECT_EQ(M::frequencyDetail(KavrelAdFrequencyCheckResult::allowedResult()), "unknown");
  EXPECT_EQ(M::frequencyDetail(nullptr), "unknown");
  EXPECT_EQ(M::frequencyDetail(KavrelAdFrequencyCheckResult::create(false, std::nullopt, 3, 4)),
            "unknown: 3/4");
  // Even for an allowed result the derived error is a frequency-limited one, with the same code
  // and a message built from the detail "unknown".
  const auto allowedError = M::frequencyLimitedErrorForResult(KavrelAdFrequencyCheckResult::allowedResult());
  EXPECT_EQ(allowedError->code(), error->code());
  EXPECT_EQ(allowedError->message(), KavrelSdkError::frequencyLimited("unknown")->message());
}

TEST_F(KavrelAdLifecycleMonitorTest, ZeroErrorCodesInRecordsAndEvents) {
  // A template result leaves a 0 code out of both.
  auto record = M::trackTemplateCreateResultWithAdType(kType, kSlot, kLoad, std::string("r"),
                                                       std::string("t"), true, 0);
  EXPECT_FALSE(record->params().contains("error_code"));
  EXPECT_FALSE(emitted_.back().second.contains("error_code"));
  // A show failure keeps it in the record only.
  record = M::trackShowFailureWithAdType(kType, kSlot, kLoad, adData(), 0, std::string("boom"));
  // The record holds error_code 0 together with a boolean false for success.
  EXPECT_EQ(record->params()["error_code"], 0);
  EXPECT_EQ(record->params()["success"], false);
  EXPECT_FALSE(emitted_.back().second.contains("error_code"));
  EXPECT_EQ(emitted_.back().second["error_msg"], "boom");
  // So does a load failure.
  record = M::trackLoadFailureWithAdType(kType, kSlot, kLoad, std::string("req"), 0, std::nullopt,
                                         std::string("destroyed"));
  // The stage comes from the last argument, here "destroyed", and the absent error message leaves
  // error_msg out rather than writing null.
  EXPECT_EQ(record->params(), (json{{"ad_type", kType},
                                    {"slot_id", kSlot},
                                    {"load_id", kLoad},
                                    {"request_id", "req"},
                                    {"success", false},
                                    {"error_code", 0},
                                    {"stage", "destroyed"}}));
  EXPECT_FALSE(emitted_.back().second.contains("error_code"));
}

// Each case runs one track method, then compares the event name and the sorted key set of both the
// record and the forwarded copy; emitted_ is cleared before each case.
TEST_F(KavrelAdLifecycleMonitorTest, EveryOperationEmitsOnceAndRecordsTheSameEvent) {
  const std::string req = "req-7";
  const std::string player = "avplayer";
  const auto ad = adData();
  struct Case {
    std::function<KavrelAdLifecycleMonitor::Event()> call;
    const char* name;
    json keys;
  };
  const Case cases[] = {
      {[&] { return M::trackLoadStartWithAdType(kType, kSlot, kLoad); },
       "ad_load_start",
       {"ad_type", "load_id", "slot_id"}},
      {[&] { return M::trackShowStartWithAdType(kType, kSlot, kLoad, ad); },
       "ad_show_start",
       {"ad_id", "ad_type", "click_type", "creative_type", "load_id", "request_id", "slot_id",
        "template_id"}},
      {[&] { return M::trackShowSuccessWithAdType(kType, kSlot, kLoad, ad); },
       "ad_show_result",
       {"ad_id", "ad_type", "click_type", "creative_type", "load_id", "request_id", "slot_id", "success",
        "template_id"}},
      {[&] { return M::trackTemplateCreateStartWithAdType(kType, kSlot, kLoad, req, std::string("10010")); },
       "ad_template_create_start",
       {"ad_type", "load_id", "request_id", "slot_id", "template_id"}},
      {[&] { return M::trackVideoPrepareStartWithAdType(kType, kSlot, kLoad, req, player); },
       "ad_video_prepare_start",
       {"ad_type", "load_id", "player_type", "request_id", "slot_id"}},
      {[&] {
         // A failed result with a non-zero code keeps both error_code and error_msg in the record
         // and the forwarded copy.
         return M::trackVideoPrepareResultWithAdType(kType, kSlot, kLoad, req, player, false, 30201,
                                                     std::string("decode"));
       },
       "ad_video_prepare_result",
       {"ad_type", "error_code", "error_msg", "load_id", "player_type", "request_id", "slot_id", "success"}},
      {[&] {
         // A zero code leaves error_code out of both key sets here, while error_msg stays.
         return M::trackVideoPlayErrorWithAdType(kType, kSlot, kLoad, req, player, 0, std::string("stall"));
       },
       "ad_video_play_error",
       {"ad_type", "error_msg", "load_id", "player_type", "request_id", "slot_id"}},
      {[&] { return M::trackActivityLifecycleWithAdType(kType, kSlot, kLoad, req, std::string("onResume")); },
       "ad_activity_lifecycle",
       {"ad_type", "lifecycle_event", "load_id", "request_id", "slot_id"}},
      {[&] { return M::trackLoadFailureWithAdType(kType, kSlot, std::nullopt, 20201, std::string("net")); },
       "ad_load_result",
       {"ad_type", "error_code", "error_msg", "slot_id", "stage", "success"}},
  };
  for (const auto& c : cases) {
    // Any failing expectation inside the loop is labelled with the case's event name.
    SCOPED_TRACE(c.name);
    emitted_.clear();
    const auto record = c.call();
    ASSERT_EQ(emitted_.size(), 1u);
    EXPECT_EQ(emitted_[0].first, c.name);
    EXPECT_EQ(record->eventName(), c.name);
    EXPECT_EQ(keysOf(record->params()), c.keys);
    // The monitor's copy uses the same keys (it adds a duration to result events).
    json monitorKeys = emitted_[0].second;
    monitorKeys.erase("duration_ms");
    EXPECT_EQ(keysOf(monitorKeys), c.keys);
  }
}

TEST_F(KavrelAdLifecycleMonitorTest, RecordsAreMadeWhileReportingIsUnavailable) {
  // With no handler set nothing reaches emitted_, yet the record is still built and returned.
  KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(nullptr);
  const auto record = M::trackActivityLifecycleWithAdType(std::nullopt, kSlot, std::nullopt, std::nullopt,
                                                          std::string("onCreate"));
  EXPECT_TRUE(emitted_.empty());
  // Optional arguments given as nullopt are left out of the params rather than written as null.
  EXPECT_EQ(record->params(), (json{{"slot_id", kSlot}, {"lifecycle_event", "onCreate"}}));
  // A record created with no name and a non-object params value falls back to an empty name and an
  // empty object.
  EXPECT_EQ(KavrelAdLifecycleEvent::create(std::nullopt, json::array())->eventName(), "");
  EXPECT_EQ(KavrelAdLifecycleEvent::create(std::nullopt, json::array())->params(), json::object());
}

}  // namespace
