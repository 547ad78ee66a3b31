/*
 * Tests the engine that turns an ad's tracking block into fired URLs and monitor records. The
 * fixture swaps the URL reporter for a recorder that keeps each URL with its callback, so a test
 * decides every outcome later by index through succeed and fail; a second hook collects the
 * lifecycle records the engine emits, mainly ad_track_start and ad_track_result. Engines come from
 * the event and tracking helpers with fixed ad identifiers. The tests cover once-only suppression
 * and when its key is given back, video quartiles, macro filling, result codes, release before
 * outcomes, the SDK monitor fallback and debug traces.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/NotificationCenter.h"
#include "Sources/Model/KavrelAdTracking.h"
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"
#include "Sources/Tracking/KavrelTrackEngine.h"
#include "Sources/Tracking/KavrelTrackReporter.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

namespace fnd = kavrel::platform::foundation;
using nlohmann::json;

// One URL as the engine handed it to the reporter, already after macro replacement, with the
// callback that must later receive its outcome.
struct Fired {
  std::string URL;
  std::shared_ptr<KavrelTrackCallback> callback;
};

// Builds an event of the given numeric type with one URL per string and no required macros; a
// nullopt reportOnce passes "not set" so the engine applies the type's default, while true or
// false overrides it.
std::shared_ptr<const KavrelTrackingEvent> event(int64_t type, std::vector<std::string> URLs,
                                                 std::optional<bool> reportOnce = std::nullopt) {
  KavrelTrackingEvent::URLList list;
  for (auto& URL : URLs) list.push_back(KavrelTrackingURL::create(std::move(URL), {}));
  return KavrelTrackingEvent::create(type, std::move(list), reportOnce.has_value(),
                                     reportOnce.value_or(false));
}

// Wraps events and a macro map into a tracking block; the macro map supplies values for
// placeholders in the URLs.
std::shared_ptr<const KavrelAdTracking> tracking(KavrelAdTracking::EventList events,
                                                 KavrelAdTracking::MacroMap macros = {}) {
  return KavrelAdTracking::create(1, std::move(events), std::move(macros));
}

class KavrelTrackEngineTest : public ::testing::Test {
 protected:
  // Installs both hooks before any engine exists, so every report in each test lands in fired_ and
  // events_ rather than going out for real.
  KavrelTrackEngineTest() {
    KavrelTrackEngine::setURLReporterForTesting(
        [this](const std::string& URL, std::shared_ptr<KavrelTrackCallback> callback) {
          fired_.push_back({URL, std::move(callback)});
        });
    KavrelTrackEngine::setMonitorSinkForTesting(
        [this](const std::shared_ptr<const KavrelAdLifecycleEvent>& event) { events_.push_back(event); });
  }

  // The ad type, load id, request id and ad id given here come back in results (ad_id "ad-1",
  // request_id "req-1", ad_type "reward_video") and in the duplicate log line (loadId=load-1).
  std::shared_ptr<KavrelTrackEngine> engine(std::shared_ptr<const KavrelAdTracking> block) {
    return KavrelTrackEngine::createWithTracking(std::move(block), std::string("reward_video"),
                                                 std::string("slot-1"), std::string("load-1"),
                                                 std::string("req-1"), std::string("ad-1"));
  }
  // Lets a test check only the URLs a later call added, by starting at the count taken before it.
  std::vector<std::string> firedURLs(size_t from = 0) const {
    std::vector<std::string> URLs;
    for (size_t i = from; i < fired_.size(); ++i) URLs.push_back(fired_[i].URL);
    return URLs;
  }
  // at() makes a wrong index throw instead of reading past the end; each outcome goes to the
  // callback the engine gave with that URL.
  void succeed(size_t index) { fired_.at(index).callback->onSuccessWithURL(fired_[index].URL); }
  // The failure carries "HTTP error: 500", which the debug test expects back as a trace message.
  void fail(size_t index) {
    fired_.at(index).callback->onFailureWithURL(
        fired_[index].URL, fnd::Error{"com.kavrel.sdk.track_reporter", 2, "HTTP error: 500", {}});
  }
  // The last ad_track_result record.
  json lastResult() const {
    // Walks from the newest record back; returns JSON null when no result exists yet.
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
      if ((*it)->eventName() == "ad_track_result") return (*it)->params();
    }
    return nullptr;
  }
  // Counting results lets a test see exactly when a new one appears, since events_ is not cleared
  // between loop cases.
  size_t resultCount() const {
    size_t n = 0;
    for (const auto& e : events_) n += e->eventName() == "ad_track_result" ? 1 : 0;
    return n;
  }

  // Provides the run loop that runUntilIdle drains; debug traces are delivered only through it.
  kavrel::test::TestEnvironment env_;
  std::vector<Fired> fired_;
  std::vector<std::shared_ptr<const KavrelAdLifecycleEvent>> events_;
};

// For each type, reports twice under no flag, true and false, and expects one URL when
// flag.value_or(default) is true, else two; for example click (2) with no flag fires twice, but
// with flag true fires once.
TEST_F(KavrelTrackEngineTest, ReportOnceTable) {
  using Op = std::function<void(KavrelTrackEngine&)>;
  // A numeric event type, the engine call that reports it, and whether that type is once-only when
  // the event sets no flag.
  struct Case {
    const char* name;
    int64_t type;
    Op op;
    bool onceByDefault;
  };
  const Case cases[] = {
      {"impression", 1, [](auto& e) { e.reportImpression(); }, true},
      {"click", 2, [](auto& e) { e.reportClick(); }, false},
      {"close", 3, [](auto& e) { e.reportAdClose(); }, true},
      {"clickSuccess", 4, [](auto& e) { e.reportClickSuccessWithSource(std::string("user")); }, false},
      {"clickFail", 5, [](auto& e) { e.reportClickFailWithSource(std::string("user")); }, false},
      {"videoComplete", 7, [](auto& e) { e.reportVideoComplete(); }, true},
      {"endCard", 8, [](auto& e) { e.reportEndCardShow(); }, false},
      {"skip", 9, [](auto& e) { e.reportSkip(); }, true},
      {"pause", 10, [](auto& e) { e.reportVideoPause(); }, false},
      {"resume", 11, [](auto& e) { e.reportVideoResume(); }, false},
      {"rewardVerify", 15, [](auto& e) { e.reportRewardVerify(); }, false},
  };
  for (const auto& c : cases) {
    for (std::optional<bool> flag :
         {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
      SCOPED_TRACE(std::string(c.name) + " flag=" + (flag ? (*flag ? "true" : "false") : "none"));
      fired_.clear();
      events_.clear();
      // A fresh engine per case, so once keys taken in one case cannot suppress the next.
      auto e = engine(tracking({event(c.type, {"https://t.kavrel.example/e"}, flag)}));
      c.op(*e);
      c.op(*e);
      const bool once = flag.value_or(c.onceByDefault);
      EXPECT_EQ(fired_.size(), once ? 1u : 2u);
      if (once) {
        // The duplicate is still reported, as a suppressed track.
        ASSERT_EQ(events_.size(), 3u);
        EXPECT_EQ(events_[1]->eventName(), "ad_track_start");
        EXPECT_EQ(events_[2]->eventName(), "ad_track_result");
        EXPECT_EQ(events_[2]->params()["reason"], "duplicate_suppressed");
        EXPECT_EQ(events_[2]->params()["success"], true);
        EXPECT_EQ(events_[2]->params()["error_code"], 0);
        // The suppressed result names the same track type the engine's static table gives for this
        // event type.
        EXPECT_EQ(events_[2]->params()["track_type"],
                  KavrelTrackEngine::trackTypeForEventType(c.type, std::nullopt));
      }
    }
  }
}

// Trace: two URLs fire; fail(0) leaves one pending, so the key stays; fail(1) gives it back; the
// third report fires indices 2 and 3; one success there keeps the key even though 3 failed.
TEST_F(KavrelTrackEngineTest, AOnceEventWhoseURLsAllFailedMayFireAgainButNotAfterOneSuccess) {
  auto e = engine(tracking({event(1, {"https://t.kavrel.example/a", "https://t.kavrel.example/b"})}));
  e->reportImpression();
  ASSERT_EQ(fired_.size(), 2u);
  fail(0);
  e->reportImpression();  // one URL still pending: the key is still taken
  EXPECT_EQ(fired_.size(), 2u);
  fail(1);
  e->reportImpression();  // both failed: given back
  ASSERT_EQ(fired_.size(), 4u);
  succeed(2);
  fail(3);
  e->reportImpression();
  EXPECT_EQ(fired_.size(), 4u);
}

TEST_F(KavrelTrackEngineTest, EventsOfOneTypeHaveTheirOwnOnceKeys) {
  // Debug mode is needed for the skip line to be logged; the handler keeps only messages starting
  // with the prefix (rfind at 0).
  KavrelLogger::setDebugMode(true);
  std::vector<std::string> lines;
  KavrelLogger::setOutputHandler([&](int64_t, const std::string&, const std::string& message) {
    if (message.rfind("Track skipped: reportOnce duplicate", 0) == 0) lines.push_back(message);
  });
  auto e = engine(
      tracking({event(1, {"https://t.kavrel.example/first"}), event(2, {"https://t.kavrel.example/click"}),
                event(1, {"https://t.kavrel.example/second"})}));
  // Both type-1 events fire for one impression while the click event between them does not.
  e->reportImpression();
  ASSERT_EQ(firedURLs(),
            (std::vector<std::string>{"https://t.kavrel.example/first", "https://t.kavrel.example/second"}));
  fail(0);  // only the first event's key comes back
  // The second impression event's key is still held by its pending URL, so only the first fires
  // and the second is logged as a duplicate.
  e->reportImpression();
  EXPECT_EQ(firedURLs(2), std::vector<std::string>{"https://t.kavrel.example/first"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Track skipped: reportOnce duplicate, eventType=IMPRESSION, key=IMPRESSION:1:, loadId=load-1");
}

TEST_F(KavrelTrackEngineTest, VideoQuartilesFireOnceEachInAscendingOrder) {
  auto e = engine(tracking({event(6, {"https://t.kavrel.example/p?p=__PROGRESS__&src=__CLICK_SOURCE__"})}));
  // Pulls the filled __PROGRESS__ value out of each URL fired from index `from`, the text between
  // "p=" and the first "&".
  auto progressOf = [&](size_t from) {
    std::vector<std::string> progress;
    for (const auto& URL : firedURLs(from))
      progress.push_back(URL.substr(URL.find("p=") + 2, URL.find('&') - URL.find("p=") - 2));
    return progress;
  };
  e->reportVideoProgressStart();
  // Calling the start twice still fires "0" once.
  e->reportVideoProgressStart();
  EXPECT_EQ(progressOf(0), std::vector<std::string>{"0"});
  const std::pair<int64_t, std::vector<std::string>> steps[] = {
      {100, {}}, {300, {"25"}}, {300, {}}, {800, {"50", "75"}}, {1000, {"100"}}, {1000, {}}};
  // With duration 1000: 100 reaches nothing, 300 reaches 25 once, 800 passes 50 and 75 in one
  // call, which fire in ascending order, and 1000 gives 100 once.
  for (const auto& [position, expected] : steps) {
    const size_t before = fired_.size();
    e->checkAndReportVideoProgressWithCurrentPosition(position, 1000);
    EXPECT_EQ(progressOf(before), expected) << position;
  }
  // The click source macro is not the progress report's to fill.
  EXPECT_EQ(fired_[1].URL, "https://t.kavrel.example/p?p=25&src=__CLICK_SOURCE__");
  std::vector<std::string> trackTypes;
  for (const auto& event : events_) {
    if (event->eventName() == "ad_track_start") trackTypes.push_back(event->params()["track_type"]);
  }
  EXPECT_EQ(trackTypes,
            (std::vector<std::string>{"video_progress_0", "video_progress_25", "video_progress_50",
                                      "video_progress_75", "video_progress_100"}));

  // A fresh engine, because the first one has already used every quartile.
  auto other = engine(tracking({event(6, {"https://t.kavrel.example/p"})}));
  const size_t before = fired_.size();
  // A zero or negative duration, or a negative position, fires nothing.
  other->checkAndReportVideoProgressWithCurrentPosition(500, 0);
  other->checkAndReportVideoProgressWithCurrentPosition(500, -1);
  other->checkAndReportVideoProgressWithCurrentPosition(-800, 1000);
  EXPECT_EQ(fired_.size(), before);
  // Positions far beyond the duration reach every quartile without overflowing.
  other->checkAndReportVideoProgressWithCurrentPosition(std::numeric_limits<int64_t>::max(), 1);
  // Four reports, the quartiles a position check can reach, with no wrap from the huge position.
  EXPECT_EQ(fired_.size(), before + 4);
}

// The engine's own click source replaces the block's "server" value for __CLICK_SOURCE__: the URL
// gets a short code ("ao" for auto, "ur" for user), while the monitor record keeps the full word;
// reportClick with no source counts as "user".
TEST_F(KavrelTrackEngineTest, ClickSourceFillsTheMacroAndTheMonitorEvent) {
  auto e = engine(tracking({event(2, {"https://t.kavrel.example/c?s=__CLICK_SOURCE__&m=__M__"})},
                           {{"__M__", "v"}, {"__CLICK_SOURCE__", "server"}}));
  e->reportClickWithSource(std::string("auto"));
  e->reportClick();
  EXPECT_EQ(firedURLs(), (std::vector<std::string>{"https://t.kavrel.example/c?s=ao&m=v",
                                                   "https://t.kavrel.example/c?s=ur&m=v"}));
  // Two start records only, since no outcomes are delivered.
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0]->params()["click_source"], "auto");
  EXPECT_EQ(events_[1]->params()["click_source"], "user");
}

// Codes: -2 for no tracking block (without url_count), -3 when the block has no URLs for the type,
// -4 when every URL is empty after replacement, and -1 with 0 for outcomes.
TEST_F(KavrelTrackEngineTest, ResultCodes) {
  // Skipped reports.
  engine(nullptr)->reportImpression();
  EXPECT_EQ(lastResult()["error_code"], -2);
  EXPECT_EQ(lastResult()["reason"], "tracking_unavailable");
  EXPECT_EQ(lastResult()["success"], false);
  EXPECT_FALSE(lastResult().contains("url_count"));
  engine(tracking({event(2, {"https://t.kavrel.example/c"})}))->reportImpression();
  EXPECT_EQ(lastResult()["error_code"], -3);
  EXPECT_EQ(lastResult()["reason"], "no_event_urls");
  EXPECT_TRUE(fired_.empty());

  // Every URL empty after replacement: nothing fired, and the once key stays taken.
  auto empty = engine(tracking({event(1, {"", "__GONE__"})}, {{"__GONE__", ""}}));
  empty->reportImpression();
  EXPECT_TRUE(fired_.empty());
  EXPECT_EQ(lastResult()["error_code"], -4);
  EXPECT_EQ(lastResult()["reason"], "macro_replacement_failed_or_empty_url");
  EXPECT_EQ(lastResult()["url_count"], 0);
  empty->reportImpression();
  EXPECT_EQ(lastResult()["reason"], "duplicate_suppressed");

  // Outcome counts.
  struct Case {
    std::vector<bool> outcomes;
    bool success;
    int64_t code;
    const char* reason;
  };
  const Case cases[] = {{{true, true, true}, true, 0, "all_succeeded"},
                        {{true, false, true}, false, -1, "partial_failure"},
                        {{false, false, false}, false, -1, "all_failed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    fired_.clear();
    // Two click events with 2 and 1 URLs give three fired URLs that share one result.
    auto e = engine(tracking({event(2, {"https://t.kavrel.example/1", "https://t.kavrel.example/2"}),
                              event(2, {"https://t.kavrel.example/3"})}));
    e->reportClick();
    ASSERT_EQ(fired_.size(), 3u);
    const size_t results = resultCount();
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(resultCount(), results);  // one result, once every outcome is in
      c.outcomes[i] ? succeed(i) : fail(i);
    }
    // A fourth outcome after the result must not make a second one.
    fired_[0].callback->onSuccessWithURL("late");  // outcomes beyond the expected number are ignored
    ASSERT_EQ(resultCount(), results + 1);
    const json result = lastResult();
    EXPECT_EQ(result["success"], c.success);
    EXPECT_EQ(result["error_code"], c.code);
    EXPECT_EQ(result["reason"], c.reason);
    EXPECT_EQ(result["url_count"], 3);
    // For {true, false, true} the counts are 2 successes and 1 failure, which is reported as
    // partial_failure with code -1.
    const int64_t successes = std::count(c.outcomes.begin(), c.outcomes.end(), true);
    EXPECT_EQ(result["success_count"], successes);
    EXPECT_EQ(result["failure_count"], 3 - successes);
    EXPECT_EQ(result["ad_id"], "ad-1");
    EXPECT_EQ(result["request_id"], "req-1");
  }
}

// The recorded callbacks outlive the engine, so the test can still deliver redirect, success and
// failure to them; none adds a record.
TEST_F(KavrelTrackEngineTest, AnEngineReleasedBeforeItsOutcomesReportsNothingMore) {
  auto e = engine(tracking({event(1, {"https://t.kavrel.example/a", "https://t.kavrel.example/b"}),
                            event(6, {"https://t.kavrel.example/p"})}));
  e->reportImpression();
  e.reset();
  const size_t before = events_.size();
  fired_[0].callback->onRedirectFromURL(fired_[0].URL, "https://t.kavrel.example/r", 1);
  succeed(0);
  fail(1);
  EXPECT_EQ(events_.size(), before);
}

// With the sink cleared, records go to the shared SDK monitor, whose handler receives every value
// as a string.
TEST_F(KavrelTrackEngineTest, WithoutASinkTheSdkMonitorGetsStringParameters) {
  KavrelTrackEngine::setMonitorSinkForTesting(nullptr);
  std::vector<std::pair<std::string, json>> emitted;
  KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(
      [&](const std::string& key, const json& params) { emitted.emplace_back(key, params); });
  auto e = engine(tracking({event(
      1, {"https://t.kavrel.example/1", "https://t.kavrel.example/2", "https://t.kavrel.example/3"})}));
  e->reportImpression();
  succeed(0);
  fail(1);
  succeed(2);
  e->reportImpression();
  // Start and result for the first impression, then start and duplicate result for the second.
  ASSERT_EQ(emitted.size(), 4u);
  EXPECT_EQ(emitted[0].first, "ad_track_start");
  EXPECT_EQ(emitted[1].first, "ad_track_result");
  const json& result = emitted[1].second;
  EXPECT_EQ(result["success"], "false");
  EXPECT_EQ(result["error_code"], "-1");
  EXPECT_EQ(result["reason"], "partial_failure");
  EXPECT_EQ(result["url_count"], "3");
  EXPECT_EQ(result["success_count"], "2");
  EXPECT_EQ(result["failure_count"], "1");
  EXPECT_EQ(result["track_type"], "impression");
  EXPECT_EQ(result["ad_type"], "reward_video");
  EXPECT_TRUE(result.contains("duration_ms"));
  EXPECT_EQ(emitted[3].second["reason"], "duplicate_suppressed");
  EXPECT_EQ(emitted[3].second["success"], "true");
  // Unlike the sink form, where the duplicate result carried error_code 0, the monitor form has no
  // error_code at all.
  EXPECT_FALSE(emitted[3].second.contains("error_code"));
}

// Traces are posted as notifications under KavrelTrackDebugEventNotification and only reach
// observers when the run loop runs.
TEST_F(KavrelTrackEngineTest, DebugModeTracesEachStepOnTheMainQueue) {
  std::vector<json> traces;
  auto token = fnd::NotificationCenter::defaultCenter()->addObserver(
      KavrelTrackDebugEventNotification,
      [&](const std::string&, const json& userInfo) { traces.push_back(userInfo); });
  const auto block = tracking({event(6, {"https://t.kavrel.example/p?p=__PROGRESS__"}, false),
                               event(1, {"https://t.kavrel.example/i?secret=1"})});
  engine(block)->reportImpression();  // not in debug mode: no trace
  env_.runUntilIdle();
  EXPECT_TRUE(traces.empty());

  KavrelLogger::setDebugMode(true);
  // Expected order: one config trace, the impression's trigger and success (index 1), the progress
  // trigger and failure (index 2), then the skip on a null block.
  auto e = engine(block);
  e->reportImpression();
  succeed(1);
  e->reportVideoProgress(25);
  fail(2);
  engine(nullptr)->reportSkip();
  EXPECT_TRUE(traces.empty());  // posted, not delivered inline
  env_.runUntilIdle();

  std::vector<std::string> kinds;
  for (const auto& t : traces) kinds.push_back(t["kind"]);
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"config", "trigger", "success", "trigger", "failure", "skipped"}));
  // The config trace shows only the progress event, with its explicit report_once false, under the
  // type video_progress_unknown.
  EXPECT_EQ(traces[0]["trackType"], "video_progress_unknown");
  EXPECT_EQ(json::parse(traces[0]["trackingJSON"].get<std::string>()),
            json::parse(R"({"events":[{"event":"VIDEO_PROGRESS","report_once":false,
                "urls":[{"url":"https://t.kavrel.example/p?p=__PROGRESS__","required_macros":[]}]}]})"));
  EXPECT_EQ(traces[1]["url"], "https://t.kavrel.example/i?secret=1");  // unredacted, for developer tools
  EXPECT_EQ(traces[1]["adId"], "ad-1");
  EXPECT_EQ(traces[3]["progress"], 25);
  EXPECT_EQ(traces[4]["message"], "HTTP error: 500");
  EXPECT_EQ(traces[5]["message"], "tracking unavailable");
  EXPECT_EQ(traces[5]["trackType"], "skip");
}

// Any type outside the named ones, such as 0, 17 or -1, maps to "unknown"; type 6 depends on the
// progress, and only 0, 25, 50, 75 and 100 get their own names.
TEST(KavrelTrackEngineTypes, TrackTypeTable) {
  const std::pair<int64_t, const char*> table[] = {
      {1, "impression"},   {2, "click"},          {3, "ad_close"},     {4, "click_success"},
      {5, "click_fail"},   {7, "video_complete"}, {8, "endcard_show"}, {9, "skip"},
      {10, "video_pause"}, {11, "video_resume"},  {12, "video_mute"},  {13, "fullscreen"},
      {14, "ad_expand"},   {15, "reward_verify"}, {16, "dislike"},     {0, "unknown"},
      {17, "unknown"},     {-1, "unknown"}};
  for (const auto& [type, name] : table)
    EXPECT_EQ(KavrelTrackEngine::trackTypeForEventType(type, std::nullopt), name);
  EXPECT_EQ(KavrelTrackEngine::trackTypeForEventType(6, 0), "video_progress_0");
  EXPECT_EQ(KavrelTrackEngine::trackTypeForEventType(6, 75), "video_progress_75");
  EXPECT_EQ(KavrelTrackEngine::trackTypeForEventType(6, 30), "video_progress_unknown");
  EXPECT_EQ(KavrelTrackEngine::trackTypeForEventType(6, std::nullopt), "video_progress_unknown");
}

}  // namespace
