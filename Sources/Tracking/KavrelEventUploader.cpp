#include "Sources/Tracking/KavrelEventUploader.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/Config/KavrelSdkProtocol.h"
#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"
#include "Sources/Core/Config/KavrelSdkVersion.h"
#include "Sources/Tracking/KavrelDefaultEventUploadExecutor.h"
#include "Sources/Tracking/KavrelLogPipelineSupport.h"
#include "Sources/Tracking/KavrelLogRequestSigner.h"

namespace foundation = kavrel::platform::foundation;
namespace lp = kavrel::logpipeline;

namespace {

std::string noCredential() { return std::string(); }

std::string defaultSdkVersion() { return KavrelSdkVersion(); }

bool isNonRetryableBusinessCode(int64_t code) {
  return code == 1001 || code == 1002 || code == 90101 || code == 90102;
}

}  // namespace

// What one upload call computes once from its body; per attempt only the timestamp and signature change.
struct KavrelEventUploader::Prepared {
  std::string body;
  std::string canonical;
  std::string appId;
  std::string sdkVersion;
  std::string secret;
};

std::shared_ptr<KavrelEventUploader> KavrelEventUploader::create() { return create(nullptr); }

std::shared_ptr<KavrelEventUploader> KavrelEventUploader::create(
    std::shared_ptr<KavrelEventUploadExecuting> executor, std::vector<int64_t> retryDelaysMs,
    StringProvider appIdProvider, StringProvider sdkVersionProvider, StringProvider appSecretProvider,
    TimestampProvider timestampProvider, StringProvider requestIdProvider) {
  if (!executor) executor = KavrelDefaultEventUploadExecutor::create();
  return std::make_shared<KavrelEventUploader>(
      std::move(executor), std::move(retryDelaysMs), std::move(appIdProvider), std::move(sdkVersionProvider),
      std::move(appSecretProvider), std::move(timestampProvider), std::move(requestIdProvider));
}

