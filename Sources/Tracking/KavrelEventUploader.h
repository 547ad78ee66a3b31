#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"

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

// Performs one POST synchronously (blocking the calling thread). Called from the upload scheduler's
// queue; `shutdownUploadExecutor` from the scheduler's stop.
class KavrelEventUploadExecuting {
 public:
  virtual ~KavrelEventUploadExecuting() = default;
  // The response, or null when none came (with `error` set when there is one).
  virtual std::shared_ptr<const KavrelEventUploadResponse> executeUploadRequest(
      const KavrelEventUploadRequest& request, kavrel::platform::foundation::Error* error) = 0;
  // After this, requests fail at once.
  virtual void shutdownUploadExecutor() = 0;
};

// Turns one batch body into a signed POST to the log-report server, with a bounded number of attempts
// and growing pauses, classifies the answer, and keeps diagnostics of the last call for the scheduler's
// audit events. Redirects are not followed: a 3xx is an unexpected status (retryable).
//
// One upload call at a time (the upload scheduler's queue); `shutdown` from any thread. The diagnostics
// describe the most recent call. Owns its executor.
class KavrelEventUploader {
 public:
  using StringProvider = std::function<std::string()>;
  using TimestampProvider = std::function<int64_t()>;
  using SleepFunction = std::function<void(int64_t ms)>;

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

  // One upload call with max(retryCount, 0) + 1 attempts. Returns the result; fills the diagnostics.
  // Never throws.
  KavrelEventUploadResult uploadToServerUrl(const std::string& serverUrl, const std::string& jsonBody,
                                            int64_t maxNetworkRetryCount,
                                            const std::optional<std::string>& requestId = std::nullopt);
  // Once: later calls return a retryable failure at once; shuts the executor down.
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
  // Replaces the retry pause (which sleeps the calling thread) so tests can record pauses.
  void setSleepFunctionForTesting(SleepFunction sleep);

 private:
  struct Prepared;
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
  SleepFunction sleep_;

  mutable std::mutex mutex_;  // guards the diagnostics
  std::string lastRequestId_;
  int64_t lastAttemptCount_ = 0;
  int64_t lastHTTPStatus_ = 0;
  int64_t lastBusinessCode_ = kNoBusinessCode;
  int64_t lastErrorCode_ = 0;
  std::optional<std::string> lastErrorMessage_;
};
