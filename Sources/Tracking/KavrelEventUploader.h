#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Dispatch/TaskHandle.h"
#include "Platform/Foundation/Error.h"

namespace kavrel::platform::dispatch {
class Queue;
}

inline constexpr const char* KavrelEventUploaderTag = "EventUploader";
inline constexpr const char* KavrelEventUploaderContentType = "application/json; charset=utf-8";

// Outcome of one upload call.
enum KavrelEventUploadResult : int64_t {
  KavrelEventUploadResultSuccess = 0,
  KavrelEventUploadResultRetryableFailure = 1,
  KavrelEventUploadResultNonRetryableFailure = 2,
};

// One POST of a batch. Immutable; any thread.
class KavrelEventUploadRequest {
 public:
  KavrelEventUploadRequest(std::string url, std::map<std::string, std::string> headers, std::string body,
                           double timeoutInterval)
      : url_(std::move(url)),
        headers_(std::move(headers)),
        body_(std::move(body)),
        timeoutInterval_(timeoutInterval) {}

  const std::string& URL() const { return url_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }
  // The body bytes.
  const std::string& body() const { return body_; }
  // Seconds; applied when greater than 0.
  double timeoutInterval() const { return timeoutInterval_; }

 private:
  std::string url_;
  std::map<std::string, std::string> headers_;
  std::string body_;
  double timeoutInterval_;
};

// The HTTP answer to an upload request. Immutable; any thread.
class KavrelEventUploadResponse {
 public:
  KavrelEventUploadResponse(int64_t statusCode, std::string data, std::map<std::string, std::string> headers)
      : statusCode_(statusCode), data_(std::move(data)), headers_(std::move(headers)) {}

  // 0 when the answer was not an HTTP response.
  int64_t statusCode() const { return statusCode_; }
  const std::string& data() const { return data_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }

 private:
  int64_t statusCode_;
  std::string data_;
  std::map<std::string, std::string> headers_;
};

// Performs one POST. The uploader uses the completion form, which must not block; the synchronous form
// blocks the calling thread. Called from the uploader's queue; `shutdownUploadExecutor` from the
// uploader's shutdown, any thread.
class KavrelEventUploadExecuting {
 public:
  // The response, or null when none came (with the error when there is one).
  using Completion = std::function<void(std::shared_ptr<const KavrelEventUploadResponse> response,
                                        std::optional<kavrel::platform::foundation::Error> error)>;

  virtual ~KavrelEventUploadExecuting() = default;
  // The response, or null when none came (with `error` set when there is one).
  virtual std::shared_ptr<const KavrelEventUploadResponse> executeUploadRequest(
      const KavrelEventUploadRequest& request, kavrel::platform::foundation::Error* error) = 0;
  // Starts the request and calls `completion` once when it ends, on any thread (possibly before
  // returning). The default runs the synchronous form on the calling thread; an executor that does real
  // I/O overrides it so the caller's queue is never held.
  virtual void executeUploadRequestWithCompletion(const KavrelEventUploadRequest& request,
                                                  Completion completion);
  // After this, requests fail at once.
  virtual void shutdownUploadExecutor() = 0;
};

// Turns one batch body into a signed POST to the log-report server, with a bounded number of attempts
// and growing pauses, classifies the answer, and keeps diagnostics of the last call for the scheduler's
// audit events. Redirects are not followed: a 3xx is an unexpected status (retryable).
//
// A call never blocks a thread: its attempts run as tasks on the uploader's own serial queue
// ("com.kavrel.sdk.event-uploader"), a pause is a delayed task there, and an attempt ends when the
// executor calls back. Callers make one call at a time (the next after the previous completion); any
// method may be called from any thread. The diagnostics describe the most recent call. Owns its executor
// and its queue; a call in progress keeps the uploader alive until its completion has run.
class KavrelEventUploader : public std::enable_shared_from_this<KavrelEventUploader> {
 public:
  using StringProvider = std::function<std::string()>;
  using TimestampProvider = std::function<int64_t()>;
  // Called once per upload call, on the uploader's queue, after the diagnostics are filled.
  using UploadCompletion = std::function<void(KavrelEventUploadResult result)>;

  // No business code in the last response.
  static constexpr int64_t kNoBusinessCode = INT64_MIN;

