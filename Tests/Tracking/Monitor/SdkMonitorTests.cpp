/*
 * Checks KavrelSdkMonitor, which turns ad and SDK lifecycle calls into keyed events whose
 * parameter values are strings. A start call records a time under a key built from the call's
 * identifiers. The matching result call consumes that time and adds duration_ms from the test
 * clock; a result with no recorded start gets no duration. Most tests capture emitted events with
 * a test handler; others configure the shared reporter with a recorder and flush it, or read debug
 * audits through AuditRecorder. Bootstrap events are buffered until a reporter exists, then
 * replayed in order.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Sources/Tracking/KavrelAdFlowContext.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tracking/LogPipeline/LogPipelineTestSupport.h"

namespace {

using nlohmann::json;

struct Emitted {
  std::string key;
  json params;
};

class SdkMonitorTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  std::shared_ptr<KavrelSdkMonitor> monitor_ = KavrelSdkMonitor::sharedMonitor();
  std::vector<Emitted> emitted_;

  void captureWithHandler() {
    // Each emitted event is appended with its key and parameters; last() assumes at least one
    // event was emitted.
    monitor_->setTrackHandlerForTesting([this](const std::string& key, const json& params) {
      emitted_.push_back({key, params});
    });
  }
  const json& last() { return emitted_.back().params; }
};

TEST_F(SdkMonitorTest, NothingIsRecordedWhileReportingIsUnavailable) {
  // This start comes before any handler exists, so it is not kept; the later result is emitted but
  // carries no duration_ms.
  monitor_->trackAdLoadStartWithAdType("banner", "s1", "L1");
  captureWithHandler();
  env_.clock()->advance(50);
  monitor_->trackAdLoadResultWithAdType("banner", "s1", "L1", "R1", true, std::nullopt, std::nullopt,
                                        std::nullopt, 0, std::nullopt);
  ASSERT_EQ(emitted_.size(), 1u);
  EXPECT_EQ(emitted_[0].key, "ad_load_result");
  EXPECT_FALSE(last().contains("duration_ms"));
}

TEST_F(SdkMonitorTest, DurationsPairStartsWithOneResultEach) {
  captureWithHandler();
  monitor_->trackAdShowStartWithAdType("splash", "s1", "L1", "R1", "A1", "T1", "img", "cta");
  EXPECT_EQ(last(), json({{"ad_type", "splash"},
                          {"slot_id", "s1"},
                          {"load_id", "L1"},
                          {"request_id", "R1"},
                          {"ad_id", "A1"},
                          {"template_id", "T1"},
                          {"creative_type", "img"},
                          {"click_type", "cta"}}));
  env_.clock()->advance(1234);
  monitor_->trackAdShowResultWithAdType("splash", "s1", "L1", "R1", "A1", false, "T1", "img", "cta", 30101,
                                        "render");
  // Values are strings: 1234 ms on the test clock becomes "1234", and booleans and codes are
  // turned into text the same way.
  EXPECT_EQ(last()["duration_ms"], "1234");
  EXPECT_EQ(last()["success"], "false");
  EXPECT_EQ(last()["error_code"], "30101");
  EXPECT_EQ(last()["error_msg"], "render");
  // The first result consumed the start, so this one has no duration, and an error code of 0 is
  // left out.
  monitor_->trackAdShowResultWithAdType("splash", "s1", "L1", "R1", "A1", true, "T1", "img", "cta", 0,
                                        std::nullopt);
  EXPECT_FALSE(last().contains("duration_ms"));
  EXPECT_FALSE(last().contains("error_code"));

  // Two starts of one track type share a key: the second replaces the first time.
  monitor_->trackAdTrackStartWithAdType("banner", "s1", "L2", "R", "A", "click", "user");
  env_.clock()->advance(100);
  monitor_->trackAdTrackStartWithAdType("banner", "s1", "L2", "R", "A", "click", "user");
  env_.clock()->advance(30);
  // Only the second start counts, giving 30 ms rather than 130; for these arguments url_count is
  // kept and failure_count is absent.
  monitor_->trackAdTrackResultWithAdType("banner", "s1", "L2", "R", "A", "click", true, 0, "user", "ok", 2, 2,
                                         -1);
  EXPECT_EQ(last()["duration_ms"], "30");
  EXPECT_EQ(last()["url_count"], "2");
  EXPECT_FALSE(last().contains("failure_count"));
  EXPECT_EQ(last()["reason"], "ok");
  // Optional arguments left off drop their keys, and the start was used up by the result above.
  monitor_->trackAdTrackResultWithAdType("banner", "s1", "L2", "R", "A", "click", true, 0);
  EXPECT_FALSE(last().contains("duration_ms"));
  EXPECT_FALSE(last().contains("url_count"));
  EXPECT_FALSE(last().contains("click_source"));
}

TEST_F(SdkMonitorTest, RequestEventsCarryTheContextAndItsEncodings) {
  captureWithHandler();
  auto context = KavrelAdFlowContext::create("reward_video", "s1", "L1", "R1", std::nullopt, 2);
  monitor_->trackAdRequestStartWithContext(context);
  EXPECT_EQ(last(), json({{"ad_type", "reward_video"},
                          {"slot_id", "s1"},
                          {"load_id", "L1"},
                          {"request_id", "R1"},
                          {"attempt_no", "2"}}));
  env_.clock()->advance(7);
  // An http_status and error_code of 0 are left out.
  monitor_->trackAdRequestResultWithContext(context, false, 0, 0, "timeout", "network");
  EXPECT_EQ(last()["duration_ms"], "7");
  EXPECT_FALSE(last().contains("http_status"));
  EXPECT_FALSE(last().contains("error_code"));
  EXPECT_EQ(last()["stage"], "network");
  // A retry delay of 0 is kept, while a negative one is dropped.
  monitor_->trackAdRequestRetryWithContext(context, "timeout", 0);
  EXPECT_EQ(last()["retry_delay_ms"], "0");
  monitor_->trackAdRequestRetryWithContext(context, "timeout", -1);
  EXPECT_FALSE(last().contains("retry_delay_ms"));
  const size_t before = emitted_.size();
  // A null context emits nothing.
  monitor_->trackAdRequestStartWithContext(nullptr);
  EXPECT_EQ(emitted_.size(), before);

  // Without a load id the request key uses the request id; with neither, "null".
  auto byRequest = KavrelAdFlowContext::create("banner", "s", std::nullopt, "R9", std::nullopt, 1);
  auto anonymous = KavrelAdFlowContext::create("banner", "s", std::nullopt, std::nullopt, std::nullopt, 1);
  monitor_->trackAdRequestStartWithContext(byRequest);
  env_.clock()->advance(5);
  monitor_->trackAdRequestStartWithContext(anonymous);
  env_.clock()->advance(5);
  // byRequest's key, from R9, was started at 0 and anonymous's "null" key at 5; the keys differ,
  // so both starts survive and give 10 and 5.
  monitor_->trackAdRequestResultWithContext(byRequest, true, 200, 0, std::nullopt, std::nullopt);
  EXPECT_EQ(last()["duration_ms"], "10");
  EXPECT_EQ(last()["http_status"], "200");
  monitor_->trackAdRequestResultWithContext(anonymous, true, 200, 0, std::nullopt, std::nullopt);
  EXPECT_EQ(last()["duration_ms"], "5");
}

TEST_F(SdkMonitorTest, FlowContextClampsAttemptsAndKeepsValuesOnEmptyUpdates) {
  // Attempts below 1 become 1.
  for (int64_t attempt : {0, -5}) {
    EXPECT_EQ(
        KavrelAdFlowContext::create("a", "s", "l", "r", std::nullopt, attempt)->eventParams()["attempt_no"],
        "1");
  }
  auto context = KavrelAdFlowContext::create("a", "s", "l", "r", "ad", 3);
  // An empty request id, an empty ad id and attempt 0 keep every value; a new id and attempt 4
  // replace only those two.
  auto same = context->contextByUpdatingRequestId(std::nullopt, std::nullopt, 0);
  EXPECT_EQ(same->eventParams(), context->eventParams());
  auto next = context->contextByUpdatingRequestId("r2", std::nullopt, 4);
  EXPECT_EQ(next->requestId(), "r2");
  EXPECT_EQ(next->adId(), "ad");
  EXPECT_EQ(next->attemptNo(), 4);
}

TEST_F(SdkMonitorTest, SkanCheckReportsMissingIdentifiers) {
  captureWithHandler();
  // 5 required with 2 missing fails, with error code -1 and a message that names the missing
  // count.
  monitor_->trackSkanConfigCheckWithRequestId("R", "A", true, "4.0", 5, 2);
  EXPECT_EQ(last(), json({{"request_id", "R"},
                          {"ad_id", "A"},
                          {"enabled", "true"},
                          {"version", "4.0"},
                          {"required_id_count", "5"},
                          {"missing_id_count", "2"},
                          {"success", "false"},
                          {"stage", "skan_config_validation"},
                          {"reason", "configuration_only"},
                          {"error_code", "-1"},
                          {"error_msg", "Missing 2 required SKAdNetwork identifiers"}}));
  // Disabled counts as success; a negative required count becomes 0, and no error keys are set.
  monitor_->trackSkanConfigCheckWithRequestId("R", "A", false, "4.0", -3, 0);
  EXPECT_EQ(last()["success"], "true");
  EXPECT_EQ(last()["reason"], "disabled");
  EXPECT_EQ(last()["required_id_count"], "0");
  EXPECT_FALSE(last().contains("error_code"));
  EXPECT_FALSE(last().contains("error_msg"));
}

TEST_F(SdkMonitorTest, SdkEventsCarryBuildParametersAndTheirDurations) {
  captureWithHandler();
  // Init start carries the build parameters; here build_id and commit are empty strings.
  monitor_->trackSdkInitStart();
  EXPECT_EQ(last(), json({{"is_pack_sk", "1"}, {"is_pack_ac", "1"}, {"build_id", ""}, {"commit", ""}}));
  env_.clock()->advance(40);
  monitor_->trackSdkInitResultWithSuccess(true, 0);
  EXPECT_EQ(last()["duration_ms"], "40");
  EXPECT_EQ(last()["success"], "true");
  monitor_->trackSdkStartStart();
  EXPECT_EQ(last(), json::object());
  // The clock has not moved since trackSdkStartStart, giving "0".
  monitor_->trackSdkStartResultWithSuccess(false, 10401, "timeout");
  EXPECT_EQ(last()["duration_ms"], "0");
  EXPECT_EQ(last()["error_code"], "10401");
  monitor_->trackRemoteConfigStart();
  monitor_->trackRemoteConfigResultWithSuccess(true, 0);
  EXPECT_EQ(emitted_.back().key, "remote_config_result");
  EXPECT_EQ(last()["duration_ms"], "0");
}

// With debug mode on, the audit gets its own names (exposure_fail for a failed impression result,
// click_attempt, load_parse_error) with phase and route added, while the emitted parameters have
// neither.
TEST_F(SdkMonitorTest, DebugAuditUsesThePhaseNameWhileThePipelineGetsThePlainParameters) {
  kavrel::test::AuditRecorder audit;
  KavrelLogger::setDebugMode(true);
  captureWithHandler();
  monitor_->trackAdTrackResultWithAdType("banner", "s", "L", "R", "A", "impression", false, 0, "auto");
  monitor_->trackAdTrackStartWithAdType("banner", "s", "L", "R", "A", "click", std::nullopt);
  monitor_->trackAdRequestParseErrorWithAdType("banner", "s", "R", "protobuf", 20403, "bad");
  monitor_->trackAdBidResultWithParams({{"price", "1"}});
  KavrelLogger::setDebugMode(false);
  const auto exposure = audit.named("exposure_fail");
  ASSERT_EQ(exposure.size(), 1u);
  EXPECT_EQ(exposure[0]["phase"], "ad_track_result");
  EXPECT_EQ(exposure[0]["route"], "auto");
  EXPECT_EQ(audit.named("click_attempt").size(), 1u);
  EXPECT_EQ(audit.named("load_parse_error").size(), 1u);
  EXPECT_EQ(audit.named("ad_bid_result").size(), 1u);
  EXPECT_FALSE(emitted_[0].params.contains("phase"));
  EXPECT_FALSE(emitted_[0].params.contains("route"));
  // The parse-error event, the third one emitted, has no load_id.
  EXPECT_FALSE(emitted_[2].params.contains("load_id"));
}

// The monitor hands the maps it builds on to the reporter without a copy: the audit, which reads them
// first, and the stored event must both get the whole map.
TEST_F(SdkMonitorTest, BuiltParametersReachTheAuditAndThePipelineWhole) {
  // Events flow through the shared reporter into a recorder and are read back after a flush.
  auto recorder = kavrel::test::configureSharedReporterWithRecorder((env_.dataRoot() / "p.db").string());
  kavrel::test::AuditRecorder audit;
  KavrelLogger::setDebugMode(true);
  monitor_->trackAdTrackStartWithAdType("banner", "s", "L", "R", "A", "click", "auto");
  monitor_->trackAdBidResultWithParams({{"price", "1"}});
  KavrelLogger::setDebugMode(false);
  ASSERT_TRUE(kavrel::test::flushSharedReporter());
  const json built = {{"ad_type", "banner"},   {"slot_id", "s"}, {"load_id", "L"},
                      {"request_id", "R"},     {"ad_id", "A"},   {"track_type", "click"},
                      {"click_source", "auto"}};
  const auto events = recorder->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->eventParams(), built);
  EXPECT_EQ(events[1]->eventParams(), json({{"price", "1"}}));
  const auto attempt = audit.named("click_attempt");
  ASSERT_EQ(attempt.size(), 1u);
  EXPECT_EQ(attempt[0]["slot_id"], "s");
  EXPECT_EQ(attempt[0]["route"], "auto");
  ASSERT_EQ(audit.named("ad_bid_result").size(), 1u);
  EXPECT_EQ(audit.named("ad_bid_result")[0]["price"], "1");
}

TEST_F(SdkMonitorTest, BootstrapEventsWaitForTheReporterAndReplayInOrder) {
  // The empty key is dropped and null parameters become {}, so two events are kept.
  monitor_->bufferBootstrapEventKey("sdk_init_start", {{"a", "1"}});
  monitor_->bufferBootstrapEventKey("", json::object());
  monitor_->bufferBootstrapEventKey("sdk_init_result", nullptr);
  monitor_->replayBootstrapEvents();  // nothing can receive them yet: kept
  EXPECT_EQ(monitor_->bootstrapEventCountForTesting(), 2u);
  auto recorder = kavrel::test::configureSharedReporterWithRecorder((env_.dataRoot() / "m.db").string());
  monitor_->replayBootstrapEvents();
  // An empty key sent directly is not recorded either, so only the two replayed events arrive.
  monitor_->trackEventKey("", json::object());
  ASSERT_TRUE(kavrel::test::flushSharedReporter());
  const auto events = recorder->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->eventKey(), "sdk_init_start");
  EXPECT_EQ(events[0]->eventParams(), json({{"a", "1"}}));
  EXPECT_EQ(events[1]->eventKey(), "sdk_init_result");
  EXPECT_EQ(events[1]->eventParams(), json::object());
  EXPECT_EQ(monitor_->bootstrapEventCountForTesting(), 0u);
  monitor_->bufferBootstrapEventKey("x", json::object());
  // Discarding empties the buffer without sending anything.
  monitor_->discardBootstrapEvents();
  EXPECT_EQ(monitor_->bootstrapEventCountForTesting(), 0u);
}

}  // namespace
