/*
 * Uploads one JSON body per call to a server URL through a pluggable executor, retrying failed
 * sends after growing delays, with every step of every call run on one serial queue.
 * `uploadToServerUrl` creates a `Call` and posts `begin`, which settles the request id, resets the
 * shared diagnostics, registers the call in `calls_` and computes the body-derived values once.
 * `attempt` waits out the delay and `send` builds and signs a fresh request, hands it to the
 * executor and routes its answer back onto the queue into `onAnswer`, which classifies it and
 * either ends the call or tries again. `finish` ends a call exactly once and runs its completion;
 * `shutdown` ends every registered call. The `last*` diagnostics are shared by all calls under the
 * mutex and describe the most recently begun one.
 */
#include "Sources/Tracking/KavrelEventUploader.h"

#include <KavrelAdSDK/KavrelLogger.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"
#include "Sources/Core/Config/KavrelSdkVersion.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/Signing/KavrelRequestSigner.h"
#include "Sources/Tracking/KavrelDefaultEventUploadExecutor.h"
#include "Sources/Tracking/KavrelLogPipelineSupport.h"
#include "Sources/Tracking/KavrelLogRequestSigner.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
namespace lp = kavrel::logpipeline;

namespace {

// Label of the serial queue that runs begin, attempt, send, onAnswer and shutdown's finish, so the
// steps of a call never overlap.
constexpr const char* kQueueLabel = "com.kavrel.sdk.event-uploader";

// Default for the app id and secret providers: both values stay empty unless the body or a
// provider supplies them.
std::string noCredential() { return std::string(); }

std::string defaultSdkVersion() { return KavrelSdkVersion(); }

// These business codes end a call as a non-retryable failure; any other nonzero code is retried.
bool isNonRetryableBusinessCode(int64_t code) {
  return code == 1001 || code == 1002 || code == 90101 || code == 90102;
}

}  // namespace

// What one upload call computes once from its body; per attempt only the timestamp and signature change.
struct KavrelEventUploader::Prepared {
  std::string body;
  // Built once from the body; `buildRequest` signs it, or an empty text when the body is empty.
  std::string canonical;
  std::string appId;
  std::string sdkVersion;
  std::string secret;
};

// One upload call in progress. Its steps run on the uploader's queue; `finished`, `completion` and
// `pause` are guarded by the uploader's mutex.
struct KavrelEventUploader::Call {
  std::string trimmedUrl;
  Prepared prepared;
  std::string requestId;
  // Total sends allowed: the retry count (negative counts as 0) plus one, so a retry count of 3
  // gives 4 sends.
  int64_t attempts = 1;
  // Zero-based index of the next send; 0 goes out at once, each later index first waits
  // `delayBeforeAttempt(index)`.
  int64_t nextAttempt = 0;
  UploadCompletion completion;
  // Set once by `finish`; later answers and shutdown's finish see it and do nothing.
  bool finished = false;
  // The pending delayed send, cancelled by `finish` and by `shutdown` so a paused call does not
  // send again.
  dispatch::TaskHandle pause;
};

// Adapts the synchronous `executeUploadRequest` to the callback form; the completion runs on the
// calling thread before this returns.
void KavrelEventUploadExecuting::executeUploadRequestWithCompletion(const KavrelEventUploadRequest& request,
                                                                    Completion completion) {
  foundation::Error out;
  out.code = 0;
  auto response = executeUploadRequest(request, &out);
  std::optional<foundation::Error> error;
  // The error is reported only when the executor set its domain, code or description; an untouched
  // Error means no error.
  if (!out.domain.empty() || out.code != 0 || !out.description.empty()) error = std::move(out);
  completion(std::move(response), std::move(error));
}

std::shared_ptr<KavrelEventUploader> KavrelEventUploader::create() { return create(nullptr); }

