/*
 * Exercises KavrelTrackReporter, which sends a tracking URL as a GET through a KavrelRequestQueue,
 * follows redirects itself, retries failed attempts from the reported URL and reports the outcome
 * to a KavrelTrackCallback. Each test installs a fresh queue over a FakeTrackExecutor with
 * configureForTestingWithRequestQueue, optionally with its own retry delays. Requests are answered
 * by index, and settle() runs the queues so replies, retries and callbacks happen without real
 * time passing. Failure codes seen here are 1 for a refused URL, 2 for a non-2xx status, 3 and 4
 * for a missing or unusable Location and 5 for too many redirects; transport errors pass through
 * unchanged.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Tracking/KavrelTrackReporter.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tracking/Reporter/ReporterTestSupport.h"

namespace {

namespace fnd = kavrel::platform::foundation;
using kavrel::test::FakeTrackExecutor;
using kavrel::test::RecordingTrackCallback;

constexpr const char* kStart = "https://t.kavrel.example/imp?a=1";

class KavrelTrackReporterTest : public ::testing::Test {
 protected:
  // `delays`: nothing keeps the default schedule.
  void install(std::optional<std::vector<int64_t>> delays) {
    // Each install reconfigures the reporter on a new queue; the reset test shows that doing so
    // also detaches earlier reports.
    queue_ = KavrelRequestQueue::create(executor_, 2);
    KavrelTrackReporter::configureForTestingWithRequestQueue(queue_, std::move(delays));
  }
  // Runs everything due on every queue (answers, retries, deliveries); no real time passes.
  void settle() { env_.runUntilIdle(); }
  // After settling: whether `n` requests have reached the transport.
  bool sentAtLeast(size_t n) {
    settle();
    return executor_->callCount() >= n;
  }
  // After settling: whether the report has ended.
  bool hasOutcome() {
    settle();
    return callback_->outcomeCount() > 0;
  }
  // Reports kStart and answers every request with `status` until the report ends.
  void answerEveryAttemptWith(int64_t status, std::map<std::string, std::string> headers = {}) {
    KavrelTrackReporter::reportURLString(kStart, callback_);
    // Stops as soon as the callback has an outcome; each round first requires the next request to
    // have been sent, then answers it by index.
    for (size_t i = 0; !hasOutcome(); ++i) {
      ASSERT_TRUE(sentAtLeast(i + 1)) << "request " << i;
      executor_->answer(i, status, headers);
    }
  }

  kavrel::test::TestEnvironment env_;
  std::shared_ptr<FakeTrackExecutor> executor_ = std::make_shared<FakeTrackExecutor>();
  std::shared_ptr<RecordingTrackCallback> callback_ = std::make_shared<RecordingTrackCallback>();
  std::shared_ptr<KavrelRequestQueue> queue_;
};

TEST_F(KavrelTrackReporterTest, RefusesWhatIsNoAbsoluteHttpURLAtOnceWithoutRequestOrRetry) {
  install(std::vector<int64_t>{});
  const std::vector<std::optional<std::string>> refused = {std::nullopt,     "",
                                                           "  \n ",          "ftp://t.kavrel.example/x",
                                                           "/relative/path", "t.kavrel.example/imp",
                                                           "http://",        "http:///path",
                                                           "mailto:a@b.c",   "https://t.kavrel.example/a b"};
  // URLs are trimmed first, so whitespace-only counts as empty; an inner space, a missing host or
  // a non-HTTP scheme is refused too.
  for (const auto& url : refused) {
    auto callback = std::make_shared<RecordingTrackCallback>();
    KavrelTrackReporter::reportURLString(url, callback);
    // Delivered before the call returns, on the caller's thread.
    ASSERT_EQ(callback->failures().size(), 1u) << url.value_or("<nil>");
    const auto [failedURL, error] = callback->failures()[0];
    EXPECT_EQ(failedURL, url.value_or(""));
    EXPECT_EQ(error.domain, "com.kavrel.sdk.track_reporter");
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.description, "Track URL is nil, empty, or not an absolute HTTP/HTTPS URL");
    EXPECT_EQ(error.userInfo.at("NSLocalizedDescription"), error.description);
  }
  // Ten seconds of clock and still no request: a refused URL is never retried.
  env_.advanceBy(10'000);
  env_.runUntilIdle();
  EXPECT_EQ(executor_->callCount(), 0u);
}

TEST_F(KavrelTrackReporterTest, SendsTheTrimmedURLAsAGetWithTheReadTimeout) {
  // The 7000 in the snapshot becomes the request timeout, read as 7.0 seconds.
  KavrelSdkRuntimeConfig::applySnapshot(KavrelSdkRuntimeConfigSnapshot::create(3000, 7000, true, true));
  install(std::nullopt);
  KavrelTrackReporter::reportURLString(std::string(" \t") + kStart + "\n ", callback_);
  ASSERT_TRUE(sentAtLeast(1));
  const auto request = executor_->requestAt(0);
  EXPECT_EQ(request->URL(), kStart);
  EXPECT_EQ(request->method(), KavrelHttpMethodGET);
  EXPECT_TRUE(request->headers().empty());
  EXPECT_FALSE(request->body().has_value());
  EXPECT_DOUBLE_EQ(request->timeoutInterval(), 7.0);
  // The tag is the trimmed URL.
  EXPECT_EQ(request->tag(), kStart);

  executor_->answer(0, 204);
  ASSERT_TRUE(hasOutcome());
  EXPECT_EQ(callback_->successes(), std::vector<std::string>{kStart});
  EXPECT_EQ(callback_->outcomesOnMain(), std::vector<bool>{true});
  // Puts the runtime config back, so later tests see the default timeout.
  KavrelSdkRuntimeConfig::reset();
}

TEST_F(KavrelTrackReporterTest, StatusTable) {
  struct Case {
    int64_t status;
    bool success;
  };
  // Only 200 to 299 succeed; 304 and 305 are not followed as redirects and fail like any other
  // status.
  const Case cases[] = {{200, true},  {204, true},  {299, true},  {199, false}, {300, false},
                        {304, false}, {305, false}, {404, false}, {500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    executor_ = std::make_shared<FakeTrackExecutor>();
    callback_ = std::make_shared<RecordingTrackCallback>();
    // An empty delay list lets the three retries follow with no clock advance, so the loop can
    // answer every one of them.
    install(std::vector<int64_t>{});
    answerEveryAttemptWith(c.status);
    if (c.success) {
      EXPECT_EQ(executor_->callCount(), 1u);
      EXPECT_EQ(callback_->successes(), std::vector<std::string>{kStart});
      continue;
    }
    // The first request and three retries, each from the reported URL.
    ASSERT_EQ(executor_->callCount(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(executor_->URLAt(i), kStart);
    ASSERT_EQ(callback_->failures().size(), 1u);
    const auto [url, error] = callback_->failures()[0];
    EXPECT_EQ(url, kStart);
    EXPECT_EQ(error.code, 2);
    // Code 2 carries the status in its description and the URL under the failing URL key.
    EXPECT_EQ(error.description, "HTTP error: " + std::to_string(c.status));
    EXPECT_EQ(error.userInfo.at("NSErrorFailingURLStringKey"), kStart);
  }
}

TEST_F(KavrelTrackReporterTest, FollowsEachRedirectStatusByHand) {
  for (int64_t status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    executor_ = std::make_shared<FakeTrackExecutor>();
    callback_ = std::make_shared<RecordingTrackCallback>();
    install(std::vector<int64_t>{});
    KavrelTrackReporter::reportURLString(kStart, callback_);
    ASSERT_TRUE(sentAtLeast(1));
    // Header names are matched without regard to case; the value is trimmed.
    executor_->answer(0, status, {{"location", " http://other.kavrel.example/next?b=2 "}});
    ASSERT_TRUE(sentAtLeast(2));
    EXPECT_EQ(executor_->URLAt(1), "http://other.kavrel.example/next?b=2");
    ASSERT_EQ(callback_->redirects().size(), 1u);
    EXPECT_EQ(callback_->redirects()[0].from, kStart);
    EXPECT_EQ(callback_->redirects()[0].to, "http://other.kavrel.example/next?b=2");
    // count is the number of hops so far within the current attempt.
    EXPECT_EQ(callback_->redirects()[0].count, 1);
    executor_->answer(1, 200);
    ASSERT_TRUE(hasOutcome());
    EXPECT_EQ(callback_->successes(), std::vector<std::string>{"http://other.kavrel.example/next?b=2"});
  }
}

TEST_F(KavrelTrackReporterTest, BadRedirectsFailTheAttemptAndRetryFromTheStart) {
  struct Case {
    std::map<std::string, std::string> headers;
    int64_t code;
    std::string description;
    std::string failingURL;
  };
  // A blank or missing Location gives code 3 naming the request URL; a relative or non-HTTP
  // Location gives code 4 naming that Location.
  const Case cases[] = {
      {{}, 3, "Redirect response missing Location header", kStart},
      {{{"Location", "  "}}, 3, "Redirect response missing Location header", kStart},
      {{{"Location", "/elsewhere"}}, 4, "Redirect Location is not an absolute HTTP/HTTPS URL", "/elsewhere"},
      {{{"Location", "ftp://t.kavrel.example/f"}},
       4,
       "Redirect Location is not an absolute HTTP/HTTPS URL",
       "ftp://t.kavrel.example/f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description + " " + c.failingURL);
    executor_ = std::make_shared<FakeTrackExecutor>();
    callback_ = std::make_shared<RecordingTrackCallback>();
    install(std::vector<int64_t>{});
    // Every attempt gets the same bad redirect, so all four fail and the final failure is reported
    // against the reported URL.
    answerEveryAttemptWith(302, c.headers);
    EXPECT_EQ(executor_->callCount(), 4u);
    EXPECT_EQ(executor_->URLAt(3), kStart);
    EXPECT_TRUE(callback_->redirects().empty());
    ASSERT_EQ(callback_->failures().size(), 1u);
    const auto [url, error] = callback_->failures()[0];
    EXPECT_EQ(url, kStart);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.description, c.description);
    EXPECT_EQ(error.userInfo.at("NSErrorFailingURLStringKey"), c.failingURL);
  }
}

// Ten hops are allowed; the eleventh redirect ends the report with code 5 and no retry, even after
// ten more seconds.
TEST_F(KavrelTrackReporterTest, TenRedirectsAreFollowedAndTheEleventhEndsTheReportWithoutRetry) {
  for (int hops : {10, 11}) {
    SCOPED_TRACE(hops);
    executor_ = std::make_shared<FakeTrackExecutor>();
    callback_ = std::make_shared<RecordingTrackCallback>();
    install(std::vector<int64_t>{});
    KavrelTrackReporter::reportURLString(kStart, callback_);
    for (int i = 0; i < hops; ++i) {
      ASSERT_TRUE(sentAtLeast(i + 1));
      executor_->answer(i, 302, {{"Location", "https://t.kavrel.example/hop/" + std::to_string(i + 1)}});
    }
    if (hops == 10) {
      ASSERT_TRUE(sentAtLeast(11));
      executor_->answer(10, 200);
    }
    ASSERT_TRUE(hasOutcome());
    const auto redirects = callback_->redirects();
    ASSERT_EQ(redirects.size(), static_cast<size_t>(hops));
    // Redirect counts run from 1 to hops, and each hop is reported from the URL it was sent to.
    for (int i = 0; i < hops; ++i) EXPECT_EQ(redirects[i].count, i + 1);
    EXPECT_EQ(redirects[1].from, "https://t.kavrel.example/hop/1");
    if (hops == 10) {
      EXPECT_EQ(callback_->successes(), std::vector<std::string>{"https://t.kavrel.example/hop/10"});
      continue;
    }
    ASSERT_EQ(callback_->failures().size(), 1u);
    EXPECT_EQ(callback_->failures()[0].first, kStart);
    EXPECT_EQ(callback_->failures()[0].second.code, 5);
    EXPECT_EQ(callback_->failures()[0].second.description, "Too many redirects");
    env_.advanceBy(10'000);
    env_.runUntilIdle();
    EXPECT_EQ(executor_->callCount(), 11u);
  }
}

// Default delays of 1000, 2000 and 4000 ms; each retry is checked to fire only once its full wait
// has passed.
TEST_F(KavrelTrackReporterTest, RetriesWaitOneTwoAndFourSecondsAndRestartTheRedirectChain) {
  install(std::nullopt);
  KavrelTrackReporter::reportURLString(kStart, callback_);
  ASSERT_TRUE(sentAtLeast(1));
  // The first attempt is redirected once, then fails; the retry starts over at the reported URL.
  executor_->answer(0, 302, {{"Location", "https://t.kavrel.example/r"}});
  ASSERT_TRUE(sentAtLeast(2));
  executor_->answer(1, 500);
  settle();

  const int64_t waits[] = {1000, 2000, 4000};
  for (size_t retry = 0; retry < 3; ++retry) {
    SCOPED_TRACE(retry);
    // One millisecond short of the wait there is no new request yet.
    env_.advanceBy(waits[retry] - 1);
    env_.runUntilIdle();
    EXPECT_EQ(executor_->callCount(), 2 + retry);
    env_.advanceBy(1);
    ASSERT_TRUE(sentAtLeast(3 + retry));
    EXPECT_EQ(executor_->URLAt(2 + retry), kStart);
    executor_->answer(2 + retry, 500);
    settle();
  }
  ASSERT_EQ(callback_->failures().size(), 1u);
  EXPECT_EQ(callback_->failures()[0].first, kStart);
  EXPECT_EQ(callback_->failures()[0].second.description, "HTTP error: 500");
  // The only redirect callback came from the first attempt; each retry started at kStart and got
  // 500.
  EXPECT_EQ(callback_->redirects().size(), 1u);
  EXPECT_EQ(callback_->outcomesOnMain(), std::vector<bool>{true});
}

TEST_F(KavrelTrackReporterTest, CustomDelaysUseTheLastEntryOnwardsAndNegativeAsZero) {
  // The first retry reads -5 and waits nothing; the second and third both use the last entry, 300
  // ms.
  install(std::vector<int64_t>{-5, 300});
  KavrelTrackReporter::reportURLString(kStart, callback_);
  ASSERT_TRUE(sentAtLeast(1));
  executor_->answer(0, 503);
  ASSERT_TRUE(sentAtLeast(2));  // index 0 is negative: no wait
  executor_->answer(1, 503);
  settle();
  for (size_t call = 2; call < 4; ++call) {
    env_.advanceBy(299);
    env_.runUntilIdle();
    EXPECT_EQ(executor_->callCount(), call);
    env_.advanceBy(1);
    ASSERT_TRUE(sentAtLeast(call + 1));
    executor_->answer(call, 503);
    settle();
  }
  ASSERT_TRUE(hasOutcome());
  EXPECT_EQ(callback_->failures().size(), 1u);
}

TEST_F(KavrelTrackReporterTest, TransportErrorsArePassedOnUnchanged) {
  install(std::vector<int64_t>{});
  const fnd::Error timedOut{fnd::kURLErrorDomain, fnd::kURLErrorTimedOut, "The request timed out.", {}};
  KavrelTrackReporter::reportURLString(kStart, callback_);
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(sentAtLeast(i + 1));
    executor_->fail(i, timedOut);
  }
  ASSERT_TRUE(hasOutcome());
  ASSERT_EQ(callback_->failures().size(), 1u);
  // The executor's error reaches the callback equal to what was given.
  EXPECT_EQ(callback_->failures()[0].second, timedOut);
}

TEST_F(KavrelTrackReporterTest, AResetSilencesRepliesAndRetriesOfEarlierReports) {
  auto queue = KavrelRequestQueue::create(executor_, 2);
  KavrelTrackReporter::configureForTestingWithRequestQueue(queue, std::vector<int64_t>{1000});
  auto waiting = std::make_shared<RecordingTrackCallback>();
  KavrelTrackReporter::reportURLString(kStart, waiting);
  KavrelTrackReporter::reportURLString("https://t.kavrel.example/second", callback_);
  ASSERT_TRUE(sentAtLeast(2));
  executor_->answer(0, 500);  // now waiting for its retry
  env_.runUntilIdle();

  // A new generation on the same queue: the answer still arrives but belongs to the past.
  KavrelTrackReporter::configureForTestingWithRequestQueue(queue, std::vector<int64_t>{1000});
  executor_->answer(1, 200);
  env_.runUntilIdle();
  env_.advanceBy(5000);
  env_.runUntilIdle();
  // The old report's retry is never sent, and neither callback hears of anything.
  EXPECT_EQ(executor_->callCount(), 2u);
  EXPECT_EQ(callback_->outcomeCount(), 0u);
  EXPECT_EQ(waiting->outcomeCount(), 0u);

  // Reports made afterwards work as usual.
  auto fresh = std::make_shared<RecordingTrackCallback>();
  KavrelTrackReporter::reportURLString(kStart, fresh);
  ASSERT_TRUE(sentAtLeast(3));
  executor_->answer(2, 200);
  settle();
  EXPECT_EQ(fresh->outcomeCount(), 1u);
}

// Throws from every callback method, so the reporter must survive each kind of notification.
class ThrowingCallback : public KavrelTrackCallback {
 public:
  void onSuccessWithURL(const std::string&) override { throw std::runtime_error("success"); }
  void onFailureWithURL(const std::string&, const fnd::Error&) override {
    throw std::runtime_error("failure");
  }
  void onRedirectFromURL(const std::string&, const std::string&, int64_t) override {
    throw std::runtime_error("redirect");
  }
};

TEST_F(KavrelTrackReporterTest, ExceptionsOfTheCallbackStayInsideTheReporter) {
  install(std::vector<int64_t>{});
  auto callback = std::make_shared<ThrowingCallback>();
  // A refused URL calls back on the caller's thread, and even that exception does not escape.
  EXPECT_NO_THROW(KavrelTrackReporter::reportURLString("ftp://nope", callback));
  KavrelTrackReporter::reportURLString(kStart, callback);
  ASSERT_TRUE(sentAtLeast(1));
  executor_->answer(0, 302, {{"Location", "https://t.kavrel.example/r"}});
  ASSERT_TRUE(sentAtLeast(2));  // the redirect is still followed
  executor_->answer(1, 200);
  env_.runUntilIdle();
  // Without a callback the report still runs to its end.
  KavrelTrackReporter::reportURLString(kStart);
  ASSERT_TRUE(sentAtLeast(3));
}

}  // namespace
