#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Sources/Tracking/KavrelEventUploader.h"
#include "Sources/Tracking/KavrelLogRequestSigner.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tracking/LogPipeline/LogPipelineTestSupport.h"

namespace {

using kavrel::test::FakeUploadExecutor;
using nlohmann::json;
using Answer = FakeUploadExecutor::Answer;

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
constexpr const char* kGoldenCanonical =
    R"(events=[{"common_params":{"app_info":{"app_id":"A1"},"density":2,"flag":true,"note":"tab\tend",)"
    R"("ua":"Mozilla\/5.0"},"event_id":"E1","event_key":"sdk_init_start","timestamp":1700000000000}])";
constexpr const char* kGoldenSignature = "d0e116dae2d80e8237e51cd0e7d770123319e535559436da8ba526bc704d4873";

TEST(LogRequestSignerTest, GoldenVectorPinsTheCanonicalTextAndSignature) {
  EXPECT_EQ(KavrelLogRequestSigner::buildCanonicalStringWithJSONBody(kGoldenBody), kGoldenCanonical);
  EXPECT_EQ(KavrelLogRequestSigner::buildSignatureWithJSONBody(kGoldenBody, std::string("A1"), "secret-key",
                                                               "1700000000123"),
            kGoldenSignature);
}

TEST(LogRequestSignerTest, SignatureIgnoresKeyOrderAndEventParams) {
  const char* other =
      R"({"events":[{"common_params":{"app_info":{"app_id":"A1"},"density":2,"flag":true,"note":"tab\tend",)"
      R"("ua":"Mozilla\/5.0"},"event_id":"E1","event_key":"sdk_init_start","timestamp":1700000000000,)"
      R"("event_params":{"completely":"different"}}],"extra":1})";
  EXPECT_EQ(KavrelLogRequestSigner::buildSignatureWithJSONBody(other, std::string("A1"), "secret-key",
                                                               "1700000000123"),
            kGoldenSignature);
}

TEST(LogRequestSignerTest, MissingPartsGiveNoSignatureButAnEmptyAppIdIsSigned) {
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
  EXPECT_EQ(KavrelLogRequestSigner::buildCanonicalStringWithJSONBody(R"({"events":{}})"), "events=[]");
}

TEST(LogRequestSignerTest, ExtractsAppIdAndVersionFromTheFirstEventWithCommonParams) {
  const char* body =
      R"({"events":[{"common_params":"x"},{"common_params":{"app_info":{"app_id":"A9"},"sdk_version":"3.0"}}]})";
  EXPECT_EQ(KavrelLogRequestSigner::extractAppIdFromJSONBody(body), "A9");
  EXPECT_EQ(KavrelLogRequestSigner::extractSdkVersionFromJSONBody(body), "3.0");
  EXPECT_EQ(KavrelLogRequestSigner::extractAppIdFromJSONBody("not json"), "");
}

class EventUploaderTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  std::shared_ptr<FakeUploadExecutor> executor_ = std::make_shared<FakeUploadExecutor>();
  std::vector<int64_t> pauses_;
  int64_t now_ = 1'700'000'000'000;

  std::shared_ptr<KavrelEventUploader> make(std::vector<int64_t> delays = {}, std::string secret = "secret") {
    auto uploader = KavrelEventUploader::create(
        executor_, std::move(delays), [] { return std::string("provider-app"); },
        [] { return std::string("provider-version"); }, [secret] { return secret; },
        [this] { return now_++; }, [] { return std::string("generated-id"); });
    uploader->setSleepFunctionForTesting([this](int64_t ms) { pauses_.push_back(ms); });
    return uploader;
  }
};

