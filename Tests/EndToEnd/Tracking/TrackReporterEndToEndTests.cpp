/*
 * Runs the static track reporter against the reference server's tracking endpoint. It covers
 * trimming of the reported URL and a single GET with no body, redirects followed by hand up to ten
 * hops, failure codes for bad Location answers, and the retry schedule for a failing endpoint.
 * RecordingTrackCallback collects successes, failures, redirects and whether outcomes arrived on
 * main. waitForOutcome pumps the main queue until the first outcome. Tests that need a different
 * queue or retry waits set them through configureForTestingWithRequestQueue before reporting.
 */
#include <gtest/gtest.h>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Net/URLSession.h"
#include "Platform/Net/URLSessionConfiguration.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/Network/KavrelURLSessionRequestExecutor.h"
#include "Sources/Tracking/KavrelTrackReporter.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/TrackingEndpoint.h"
#include "Tracking/Reporter/ReporterTestSupport.h"

namespace {

namespace net = kavrel::platform::net;
using kavrel::platform::dispatch::MainQueue;
using kavrel::test::AdServerFixture;
using kavrel::test::RecordingTrackCallback;
using kavrel::tools::TrackingEndpoint;
using Answer = TrackingEndpoint::Answer;

class TrackReporterEndToEndTest : public ::testing::Test {
 protected:
  TrackReporterEndToEndTest() {
    tracking_.registerRoutes(server_.server());
    // The reporter's own queue is made on first use, after the fixture pointed the Net defaults at the
    // reference server.
    KavrelTrackReporter::shutdown();
  }

  static std::string url(const std::string& path) {
    return AdServerFixture::url(AdServerFixture::kAdHost, path);
  }
  bool waitForOutcome() {
    // Pumps the main queue until the callback holds at least one outcome, with 20 s as the limit.
    return MainQueue::shared().runUntil([&] { return callback_->outcomeCount() > 0; }, 20'000);
  }

  kavrel::test::TestEnvironment env_{kavrel::test::TestEnvironment::Options{.manualQueues = false}};
  AdServerFixture server_;
  TrackingEndpoint tracking_;
  std::shared_ptr<RecordingTrackCallback> callback_ = std::make_shared<RecordingTrackCallback>();
};

TEST_F(TrackReporterEndToEndTest, FiresOneGetAndReportsTheAnsweringURL) {
  tracking_.script("/track/ad-1/impression", Answer::ok(204));
  // The leading spaces and trailing newline are trimmed. Success reports the trimmed URL, and the
  // query is sent unchanged.
  KavrelTrackReporter::reportURLString("  " + url("/track/ad-1/impression?ts=1700000000000&os=ios") + "\n",
                                       callback_);
  ASSERT_TRUE(waitForOutcome());
  EXPECT_EQ(callback_->successes(),
            std::vector<std::string>{url("/track/ad-1/impression?ts=1700000000000&os=ios")});
  // One outcome, a success, delivered on the main queue.
  EXPECT_EQ(callback_->outcomesOnMain(), std::vector<bool>{true});
  const auto hits = tracking_.hits();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].target(), "/track/ad-1/impression?ts=1700000000000&os=ios");
  const auto recorded = server_.server().requestsForPath("/track/ad-1/impression");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, "GET");
  EXPECT_TRUE(recorded[0].body.empty());
}

