/*
 * Loads an interstitial from the reference ad endpoint and builds a track engine for it. It fires
 * impression, click, video progress and completion reports, including repeats. It then checks the
 * tracking URLs the endpoint received, with their macros filled, and the ad_track_result events
 * caught through the monitor's test hook. The constructor order matters: the fixture points the
 * Net defaults at the server before the loader's request queue is made and before the track
 * reporter is reset.
 */
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelClickSource.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"
#include "Sources/Tracking/KavrelTrackEngine.h"
#include "Sources/Tracking/KavrelTrackReporter.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/AdEndpoint.h"
#include "Tools/AdServer/AdFixtures.h"
#include "Tools/AdServer/TrackingEndpoint.h"

namespace {

namespace fixtures = kavrel::tools::fixtures;
using kavrel::platform::dispatch::MainQueue;
using nlohmann::json;

constexpr const char* kAppId = "e2e-tracking-app";
constexpr const char* kAppKey = "e2e-tracking-key";

class TrackEngineEndToEndTest : public ::testing::Test {
 protected:
  TrackEngineEndToEndTest() {
    ads_.install(server_.server());
    ads_.registerApp(kAppId, kAppKey);
    tracking_.registerRoutes(server_.server());
    // Both queues are made now, after the fixture pointed the Net defaults at the reference server.
    KavrelAdLoader::configureForTestingWithRequestQueue(KavrelRequestQueue::create(), nullptr, 0);
    // After shutdown, the track reporter builds its queue again on first use, so that queue also
    // targets the reference server.
    KavrelTrackReporter::shutdown();
    KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(
        [this](const std::string& key, const json& params) {
          // Only ad_track_result events are kept. Their count tells the test when every report has
          // finished.
          if (key == "ad_track_result") results_.push_back(params);
        });
  }

  std::shared_ptr<const KavrelAdResponseData> loadInterstitial() {
    std::shared_ptr<const KavrelAdResponseData> loaded;
    bool done = false;
    KavrelAdLoader::loadInterstitialAdWithSlot(
        KavrelInterstitialAdSlot::builder()->withSlotId(fixtures::kInterstitialSlotId)->build(),
        KavrelSdkConfig::builderWithAppId(kAppId, kAppKey)->build(), std::string("e2e-load"),
        [&](const std::shared_ptr<const KavrelAdResponseData>& ad) {
          loaded = ad;
          done = true;
        },
        [&](int64_t code, const std::string& message) {
          ADD_FAILURE() << code << " " << message;
          done = true;
        });
    // runUntil pumps the main queue until a callback sets done or 20 s pass. On failure loaded
    // stays null, and ASSERT_NE catches that.
    EXPECT_TRUE(MainQueue::shared().runUntil([&] { return done; }, 20'000));
    return loaded;
  }

  // Sorted: requests of one report run side by side and may arrive in any order.
  std::multiset<std::string> queriesFor(const std::string& adId, const std::string& event) const {
    std::multiset<std::string> queries;
    for (const auto& hit : tracking_.hitsForPath("/track/" + adId + "/" + event)) queries.insert(hit.query);
    return queries;
  }

  kavrel::test::TestEnvironment env_{kavrel::test::TestEnvironment::Options{.manualQueues = false}};
  kavrel::test::AdServerFixture server_;
  kavrel::tools::AdEndpoint ads_;
  kavrel::tools::TrackingEndpoint tracking_;
  std::vector<json> results_;
};

TEST_F(TrackEngineEndToEndTest, ALoadedAdFiresEachTrackingURLOnceWithItsMacrosFilled) {
  const auto ad = loadInterstitial();
  ASSERT_NE(ad, nullptr);
  const std::string adId = ad->adId().value_or("");
  // The expected ts values equal this single reading, so the macros in all the reports are filled
  // from the same clock value.
  const std::string now = std::to_string(kavrel::platform::dispatch::clock().nowMs());

  auto engine = KavrelTrackEngine::createWithAdData(
      ad, std::string("interstitial"), std::string(fixtures::kInterstitialSlotId), std::string("e2e-load"));
  engine->reportImpression();
  engine->reportImpression();  // suppressed: an impression counts once
  engine->reportClick();
  // A plain click gives src=ur and the auto source gives src=ao.
  engine->reportClickWithSource(std::string(KavrelClickSourceAuto));
  engine->reportVideoProgressStart();
  // Against a 15000 ms duration: 2000 is 13%, below any quartile. 4000 is about 27% and fires 25,
  // and the repeated 4000 fires nothing new. 12000 is 80% and fires both 50 and 75, and 15000
  // fires 100. With the start's p=0 that makes five progress hits.
  for (int64_t position : {2000, 4000, 4000, 12000, 15000}) {
    engine->checkAndReportVideoProgressWithCurrentPosition(position, 15000);
  }
  engine->reportVideoComplete();
  // The second completion is suppressed like the second impression.
  engine->reportVideoComplete();

  // Impression, two clicks, five quartiles and the completion, each with its outcome; plus the two
  // suppressed duplicates.
  ASSERT_TRUE(MainQueue::shared().runUntil([&] { return results_.size() >= 11; }, 20'000));
  using Queries = std::multiset<std::string>;
  EXPECT_EQ(queriesFor(adId, "impression"), Queries{"ts=" + now + "&os=ios"});
  EXPECT_EQ(queriesFor(adId, "click"), (Queries{"src=ur&ts=" + now, "src=ao&ts=" + now}));
  EXPECT_EQ(queriesFor(adId, "progress"), (Queries{"p=0", "p=25", "p=50", "p=75", "p=100"}));
  EXPECT_EQ(queriesFor(adId, "complete"), Queries{"camp=camp-" + adId});
  // The nine hits are 1 impression, 2 clicks, 5 progress and 1 completion. Suppressed duplicates
  // send no request.
  EXPECT_EQ(tracking_.hits().size(), 9u);

  size_t succeeded = 0;
  size_t suppressed = 0;
  for (const auto& result : results_) {
    // Suppressed reports also carry success "true".
    EXPECT_EQ(result["success"], "true");
    EXPECT_EQ(result["ad_id"], adId);
    EXPECT_EQ(result["request_id"], ad->requestId().value_or(""));
    if (result["reason"] == "all_succeeded") {
      ++succeeded;
      // Each tracked event in this fixture carries exactly one URL.
      EXPECT_EQ(result["url_count"], "1");
    } else {
      EXPECT_EQ(result["reason"], "duplicate_suppressed");
      ++suppressed;
    }
  }
  EXPECT_EQ(succeeded, 9u);
  EXPECT_EQ(suppressed, 2u);
}

}  // namespace