std::shared_ptr<KavrelEventUploader> KavrelEventUploader::create(
    std::shared_ptr<KavrelEventUploadExecuting> executor, std::vector<int64_t> retryDelaysMs,
    StringProvider appIdProvider, StringProvider sdkVersionProvider, StringProvider appSecretProvider,
    TimestampProvider timestampProvider, StringProvider requestIdProvider) {
  // A null executor is replaced by the default one.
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
      queue_(dispatch::Queue::createSerial(kQueueLabel)) {
  if (!executor_) lp::throwInvalidArgument("executor is required");
}

// `n` is at least 1 here, since `attempt` calls this only for nextAttempt >= 1. A configured delay
// wins (negative as 0); past the list it doubles from 1000 ms with the exponent capped at 20: with
// no list, n = 1 gives 1000, n = 3 gives 4000, n = 30 gives 1000 << 20.
int64_t KavrelEventUploader::delayBeforeAttempt(int64_t n) const {
  const auto index = static_cast<size_t>(n - 1);
  if (index < retryDelaysMs_.size()) return std::max<int64_t>(retryDelaysMs_[index], 0);
  return int64_t{1000} << std::min<int64_t>(n - 1, 20);
}

void KavrelEventUploader::uploadToServerUrl(const std::string& serverUrl, const std::string& jsonBody,
                                            int64_t maxNetworkRetryCount, UploadCompletion completion) {
  // Without a request id, `begin` asks the provider and falls back to a new UUID.
  uploadToServerUrl(serverUrl, jsonBody, maxNetworkRetryCount, std::nullopt, std::move(completion));
}

void KavrelEventUploader::uploadToServerUrl(const std::string& serverUrl, const std::string& jsonBody,
                                            int64_t maxNetworkRetryCount,
                                            const std::optional<std::string>& requestId,
                                            UploadCompletion completion) {
  auto call = std::make_shared<Call>();
  call->attempts = std::max<int64_t>(maxNetworkRetryCount, 0) + 1;
  call->completion = std::move(completion);
  // Returns at once; the strong `self` keeps the uploader alive until the call has begun on the
  // queue.
  queue_->async([self = shared_from_this(), call, serverUrl, jsonBody, requestId] {
    self->begin(call, serverUrl, jsonBody, requestId);
  });
}

void KavrelEventUploader::begin(const std::shared_ptr<Call>& call, const std::string& serverUrl,
                                const std::string& jsonBody, const std::optional<std::string>& requestIdArg) {
  // An empty given id counts as none; a provider that throws or answers empty is replaced by a
  // fresh UUID.
  std::string requestId = requestIdArg.value_or("");
  if (requestId.empty()) {
    try {
      requestId = requestIdProvider_();
    } catch (...) {
      requestId.clear();
    }
  }
  if (requestId.empty()) requestId = lp::newUuidString();
  call->requestId = requestId;
  {
    // Registering in `calls_` lets `shutdown` reach the call while it waits for a pause or an
    // answer.
    std::lock_guard lock(mutex_);
    lastRequestId_ = requestId;
    lastAttemptCount_ = 0;
    lastHTTPStatus_ = 0;
    lastBusinessCode_ = kNoBusinessCode;
    lastErrorCode_ = 0;
    lastErrorMessage_.reset();
    calls_.insert(call);
  }

  Prepared& prepared = call->prepared;
  // Body values are preferred: the app id and SDK version come from the providers only when the
  // body lacks them.
  try {
    call->trimmedUrl = foundation::trimWhitespaceAndNewlines(serverUrl);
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
  attempt(call);
}

void KavrelEventUploader::attempt(const std::shared_ptr<Call>& call) {
  if (shutdown_.load()) return finish(call, KavrelEventUploadResultRetryableFailure);
  // The first send goes now; the second waits `retryDelaysMs_[0]` or 1000 ms, and so on.
  const int64_t delay = call->nextAttempt >= 1 ? delayBeforeAttempt(call->nextAttempt) : 0;
  if (delay <= 0) return send(call);
  auto handle = queue_->asyncAfter(delay, [self = shared_from_this(), call] { self->send(call); });
  // `shutdown` reads `pause` under the mutex from another thread, so the handle is stored under it
  // too.
  std::lock_guard lock(mutex_);
  call->pause = handle;
}

void KavrelEventUploader::send(const std::shared_ptr<Call>& call) {
  if (shutdown_.load()) return finish(call, KavrelEventUploadResultRetryableFailure);
  // `n` is this send's zero-based index; `lastAttemptCount_` becomes n + 1.
  const int64_t n = call->nextAttempt++;
  std::optional<KavrelEventUploadRequest> request;
  try {
    // Each send gets its own timestamp and signature; a bad URL or a signer that throws leaves no
    // request.
    request = buildRequest(call->trimmedUrl, call->prepared, call->requestId);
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
  // A request that cannot be built ends the call at once, without using the remaining attempts.
  if (!request) return finish(call, KavrelEventUploadResultRetryableFailure);
  if (KavrelLogger::isDebugMode()) {
    KavrelLog::d(KavrelEventUploaderTag, "upload attempt start: attempt=" + std::to_string(n + 1) +
                                             ", url=" + KavrelLog::redactURL(request->URL()));
  }

  // The executor answers once, on any thread; an executor that throws after answering is ignored.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // Only the first answer counts; it hops back onto the queue so `onAnswer` runs in order with the
  // other steps.
  auto deliver = [self = shared_from_this(), call, answered](
                     std::shared_ptr<const KavrelEventUploadResponse> response,
                     std::optional<foundation::Error> error) {
    if (answered->exchange(true)) return;
    self->queue_->async([self, call, response = std::move(response), error = std::move(error)]() mutable {
      self->onAnswer(call, std::move(response), std::move(error));
    });
  };
  try {
    executor_->executeUploadRequestWithCompletion(*request, deliver);
  } catch (...) {
    const auto text = lp::describeCurrentException();
    // An executor that throws before answering is treated as a network failure carrying the
    // exception's text.
    deliver(nullptr, foundation::Error{"", 0, text.reason.empty() ? text.name : text.reason, {}});
  }
}

void KavrelEventUploader::onAnswer(const std::shared_ptr<Call>& call,
                                   std::shared_ptr<const KavrelEventUploadResponse> response,
                                   std::optional<foundation::Error> error) {
  if (isFinished(call)) return;  // ended by shutdown while the answer was on its way
  if (shutdown_.load()) return finish(call, KavrelEventUploadResultRetryableFailure);
  // No response means a network failure: its code and message are recorded and the call falls
  // through to the retry check.
  if (!response) {
    {
      std::lock_guard lock(mutex_);
      lastErrorCode_ = error ? error->code : 0;
      lastErrorMessage_ = error && !error->description.empty() ? error->description
                                                               : std::string("network_response_unavailable");
    }
    if (KavrelLogger::isDebugMode()) {
      KavrelLog::w(KavrelEventUploaderTag, "upload attempt failed",
                   KavrelLog::ErrorDescription(error.value_or(foundation::Error{"", 0, "", {}})));
    }
  } else {
    // Success and non-retryable results end the call; a retryable one goes on to the retry check.
    const auto result = classify(*response);
    if (result != KavrelEventUploadResultRetryableFailure) return finish(call, result);
  }
  // With 4 attempts, after the fourth send nextAttempt is 4 and the call ends as a retryable
  // failure.
  if (call->nextAttempt < call->attempts) return attempt(call);
  finish(call, KavrelEventUploadResultRetryableFailure);
}

bool KavrelEventUploader::isFinished(const std::shared_ptr<Call>& call) const {
  std::lock_guard lock(mutex_);
  return call->finished;
}

// The completion is moved out under the lock and run outside it, so it may call the `last*`
// accessors, which take the same mutex.
void KavrelEventUploader::finish(const std::shared_ptr<Call>& call, KavrelEventUploadResult result) {
  UploadCompletion completion;
  {
    std::lock_guard lock(mutex_);
    if (call->finished) return;
    call->finished = true;
    call->pause.cancel();
    calls_.erase(call);
    completion = std::move(call->completion);
  }
  if (!completion) return;
  try {
    completion(result);
  } catch (...) {
    // A throwing completion is swallowed; it is only logged in debug mode.
    if (!KavrelLogger::isDebugMode()) return;
    const auto text = lp::describeCurrentException();
    KavrelLog::e(KavrelEventUploaderTag, "upload completion threw: " + text.name + " " + text.reason);
  }
}

// Only http and https (any case) with a non-empty host are accepted; anything else yields no
// request.
std::optional<KavrelEventUploadRequest> KavrelEventUploader::buildRequest(const std::string& trimmedUrl,
                                                                          const Prepared& prepared,
                                                                          const std::string& requestId) {
  const auto components = foundation::URLComponents::parse(trimmedUrl);
  if (!components || !components->scheme()) return std::nullopt;
  const std::string scheme = foundation::lowercasedPosix(*components->scheme());
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (!components->percentEncodedHost() || components->percentEncodedHost()->empty()) return std::nullopt;

  const std::string timestamp = std::to_string(timestampProvider_());
  const std::string signature = KavrelRequestSigner::logReportSignature(
      prepared.body.empty() ? std::string() : prepared.canonical, prepared.appId, prepared.secret, timestamp);

  std::map<std::string, std::string> headers;
  headers["Content-Type"] = KavrelEventUploaderContentType;
  if (!prepared.sdkVersion.empty()) headers["X-SDK-Version"] = prepared.sdkVersion;
  KavrelRequestSigner::writeSignedHeaders(headers, prepared.appId, timestamp, requestId, signature,
                                          KavrelRequestSigner::EmptyAppId::kLeftOut);
  // The timeout is in seconds: a readTimeoutMs of 15000 gives 15.0.
  const double timeout = static_cast<double>(KavrelSdkRuntimeConfig::snapshot()->readTimeoutMs()) / 1000.0;
  return KavrelEventUploadRequest(trimmedUrl, std::move(headers), prepared.body, timeout);
}

// 4xx ends the call; 5xx, other non-2xx statuses and a 2xx with an empty body are retried. The
// status is recorded as both the HTTP status and the error code.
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

  // A 2xx whose body is a JSON object with a numeric "code" succeeds on 0; anything else without
  // such a code is retried as "business_code_missing".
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

// Only the first call proceeds. Each registered call is finished through the queue, so it ends
// after the step running there now.
void KavrelEventUploader::shutdown() {
  if (shutdown_.exchange(true)) return;
  executor_->shutdownUploadExecutor();
  std::vector<std::shared_ptr<Call>> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting.assign(calls_.begin(), calls_.end());
    for (const auto& call : waiting) call->pause.cancel();
  }
  // A call waiting for a pause or an answer ends now, with the diagnostics its last attempt left.
  for (const auto& call : waiting) {
    queue_->async(
        [self = shared_from_this(), call] { self->finish(call, KavrelEventUploadResultRetryableFailure); });
  }
}

// Diagnostics of the most recently begun call; overlapping calls overwrite each other's values.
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