TEST_F(TrackReporterEndToEndTest, RedirectChainsAreFollowedByHandUpToTen) {
  // With ten hops there are eleven hits, the original plus each hop. Success is reported for the
  // last hop's URL, not the one reported.
  tracking_.scriptRedirectChain("/track/ten", 10);
  KavrelTrackReporter::reportURLString(url("/track/ten"), callback_);
  ASSERT_TRUE(waitForOutcome());
  EXPECT_EQ(callback_->successes(), std::vector<std::string>{url("/track/ten/hop/10")});
  const auto redirects = callback_->redirects();
  ASSERT_EQ(redirects.size(), 10u);
  EXPECT_EQ(redirects[0].from, url("/track/ten"));
  EXPECT_EQ(redirects[0].to, url("/track/ten/hop/1"));
  // Each redirect carries its running number, so the tenth has count 10.
  EXPECT_EQ(redirects[9].count, 10);
  EXPECT_EQ(tracking_.hits().size(), 11u);

  callback_ = std::make_shared<RecordingTrackCallback>();
  tracking_.clearHits();
  // Eleven hops pass the limit. All eleven redirects are still reported, then a failure with code
  // 5 is raised for the original URL.
  tracking_.scriptRedirectChain("/track/eleven", 11);
  KavrelTrackReporter::reportURLString(url("/track/eleven"), callback_);
  ASSERT_TRUE(waitForOutcome());
  EXPECT_EQ(callback_->redirects().size(), 11u);
  ASSERT_EQ(callback_->failures().size(), 1u);
  EXPECT_EQ(callback_->failures()[0].first, url("/track/eleven"));
  EXPECT_EQ(callback_->failures()[0].second.code, 5);
  // The twelfth hop is never asked for, and the report is not retried.
  env_.advanceBy(10'000);
  env_.runUntilIdle();
  EXPECT_EQ(tracking_.hits().size(), 11u);
}

TEST_F(TrackReporterEndToEndTest, BadLocationsFailWithTheirCodes) {
  struct Case {
    std::string path;
    Answer answer;
    int64_t code;
  };
  // A relative Location and a non-HTTP scheme both fail with 4, and a missing Location fails with
  // 3.
  const Case cases[] = {
      {"/track/relative", Answer::redirect("/track/elsewhere"), 4},
      {"/track/no-location", Answer::redirectWithoutLocation(301), 3},
      {"/track/ftp", Answer::redirect("ftp://ad.kavrel.example/x", 307), 4},
  };
  KavrelTrackReporter::configureForTestingWithRequestQueue(nullptr, std::vector<int64_t>{});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh callback per case keeps failures() limited to that case's outcome.
    callback_ = std::make_shared<RecordingTrackCallback>();
    tracking_.script(c.path, c.answer);
    KavrelTrackReporter::reportURLString(url(c.path), callback_);
    ASSERT_TRUE(waitForOutcome());
    ASSERT_EQ(callback_->failures().size(), 1u);
    EXPECT_EQ(callback_->failures()[0].second.code, c.code);
    // Each attempt asked for the reported URL again.
    EXPECT_EQ(tracking_.hitsForPath(c.path).size(), 4u);
    EXPECT_TRUE(tracking_.hitsForPath("/track/elsewhere").empty());
  }
}

TEST_F(TrackReporterEndToEndTest, AFailingEndpointIsAskedFourTimesOneTwoAndFourSecondsApart) {
  // The same kind of queue the reporter makes for itself, kept here so the test can tell when an answer
  // has been handled before it moves the clock.
  auto configuration = net::URLSessionConfiguration::defaultConfiguration();
  // The session must not follow redirects itself, so the reporter sees each hop.
  configuration.followRedirects = false;
  configuration.httpMaximumConnectionsPerHost = 2;
  auto queue = KavrelRequestQueue::create(
      KavrelURLSessionRequestExecutor::createWithSession(net::URLSession::create(configuration)), 2);
  // std::nullopt for the waits. The schedule seen below is 1, 2 and then 4 seconds.
  KavrelTrackReporter::configureForTestingWithRequestQueue(queue, std::nullopt);
  tracking_.script("/track/down", Answer::fail(500));

  KavrelTrackReporter::reportURLString(url("/track/down"), callback_);
  const int64_t waits[] = {1000, 2000, 4000};
  for (size_t hit = 1; hit <= 4; ++hit) {
    // For each hit, wait until the server sees it, then until the queue has handled the answer.
    // runUntilIdle then lets the retry timer be set before the clock moves.
    ASSERT_TRUE(tracking_.waitForHitCount(hit, 20'000)) << hit;
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return queue->currentRequestCount() == 0; }, 20'000));
    env_.runUntilIdle();
    // The fourth attempt is the last, and no wait follows it.
    if (hit == 4) break;
    // One millisecond short of the wait, no new hit may appear. The final millisecond fires it.
    // For example, after hit 1 the clock moves 999 ms with one hit, then 1 ms more to reach hit 2.
    env_.advanceBy(waits[hit - 1] - 1);
    EXPECT_EQ(tracking_.hits().size(), hit);
    env_.advanceBy(1);
  }
  ASSERT_TRUE(waitForOutcome());
  ASSERT_EQ(callback_->failures().size(), 1u);
  EXPECT_EQ(callback_->failures()[0].first, url("/track/down"));
  // After the last attempt the failure carries code 2 and the HTTP status in its description.
  EXPECT_EQ(callback_->failures()[0].second.code, 2);
  EXPECT_EQ(callback_->failures()[0].second.description, "HTTP error: 500");

  const auto recorded = server_.server().requestsForPath("/track/down");
  ASSERT_EQ(recorded.size(), 4u);
  // The server's receive times show the gaps are exactly 1000, 2000 and 4000 ms.
  EXPECT_EQ(recorded[1].receivedAtMs - recorded[0].receivedAtMs, 1000);
  EXPECT_EQ(recorded[2].receivedAtMs - recorded[1].receivedAtMs, 2000);
  EXPECT_EQ(recorded[3].receivedAtMs - recorded[2].receivedAtMs, 4000);
}

}  // namespace
