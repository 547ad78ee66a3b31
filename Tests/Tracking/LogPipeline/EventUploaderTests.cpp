/*
 * Tests how log uploads are signed and sent. The signer builds a canonical string from a request
 * body: only common_params, event_id, event_key and timestamp of each event, with keys sorted. It
 * then hashes that string with HMAC-SHA256 (app id and timestamp first) and checks the result
 * against a vector computed outside the code. The uploader tests use a fixture that supplies a
 * fake executor and injected providers for app id, SDK version, secret, request id and a timestamp
 * that grows on every call. The test environment's manual clock and queue drive the retry pauses.
 * HoldingExecutor keeps completions unanswered to test shutdown and answers arriving on another
 * thread.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "Sources/Tracking/KavrelEventUploader.h"
#include "Sources/Tracking/KavrelLogRequestSigner.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tracking/LogPipeline/LogPipelineTestSupport.h"

namespace {

using kavrel::test::FakeUploadExecutor;
using nlohmann::json;
using Answer = FakeUploadExecutor::Answer;

// A well-formed https URL for tests whose result does not depend on the URL.
constexpr const char* kUrl = "https://log.kavrel.example/api/v1/log/report";

// The canonical string below and its signature were computed outside the code under test:
// clang-format off
//   C='events=[{"common_params":{"app_info":{"app_id":"A1"},"density":2,"flag":true,"note":"tab\tend","ua":"Mozilla\/5.0"},"event_id":"E1","event_key":"sdk_init_start","timestamp":1700000000000}]'
//   printf '%s' "A11700000000123$C" | openssl dgst -sha256 -hmac 'secret-key'
// clang-format on
constexpr const char* kGoldenBody =
    R"({"events":[{"event_params":{"x":"y"},"timestamp":1700000000000,"event_key":"sdk_init_start",)"
    R"("event_id":"E1","common_params":{"ua":"Mozilla/5.0","note":"tab\tend","flag":true,"density":2.0,)"
    R"("app_info":{"app_id":"A1"}}}]})";
// The canonical text is built from the golden body. It drops event_params, sorts keys at every
// level, writes 2.0 as 2, escapes "/" as "\/" and keeps "\t" escaped.
constexpr const char* kGoldenCanonical =
    R"(events=[{"common_params":{"app_info":{"app_id":"A1"},"density":2,"flag":true,"note":"tab\tend",)"
    R"("ua":"Mozilla\/5.0"},"event_id":"E1","event_key":"sdk_init_start","timestamp":1700000000000}])";
// The expected hex digest from the command above. The message signed is app id, then timestamp,
// then the canonical string.
constexpr const char* kGoldenSignature = "d0e116dae2d80e8237e51cd0e7d770123319e535559436da8ba526bc704d4873";

TEST(LogRequestSignerTest, GoldenVectorPinsTheCanonicalTextAndSignature) {
  EXPECT_EQ(KavrelLogRequestSigner::buildCanonicalStringWithJSONBody(kGoldenBody), kGoldenCanonical);
  EXPECT_EQ(KavrelLogRequestSigner::buildSignatureWithJSONBody(kGoldenBody, std::string("A1"), "secret-key",
                                                               "1700000000123"),
            kGoldenSignature);
}

TEST(LogRequestSignerTest, SignatureIgnoresKeyOrderAndEventParams) {
  // Same fields as the golden body, but with keys already sorted, a different event_params and an
  // extra top-level key. None of these reach the canonical string.
  const char* other =
      R"({"events":[{"common_params":{"app_info":{"app_id":"A1"},"density":2,"flag":true,"note":"tab\tend",)"
      R"("ua":"Mozilla\/5.0"},"event_id":"E1","event_key":"sdk_init_start","timestamp":1700000000000,)"
      R"("event_params":{"completely":"different"}}],"extra":1})";
  EXPECT_EQ(KavrelLogRequestSigner::buildSignatureWithJSONBody(other, std::string("A1"), "secret-key",
                                                               "1700000000123"),
            kGoldenSignature);
}

TEST(LogRequestSignerTest, MissingPartsGiveNoSignatureButAnEmptyAppIdIsSigned) {
  // A missing app id, empty secret, empty timestamp, non-object body or empty body each give "".
  // An empty-string app id is still signed, giving 64 hex characters.
  EXPECT_EQ(KavrelLogRequestSigner::buildSignatureWithJSONBody(kGoldenBody, std::nullopt, "k", "1"), "");
  EXPECT_EQ(KavrelLogRequestSigner::buildSignatureWithJSONBody(kGoldenBody, std::string("A1"), "", "1"), "");
  EXPECT_EQ(KavrelLogRequestSigner::buildSignatureWithJSONBody(kGoldenBody, std::string("A1"), "k", ""), "");
  EXPECT_EQ(KavrelLogRequestSigner::buildSignatureWithJSONBody("[1]", std::string("A1"), "k", "1"), "");
  EXPECT_EQ(KavrelLogRequestSigner::buildSignatureWithJSONBody("", std::string("A1"), "k", "1"), "");
  EXPECT_EQ(KavrelLogRequestSigner::buildSignatureWithJSONBody(kGoldenBody, std::string(""), "k", "1").size(),
            64u);
  // Elements that are not objects are skipped; missing members are null; a non-object common_params is {}.
  EXPECT_EQ(
      KavrelLogRequestSigner::buildCanonicalStringWithJSONBody(R"({"events":[1,{"common_params":[]}]})"),
      R"(events=[{"common_params":{},"event_id":null,"event_key":null,"timestamp":null}])");
  // When "events" is not an array, the list is empty.
  EXPECT_EQ(KavrelLogRequestSigner::buildCanonicalStringWithJSONBody(R"({"events":{}})"), "events=[]");
}

TEST(LogRequestSignerTest, ExtractsAppIdAndVersionFromTheFirstEventWithCommonParams) {
  // The first event's common_params is a string and is skipped, so both values come from the
  // second event.
  const char* body =
      R"({"events":[{"common_params":"x"},{"common_params":{"app_info":{"app_id":"A9"},"sdk_version":"3.0"}}]})";
  EXPECT_EQ(KavrelLogRequestSigner::extractAppIdFromJSONBody(body), "A9");
  EXPECT_EQ(KavrelLogRequestSigner::extractSdkVersionFromJSONBody(body), "3.0");
  // An unparsable body gives "".
  EXPECT_EQ(KavrelLogRequestSigner::extractAppIdFromJSONBody("not json"), "");
}

class EventUploaderTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  std::shared_ptr<FakeUploadExecutor> executor_ = std::make_shared<FakeUploadExecutor>();
  // Post-incremented on each request for a timestamp, so every attempt carries a fresh one.
  int64_t now_ = 1'700'000'000'000;

  // Builds an uploader on the member executor unless another is given. The secret is captured by
  // value so each uploader keeps its own.
  std::shared_ptr<KavrelEventUploader> make(std::vector<int64_t> delays = {}, std::string secret = "secret",
                                            std::shared_ptr<KavrelEventUploadExecuting> executor = nullptr) {
    return KavrelEventUploader::create(
        executor ? executor : executor_, std::move(delays), [] { return std::string("provider-app"); },
        [] { return std::string("provider-version"); }, [secret] { return secret; },
        [this] { return now_++; }, [] { return std::string("generated-id"); });
  }
  // Starts one call and moves the manual clock deadline by deadline until it has completed; the result,
  // or nothing when the call never completed.
  std::optional<KavrelEventUploadResult> upload(const std::shared_ptr<KavrelEventUploader>& uploader,
                                                const std::string& url, int64_t retries,
                                                const std::optional<std::string>& requestId = std::nullopt) {
    std::optional<KavrelEventUploadResult> result;
    uploader->uploadToServerUrl(url, kGoldenBody, retries, requestId,
                                [&](KavrelEventUploadResult r) { result = r; });
    EXPECT_FALSE(result.has_value());  // never before the call returns
    // Runs the queued work, then jumps the clock to each next deadline until the callback fires.
    // If nothing remains scheduled, it returns empty.
    env_.runUntilIdle();
    while (!result) {
      const auto next = env_.nextDueInMs();
      if (!next) break;
      env_.advanceBy(*next);
    }
    return result;
  }
  // The pauses between consecutive requests, read off the manual clock.
  std::vector<int64_t> pauses() const { return executor_->pauses(); }
};

// Three retries mean four attempts, with default pauses doubling from 1000. Attempts go out at 0,
// 1000, 3000 and 7000 ms, and the clock steps below land just before and on those times.
TEST_F(EventUploaderTest, UnansweredCallMakesEveryAttemptWithDoublingPauses) {
  executor_->setFallback(Answer::none());
  auto uploader = make();
  bool done = false;
  // No request id is given, so the injected generator supplies one.
  uploader->uploadToServerUrl(kUrl, kGoldenBody, 3, [&](KavrelEventUploadResult) { done = true; });
  env_.runUntilIdle();
  EXPECT_EQ(executor_->requestCount(), 1u);
  env_.advanceBy(999);
  EXPECT_EQ(executor_->requestCount(), 1u);
  env_.advanceBy(1);
  EXPECT_EQ(executor_->requestCount(), 2u);
  env_.advanceBy(1999);
  EXPECT_EQ(executor_->requestCount(), 2u);
  env_.advanceBy(1 + 4000);
  EXPECT_TRUE(done);
  EXPECT_EQ(executor_->requestCount(), 4u);
  EXPECT_EQ(pauses(), (std::vector<int64_t>{1000, 2000, 4000}));
  EXPECT_EQ(uploader->lastAttemptCount(), 4);
  EXPECT_EQ(uploader->lastErrorCode(), 0);
  EXPECT_EQ(uploader->lastErrorMessage(), "network_response_unavailable");
  EXPECT_EQ(uploader->lastRequestId(), "generated-id");

  // A negative retry count still makes exactly one attempt (5 total after 4) and schedules no
  // pause.
  EXPECT_EQ(upload(uploader, kUrl, -1), KavrelEventUploadResultRetryableFailure);
  EXPECT_EQ(executor_->requestCount(), 5u);
  EXPECT_EQ(env_.pendingCount(), 0u);
}

TEST_F(EventUploaderTest, ExplicitDelaysComeFirstAndNegativeOnesDoNotPause) {
  executor_->setFallback(Answer::failure({"NSURLErrorDomain", -1004, "refused", {}}));
  // Explicit delays replace the defaults by position. 10 is used as given, -5 becomes no pause,
  // and the third retry falls back to the default 1000<<2 = 4000.
  auto uploader = make({10, -5});
  EXPECT_EQ(upload(uploader, kUrl, 3), KavrelEventUploadResultRetryableFailure);
  EXPECT_EQ(pauses(), (std::vector<int64_t>{10, 0, 4000}));
  EXPECT_EQ(uploader->lastErrorCode(), -1004);
  EXPECT_EQ(uploader->lastErrorMessage(), "refused");
}

TEST_F(EventUploaderTest, LongRetryCountsDoubleUpToTheCap) {
  executor_->setFallback(Answer::none());
  auto uploader = make();
  const int64_t start = env_.clock()->monotonicMs();
  // 22 retries give 22 pauses. Index 20 reaches 1000<<20, and index 21 stays at that cap. The
  // elapsed clock equals their sum, so no wait is added beyond the pauses.
  EXPECT_EQ(upload(uploader, kUrl, 22), KavrelEventUploadResultRetryableFailure);
  const auto waits = pauses();
  ASSERT_EQ(waits.size(), 22u);
  EXPECT_EQ(waits[20], int64_t{1000} << 20);
  EXPECT_EQ(waits[21], int64_t{1000} << 20);
  int64_t total = 0;
  for (int64_t w : waits) total += w;
  EXPECT_EQ(env_.clock()->monotonicMs() - start, total);
}

TEST_F(EventUploaderTest, UnusableServerUrlFailsAfterOneAttemptWithoutTraffic) {
  // The cases are a wrong scheme, no host, no URL syntax and an empty string. Each fails during
  // building or signing, before any request is sent.
  for (const char* url : {"ftp://log.kavrel.example/x", "https:///nohost", "not a url", ""}) {
    auto uploader = make();
    EXPECT_EQ(upload(uploader, url, 3), KavrelEventUploadResultRetryableFailure) << url;
    EXPECT_EQ(uploader->lastAttemptCount(), 1) << url;
    EXPECT_EQ(uploader->lastErrorCode(), -1) << url;
    EXPECT_EQ(uploader->lastErrorMessage(), "request_build_or_sign_failed") << url;
  }
  EXPECT_EQ(executor_->requestCount(), 0u);
  EXPECT_EQ(env_.pendingCount(), 0u);  // no pause was scheduled
}

TEST_F(EventUploaderTest, AnswersAreClassifiedByStatusAndBusinessCode) {
  struct Case {
    int64_t status;
    std::string body;
    KavrelEventUploadResult result;
    size_t attempts;
    int64_t errorCode;
    std::string message;
    int64_t businessCode;
  };
  // The value expected when no integer business code could be read.
  const int64_t none = KavrelEventUploader::kNoBusinessCode;
  const Case cases[] = {
      {200, R"({"code":0})", KavrelEventUploadResultSuccess, 1, 200, "unexpected_http_status", 0},
      {401, "", KavrelEventUploadResultNonRetryableFailure, 1, 401, "http_non_retryable_failure", none},
      {200, R"({"code":90101})", KavrelEventUploadResultNonRetryableFailure, 1, 200, "unexpected_http_status",
       90101},
      {200, R"({"code":1002})", KavrelEventUploadResultNonRetryableFailure, 1, 200, "unexpected_http_status",
       1002},
      {200, R"({"code":"0"})", KavrelEventUploadResultRetryableFailure, 2, -2, "business_code_missing", none},
      {200, R"({"code":false})", KavrelEventUploadResultRetryableFailure, 2, -2, "business_code_missing",
       none},
      {200, R"([0])", KavrelEventUploadResultRetryableFailure, 2, -2, "business_code_missing", none},
      {200, R"({"code":7})", KavrelEventUploadResultRetryableFailure, 2, 200, "unexpected_http_status", 7},
      {204, "", KavrelEventUploadResultRetryableFailure, 2, 204, "unexpected_http_status", none},
      {302, "", KavrelEventUploadResultRetryableFailure, 2, 302, "unexpected_http_status", none},
      {503, "", KavrelEventUploadResultRetryableFailure, 2, 503, "http_retryable_failure", none},
  };
  for (const auto& c : cases) {
    // A fresh executor for each case, so request counts start at zero; make() picks up the new
    // member.
    executor_ = std::make_shared<FakeUploadExecutor>();
    executor_->setFallback(Answer::http(c.status, c.body));
    // A pause of its own, so a call that stops early is seen not to wait for it.
    auto uploader = make({500});
    const std::string label = std::to_string(c.status) + " " + c.body;
    const int64_t start = env_.clock()->monotonicMs();
    EXPECT_EQ(upload(uploader, kUrl, 1), c.result) << label;
    EXPECT_EQ(executor_->requestCount(), c.attempts) << label;
    EXPECT_EQ(env_.clock()->monotonicMs() - start, c.attempts == 1 ? 0 : 500) << label;
    EXPECT_EQ(uploader->lastHTTPStatus(), c.status) << label;
    EXPECT_EQ(uploader->lastErrorCode(), c.errorCode) << label;
    EXPECT_EQ(uploader->lastErrorMessage(), c.message) << label;
    EXPECT_EQ(uploader->lastBusinessCode(), c.businessCode) << label;
    EXPECT_EQ(env_.pendingCount(), 0u) << label;
  }
}

TEST_F(EventUploaderTest, RetryableAnswersAreRetriedUntilSuccess) {
  // Answers are given in this order, one per attempt.
  executor_->script({Answer::http(503, ""), Answer::http(503, ""), Answer::http(200, R"({"code":0})")});
  auto uploader = make();
  EXPECT_EQ(upload(uploader, kUrl, 3, std::string("batch-req")), KavrelEventUploadResultSuccess);
  const auto requests = executor_->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(pauses(), (std::vector<int64_t>{1000, 2000}));
  EXPECT_EQ(uploader->lastAttemptCount(), 3);
  // One request id for the call, a fresh timestamp and signature per attempt.
  EXPECT_EQ(requests[0].headers().at("X-Request-Id"), "batch-req");
  EXPECT_EQ(requests[2].headers().at("X-Request-Id"), "batch-req");
  // Timestamps differ per attempt because now_ advances on each request, and so the signatures
  // differ too.
  EXPECT_NE(requests[0].headers().at("X-Timestamp"), requests[1].headers().at("X-Timestamp"));
  EXPECT_NE(requests[0].headers().at("X-Sign"), requests[1].headers().at("X-Sign"));
}

TEST_F(EventUploaderTest, HeadersCarryTheBodysAppIdAndVersionAndTheSignature) {
  auto uploader = make();
  // Whitespace around the URL is trimmed, as the request URL check shows. Zero retries and no
  // callback.
  uploader->uploadToServerUrl(std::string("  ") + kUrl + "\n", kGoldenBody, 0, nullptr);
  env_.runUntilIdle();
  const auto request = executor_->requests().at(0);
  EXPECT_EQ(request.URL(), kUrl);
  EXPECT_EQ(request.body(), kGoldenBody);
  const auto& h = request.headers();
  EXPECT_EQ(h.at("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(h.at("X-Api-Version"), "1.0");
  EXPECT_EQ(h.at("X-Platform"), "ios");
  EXPECT_EQ(h.at("X-App-Id"), "A1");
  EXPECT_EQ(h.at("X-SDK-Version"), "provider-version");  // the golden body has none
  EXPECT_EQ(h.at("X-Sign"), KavrelLogRequestSigner::buildSignatureWithJSONBody(
                                kGoldenBody, std::string("A1"), "secret", h.at("X-Timestamp")));
  EXPECT_GT(request.timeoutInterval(), 0);

  auto unsigned_ = make({}, "");
  // An empty secret sends no X-Sign header. A body without events has no app id, so the provider's
  // value is used.
  unsigned_->uploadToServerUrl(kUrl, R"({"events":[]})", 0, nullptr);
  env_.runUntilIdle();
  const auto h2 = executor_->requests().at(1).headers();
  EXPECT_EQ(h2.count("X-Sign"), 0u);
  EXPECT_EQ(h2.at("X-App-Id"), "provider-app");
}

TEST_F(EventUploaderTest, AfterShutdownACallReturnsAtOnceWithoutSendingOrPausing) {
  auto uploader = make();
  uploader->shutdown();
  EXPECT_TRUE(executor_->isShutdown());
  const int64_t start = env_.clock()->monotonicMs();
  EXPECT_EQ(upload(uploader, kUrl, 3), KavrelEventUploadResultRetryableFailure);
  EXPECT_EQ(executor_->requestCount(), 0u);
  EXPECT_EQ(env_.clock()->monotonicMs(), start);
  // Constructing with a null executor throws.
  EXPECT_THROW(KavrelEventUploader(nullptr, {}, {}, {}, {}, {}, {}), std::exception);
}

TEST_F(EventUploaderTest, ShutdownDuringAPendingRetryEndsTheCallWithoutWaitingOrSending) {
  executor_->setFallback(Answer::http(503, ""));
  auto uploader = make();
  std::vector<KavrelEventUploadResult> results;
  uploader->uploadToServerUrl(kUrl, kGoldenBody, 3, [&](KavrelEventUploadResult r) { results.push_back(r); });
  // Attempts go out at 0 and 1000 ms; the third would be due at 3000.
  env_.advanceBy(1500);  // the second attempt went out; the next waits 2000 ms
  EXPECT_EQ(executor_->requestCount(), 2u);
  uploader->shutdown();
  env_.runUntilIdle();
  EXPECT_EQ(results, std::vector<KavrelEventUploadResult>{KavrelEventUploadResultRetryableFailure});
  EXPECT_EQ(env_.pendingCount(), 0u);  // the pause was cancelled
  env_.advanceBy(60'000);
  EXPECT_EQ(executor_->requestCount(), 2u);
  EXPECT_EQ(results.size(), 1u);
  // The diagnostics are those of the last attempt that finished.
  EXPECT_EQ(uploader->lastAttemptCount(), 2);
  EXPECT_EQ(uploader->lastHTTPStatus(), 503);
  EXPECT_EQ(uploader->lastErrorMessage(), "http_retryable_failure");
}

// Holds each request until the test answers it, as a transport that is still waiting would.
class HoldingExecutor : public KavrelEventUploadExecuting {
 public:
  std::shared_ptr<const KavrelEventUploadResponse> executeUploadRequest(
      const KavrelEventUploadRequest&, kavrel::platform::foundation::Error*) override {
    return nullptr;
  }
  void executeUploadRequestWithCompletion(const KavrelEventUploadRequest&, Completion completion) override {
    // Stores the completion without answering, leaving the attempt outstanding.
    held.push_back(std::move(completion));
  }
  void shutdownUploadExecutor() override { shutdown = true; }
  // Answers (and forgets) the oldest request held with HTTP 200 and business code 0.
  void answerOk() {
    // Takes the completion out of the list before calling it, so the list is already updated when
    // the completion runs.
    auto completion = std::move(held.front());
    held.erase(held.begin());
    completion(std::make_shared<const KavrelEventUploadResponse>(200, R"({"code":0})",
                                                                 std::map<std::string, std::string>{}),
               std::nullopt);
  }
  // Completions not yet answered, oldest first.
  std::vector<Completion> held;
  bool shutdown = false;
};

TEST_F(EventUploaderTest, ShutdownWhileAnAnswerIsAwaitedEndsTheCallAndTheLateAnswerIsIgnored) {
  auto holding = std::make_shared<HoldingExecutor>();
  auto uploader = make({}, "secret", holding);
  std::vector<KavrelEventUploadResult> results;
  uploader->uploadToServerUrl(kUrl, kGoldenBody, 3, [&](KavrelEventUploadResult r) { results.push_back(r); });
  env_.runUntilIdle();
  ASSERT_EQ(holding->held.size(), 1u);
  EXPECT_TRUE(results.empty());  // nothing blocks and nothing completes while the answer is awaited

  uploader->shutdown();
  EXPECT_TRUE(holding->shutdown);
  env_.runUntilIdle();
  EXPECT_EQ(results, std::vector<KavrelEventUploadResult>{KavrelEventUploadResultRetryableFailure});

  holding->answerOk();  // late: the call is over
  env_.advanceBy(10'000);
  EXPECT_EQ(results.size(), 1u);
  // No attempt ever finished, so the status stays 0; the late answer does not update it.
  EXPECT_EQ(uploader->lastHTTPStatus(), 0);
  EXPECT_TRUE(holding->held.empty());  // no further attempt
}

TEST_F(EventUploaderTest, AnAnswerFromAnotherThreadIsHandledOnTheUploadersQueue) {
  auto holding = std::make_shared<HoldingExecutor>();
  auto uploader = make({}, "secret", holding);
  std::optional<KavrelEventUploadResult> result;
  uploader->uploadToServerUrl(kUrl, kGoldenBody, 0, [&](KavrelEventUploadResult r) { result = r; });
  env_.runUntilIdle();
  ASSERT_EQ(holding->held.size(), 1u);
  // join makes sure the completion has returned before the result is checked.
  std::thread([&] { holding->answerOk(); }).join();
  EXPECT_FALSE(result.has_value());  // handed to the queue, not handled on the transport's thread
  env_.runUntilIdle();
  // The result arrives only after the queue runs, so the uploader handles it on its own queue
  // rather than on the answering thread.
  EXPECT_EQ(result, KavrelEventUploadResultSuccess);
}

}  // namespace