TEST_F(EventUploaderTest, UnansweredCallMakesEveryAttemptWithDoublingPauses) {
  executor_->setFallback(Answer::none());
  auto uploader = make();
  EXPECT_EQ(uploader->uploadToServerUrl(kUrl, kGoldenBody, 3), KavrelEventUploadResultRetryableFailure);
  EXPECT_EQ(executor_->requestCount(), 4u);
  EXPECT_EQ(pauses_, (std::vector<int64_t>{1000, 2000, 4000}));
  EXPECT_EQ(uploader->lastAttemptCount(), 4);
  EXPECT_EQ(uploader->lastErrorCode(), 0);
  EXPECT_EQ(uploader->lastErrorMessage(), "network_response_unavailable");
  EXPECT_EQ(uploader->lastRequestId(), "generated-id");

  pauses_.clear();
  EXPECT_EQ(uploader->uploadToServerUrl(kUrl, kGoldenBody, -1), KavrelEventUploadResultRetryableFailure);
  EXPECT_EQ(executor_->requestCount(), 5u);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(EventUploaderTest, ExplicitDelaysComeFirstAndNegativeOnesDoNotPause) {
  executor_->setFallback(Answer::failure({"NSURLErrorDomain", -1004, "refused", {}}));
  auto uploader = make({10, -5});
  uploader->uploadToServerUrl(kUrl, kGoldenBody, 3);
  EXPECT_EQ(pauses_, (std::vector<int64_t>{10, 4000}));
  EXPECT_EQ(uploader->lastErrorCode(), -1004);
  EXPECT_EQ(uploader->lastErrorMessage(), "refused");
}

TEST_F(EventUploaderTest, UnusableServerUrlFailsAfterOneAttemptWithoutTraffic) {
  for (const char* url : {"ftp://log.kavrel.example/x", "https:///nohost", "not a url", ""}) {
    auto uploader = make();
    EXPECT_EQ(uploader->uploadToServerUrl(url, kGoldenBody, 3), KavrelEventUploadResultRetryableFailure)
        << url;
    EXPECT_EQ(uploader->lastAttemptCount(), 1) << url;
    EXPECT_EQ(uploader->lastErrorCode(), -1) << url;
    EXPECT_EQ(uploader->lastErrorMessage(), "request_build_or_sign_failed") << url;
  }
  EXPECT_EQ(executor_->requestCount(), 0u);
  EXPECT_TRUE(pauses_.empty());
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
    executor_ = std::make_shared<FakeUploadExecutor>();
    executor_->setFallback(Answer::http(c.status, c.body));
    auto uploader = make({0});
    const std::string label = std::to_string(c.status) + " " + c.body;
    EXPECT_EQ(uploader->uploadToServerUrl(kUrl, kGoldenBody, 1), c.result) << label;
    EXPECT_EQ(executor_->requestCount(), c.attempts) << label;
    EXPECT_EQ(uploader->lastHTTPStatus(), c.status) << label;
    EXPECT_EQ(uploader->lastErrorCode(), c.errorCode) << label;
    EXPECT_EQ(uploader->lastErrorMessage(), c.message) << label;
    EXPECT_EQ(uploader->lastBusinessCode(), c.businessCode) << label;
  }
}

TEST_F(EventUploaderTest, RetryableAnswersAreRetriedUntilSuccess) {
  executor_->script({Answer::http(503, ""), Answer::http(503, ""), Answer::http(200, R"({"code":0})")});
  auto uploader = make();
  EXPECT_EQ(uploader->uploadToServerUrl(kUrl, kGoldenBody, 3, std::string("batch-req")),
            KavrelEventUploadResultSuccess);
  const auto requests = executor_->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(uploader->lastAttemptCount(), 3);
  // One request id for the call, a fresh timestamp and signature per attempt.
  EXPECT_EQ(requests[0].headers().at("X-Request-Id"), "batch-req");
  EXPECT_EQ(requests[2].headers().at("X-Request-Id"), "batch-req");
  EXPECT_NE(requests[0].headers().at("X-Timestamp"), requests[1].headers().at("X-Timestamp"));
  EXPECT_NE(requests[0].headers().at("X-Sign"), requests[1].headers().at("X-Sign"));
}

TEST_F(EventUploaderTest, HeadersCarryTheBodysAppIdAndVersionAndTheSignature) {
  auto uploader = make();
  uploader->uploadToServerUrl(std::string("  ") + kUrl + "\n", kGoldenBody, 0);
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
  unsigned_->uploadToServerUrl(kUrl, R"({"events":[]})", 0);
  const auto h2 = executor_->requests().at(1).headers();
  EXPECT_EQ(h2.count("X-Sign"), 0u);
  EXPECT_EQ(h2.at("X-App-Id"), "provider-app");
}

TEST_F(EventUploaderTest, AfterShutdownACallReturnsAtOnceWithoutSendingOrSleeping) {
  auto uploader = make();
  uploader->shutdown();
  EXPECT_TRUE(executor_->isShutdown());
  EXPECT_EQ(uploader->uploadToServerUrl(kUrl, kGoldenBody, 3), KavrelEventUploadResultRetryableFailure);
  EXPECT_EQ(executor_->requestCount(), 0u);
  EXPECT_TRUE(pauses_.empty());
  EXPECT_THROW(KavrelEventUploader(nullptr, {}, {}, {}, {}, {}, {}), std::exception);
}

}  // namespace