  // Every default: a KavrelDefaultEventUploadExecutor, no explicit delays, the SDK configuration's app id
  // and app key and the SDK version, the clock's time, new UUIDs.
  static std::shared_ptr<KavrelEventUploader> create();
  // Each argument when given (a function or executor that is set), its default otherwise.
  static std::shared_ptr<KavrelEventUploader> create(std::shared_ptr<KavrelEventUploadExecuting> executor,
                                                     std::vector<int64_t> retryDelaysMs = {},
                                                     StringProvider appIdProvider = {},
                                                     StringProvider sdkVersionProvider = {},
                                                     StringProvider appSecretProvider = {},
                                                     TimestampProvider timestampProvider = {},
                                                     StringProvider requestIdProvider = {});

  KavrelEventUploader(std::shared_ptr<KavrelEventUploadExecuting> executor,
                      std::vector<int64_t> retryDelaysMs, StringProvider appIdProvider,
                      StringProvider sdkVersionProvider, StringProvider appSecretProvider,
                      TimestampProvider timestampProvider, StringProvider requestIdProvider);

  // One upload call with max(retryCount, 0) + 1 attempts, pausing before retry n for `retryDelaysMs`[n-1]
  // (negative: none) or else 1000 * 2^min(n-1, 20) ms. Returns at once; `completion` gets the result.
  // An empty or missing request id is replaced by the provider's (else a new UUID). Never throws.
  void uploadToServerUrl(const std::string& serverUrl, const std::string& jsonBody,
                         int64_t maxNetworkRetryCount, const std::optional<std::string>& requestId,
                         UploadCompletion completion);
  void uploadToServerUrl(const std::string& serverUrl, const std::string& jsonBody,
                         int64_t maxNetworkRetryCount, UploadCompletion completion);
  // Once: shuts the executor down; a call waiting for a pause or an answer completes with a retryable
  // failure without further attempts, and later calls do so without sending.
  void shutdown();
  bool isShutdown() const { return shutdown_.load(); }

  std::string lastRequestId() const;
  int64_t lastAttemptCount() const;
  int64_t lastHTTPStatus() const;
  // kNoBusinessCode when the last response had no numeric "code".
  int64_t lastBusinessCode() const;
  int64_t lastErrorCode() const;
  std::optional<std::string> lastErrorMessage() const;

  const std::shared_ptr<KavrelEventUploadExecuting>& executor() const { return executor_; }

 private:
  struct Prepared;
  struct Call;
  // The steps of one call, each on the uploader's queue.
  void begin(const std::shared_ptr<Call>& call, const std::string& serverUrl, const std::string& jsonBody,
             const std::optional<std::string>& requestId);
  void attempt(const std::shared_ptr<Call>& call);
  void send(const std::shared_ptr<Call>& call);
  void onAnswer(const std::shared_ptr<Call>& call, std::shared_ptr<const KavrelEventUploadResponse> response,
                std::optional<kavrel::platform::foundation::Error> error);
  void finish(const std::shared_ptr<Call>& call, KavrelEventUploadResult result);
  bool isFinished(const std::shared_ptr<Call>& call) const;

  std::optional<KavrelEventUploadRequest> buildRequest(const std::string& trimmedUrl,
                                                       const Prepared& prepared,
                                                       const std::string& requestId);
  KavrelEventUploadResult classify(const KavrelEventUploadResponse& response);
  int64_t delayBeforeAttempt(int64_t attemptIndex) const;

  const std::shared_ptr<KavrelEventUploadExecuting> executor_;
  const std::vector<int64_t> retryDelaysMs_;
  const StringProvider appIdProvider_;
  const StringProvider sdkVersionProvider_;
  const StringProvider appSecretProvider_;
  const TimestampProvider timestampProvider_;
  const StringProvider requestIdProvider_;
  std::atomic<bool> shutdown_{false};
  const std::shared_ptr<kavrel::platform::dispatch::Queue> queue_;

  mutable std::mutex mutex_;  // guards the diagnostics and the calls in progress
  std::set<std::shared_ptr<Call>> calls_;
  std::string lastRequestId_;
  int64_t lastAttemptCount_ = 0;
  int64_t lastHTTPStatus_ = 0;
  int64_t lastBusinessCode_ = kNoBusinessCode;
  int64_t lastErrorCode_ = 0;
  std::optional<std::string> lastErrorMessage_;
};