KavrelEventUploader::KavrelEventUploader(std::shared_ptr<KavrelEventUploadExecuting> executor,
                                         std::vector<int64_t> retryDelaysMs, StringProvider appIdProvider,
                                         StringProvider sdkVersionProvider, StringProvider appSecretProvider,
                                         TimestampProvider timestampProvider,
                                         StringProvider requestIdProvider)
    : executor_(std::move(executor)),
      retryDelaysMs_(std::move(retryDelaysMs)),
      appIdProvider_(appIdProvider ? std::move(appIdProvider) : StringProvider(noCredential)),
      sdkVersionProvider_(sdkVersionProvider ? std::move(sdkVersionProvider)
                                             : StringProvider(defaultSdkVersion)),
      appSecretProvider_(appSecretProvider ? std::move(appSecretProvider) : StringProvider(noCredential)),
      timestampProvider_(timestampProvider ? std::move(timestampProvider) : TimestampProvider(lp::nowMs)),
      requestIdProvider_(requestIdProvider ? std::move(requestIdProvider)
                                           : StringProvider(lp::newUuidString)),
      sleep_([](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {
  if (!executor_) lp::throwInvalidArgument("executor is required");
}

void KavrelEventUploader::setSleepFunctionForTesting(SleepFunction sleep) {
  std::lock_guard lock(mutex_);
  sleep_ = std::move(sleep);
}

int64_t KavrelEventUploader::delayBeforeAttempt(int64_t n) const {
  const auto index = static_cast<size_t>(n - 1);
  if (index < retryDelaysMs_.size()) return std::max<int64_t>(retryDelaysMs_[index], 0);
  return int64_t{1000} << std::min<int64_t>(n - 1, 20);
}

KavrelEventUploadResult KavrelEventUploader::uploadToServerUrl(
    const std::string& serverUrl, const std::string& jsonBody, int64_t maxNetworkRetryCount,
    const std::optional<std::string>& requestIdArg) {
  std::string requestId = requestIdArg.value_or("");
  if (requestId.empty()) {
    try {
      requestId = requestIdProvider_();
    } catch (...) {
      requestId.clear();
    }
  }
  if (requestId.empty()) requestId = lp::newUuidString();
  SleepFunction sleep;
  {
    std::lock_guard lock(mutex_);
    lastRequestId_ = requestId;
    lastAttemptCount_ = 0;
    lastHTTPStatus_ = 0;
    lastBusinessCode_ = kNoBusinessCode;
    lastErrorCode_ = 0;
    lastErrorMessage_.reset();
    sleep = sleep_;
  }

  Prepared prepared;
  std::string trimmedUrl;
  try {
    trimmedUrl = foundation::trimWhitespaceAndNewlines(serverUrl);
    prepared.body = jsonBody;
    prepared.canonical = KavrelLogRequestSigner::buildCanonicalStringWithJSONBody(jsonBody);
    prepared.appId = KavrelLogRequestSigner::extractAppIdFromJSONBody(jsonBody);
    if (prepared.appId.empty()) prepared.appId = appIdProvider_();
    prepared.sdkVersion = KavrelLogRequestSigner::extractSdkVersionFromJSONBody(jsonBody);
    if (prepared.sdkVersion.empty()) prepared.sdkVersion = sdkVersionProvider_();
    prepared.secret = appSecretProvider_();
  } catch (...) {
    // A provider that throws leaves its value empty; the request is still sent (unsigned if need be).
  }

  const int64_t attempts = std::max<int64_t>(maxNetworkRetryCount, 0) + 1;
  KavrelEventUploadResult result = KavrelEventUploadResultRetryableFailure;
  for (int64_t n = 0; n < attempts; ++n) {
    if (shutdown_.load()) return KavrelEventUploadResultRetryableFailure;
    if (n >= 1) {
      const int64_t delay = delayBeforeAttempt(n);
      if (delay > 0 && sleep) sleep(delay);
    }
    if (shutdown_.load()) return KavrelEventUploadResultRetryableFailure;

    std::optional<KavrelEventUploadRequest> request;
    try {
      request = buildRequest(trimmedUrl, prepared, requestId);
    } catch (...) {
      request.reset();
    }
    {
      std::lock_guard lock(mutex_);
      lastAttemptCount_ = n + 1;
      if (!request) {
        lastErrorCode_ = -1;
        lastErrorMessage_ = "request_build_or_sign_failed";
      }
    }
    if (!request) return KavrelEventUploadResultRetryableFailure;
    if (KavrelLogger::isDebugMode()) {
      KavrelLog::d(KavrelEventUploaderTag, "upload attempt start: attempt=" + std::to_string(n + 1) +
                                               ", url=" + KavrelLog::redactURL(request->URL()));
    }

    foundation::Error error;
    error.code = 0;
    bool hasError = false;
    std::shared_ptr<const KavrelEventUploadResponse> response;
    try {
      foundation::Error out;
      out.domain = "";
      response = executor_->executeUploadRequest(*request, &out);
      if (!out.domain.empty() || out.code != 0 || !out.description.empty()) {
        error = out;
        hasError = true;
      }
    } catch (...) {
      const auto text = lp::describeCurrentException();
      error = {"", 0, text.reason.empty() ? text.name : text.reason, {}};
      hasError = true;
      response.reset();
    }
    if (shutdown_.load()) return KavrelEventUploadResultRetryableFailure;

    if (!response) {
      {
        std::lock_guard lock(mutex_);
        lastErrorCode_ = hasError ? error.code : 0;
        lastErrorMessage_ = hasError && !error.description.empty()
                                ? error.description
                                : std::string("network_response_unavailable");
      }
      if (KavrelLogger::isDebugMode()) {
        KavrelLog::w(KavrelEventUploaderTag, "upload attempt failed", KavrelLog::ErrorDescription(error));
      }
      result = KavrelEventUploadResultRetryableFailure;
      continue;
    }
    result = classify(*response);
    if (result != KavrelEventUploadResultRetryableFailure) return result;
  }
  return result;
}

std::optional<KavrelEventUploadRequest> KavrelEventUploader::buildRequest(const std::string& trimmedUrl,
                                                                          const Prepared& prepared,
                                                                          const std::string& requestId) {
  const auto components = foundation::URLComponents::parse(trimmedUrl);
  if (!components || !components->scheme()) return std::nullopt;
  const std::string scheme = foundation::lowercasedPosix(*components->scheme());
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (!components->percentEncodedHost() || components->percentEncodedHost()->empty()) return std::nullopt;

  const std::string timestamp = std::to_string(timestampProvider_());
  const std::string signature = KavrelLogRequestSigner::buildSignatureWithCanonicalString(
      prepared.body.empty() ? std::string() : prepared.canonical, prepared.appId, prepared.secret, timestamp);

  std::map<std::string, std::string> headers;
  headers["Content-Type"] = KavrelEventUploaderContentType;
  headers[KavrelSdkProtocol::apiVersionHeaderName()] = KavrelSdkProtocol::apiVersion();
  headers["X-Platform"] = KavrelEventUploaderPlatform;
  headers["X-Timestamp"] = timestamp;
  headers["X-Request-Id"] = requestId;
  if (!prepared.appId.empty()) headers["X-App-Id"] = prepared.appId;
  if (!prepared.sdkVersion.empty()) headers["X-SDK-Version"] = prepared.sdkVersion;
  if (!signature.empty()) headers["X-Sign"] = signature;
  const double timeout = static_cast<double>(KavrelSdkRuntimeConfig::snapshot()->readTimeoutMs()) / 1000.0;
  return KavrelEventUploadRequest(trimmedUrl, std::move(headers), prepared.body, timeout);
}

KavrelEventUploadResult KavrelEventUploader::classify(const KavrelEventUploadResponse& response) {
  std::lock_guard lock(mutex_);
  const int64_t status = response.statusCode();
  lastHTTPStatus_ = status;
  lastErrorCode_ = status;
  if (status >= 400 && status <= 499) {
    lastErrorMessage_ = "http_non_retryable_failure";
    return KavrelEventUploadResultNonRetryableFailure;
  }
  if (status >= 500) {
    lastErrorMessage_ = "http_retryable_failure";
    return KavrelEventUploadResultRetryableFailure;
  }
  lastErrorMessage_ = "unexpected_http_status";
  if (status < 200 || status > 299) return KavrelEventUploadResultRetryableFailure;
  if (response.data().empty()) return KavrelEventUploadResultRetryableFailure;

  const auto body = foundation::parseJson(response.data());
  if (body && body->is_object()) {
    const auto code = body->find("code");
    // A JSON boolean is not a number: {"code": false} has no business code.
    if (code != body->end() && code->is_number()) {
      const int64_t value = foundation::integerValue(*code).value_or(0);
      lastBusinessCode_ = value;
      if (value == 0) return KavrelEventUploadResultSuccess;
      if (isNonRetryableBusinessCode(value)) return KavrelEventUploadResultNonRetryableFailure;
      return KavrelEventUploadResultRetryableFailure;
    }
  }
  lastErrorCode_ = -2;
  lastErrorMessage_ = "business_code_missing";
  return KavrelEventUploadResultRetryableFailure;
}

void KavrelEventUploader::shutdown() {
  if (shutdown_.exchange(true)) return;
  executor_->shutdownUploadExecutor();
}

std::string KavrelEventUploader::lastRequestId() const {
  std::lock_guard lock(mutex_);
  return lastRequestId_;
}
int64_t KavrelEventUploader::lastAttemptCount() const {
  std::lock_guard lock(mutex_);
  return lastAttemptCount_;
}
int64_t KavrelEventUploader::lastHTTPStatus() const {
  std::lock_guard lock(mutex_);
  return lastHTTPStatus_;
}
int64_t KavrelEventUploader::lastBusinessCode() const {
  std::lock_guard lock(mutex_);
  return lastBusinessCode_;
}
int64_t KavrelEventUploader::lastErrorCode() const {
  std::lock_guard lock(mutex_);
  return lastErrorCode_;
}
std::optional<std::string> KavrelEventUploader::lastErrorMessage() const {
  std::lock_guard lock(mutex_);
  return lastErrorMessage_;
}
