#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "Platform/Net/URLSessionConfiguration.h"
#include "Sources/Tracking/KavrelEventUploader.h"

namespace kavrel::platform::net {
class URLSession;
}

// Performs one upload POST over its own URL session: the completion form returns at once and calls back
// on the session's thread; the synchronous form blocks the calling thread until the task completes (the
// session's time-outs end a stalled one). The session uses the run-time snapshot's
// time-outs current at creation (read time-out per request, connect + read for the whole transfer) and
// hands 3xx answers back instead of following them. The session itself is made by the first request:
// the log pipeline creates its executor during the SDK's initialisation, long before (if ever) it
// uploads, and a session costs a transfer engine with its wake-up socket pair.
//
// Any thread; owns its session. After `shutdownUploadExecutor` requests fail at once and running ones
// complete with a cancellation error.
class KavrelDefaultEventUploadExecutor final : public KavrelEventUploadExecuting {
 public:
  static std::shared_ptr<KavrelDefaultEventUploadExecutor> create();
  KavrelDefaultEventUploadExecutor();
  ~KavrelDefaultEventUploadExecutor() override;

  // The response (any status), or null with `error` set for a transport failure; null without an error
  // after shutdown.
  std::shared_ptr<const KavrelEventUploadResponse> executeUploadRequest(
      const KavrelEventUploadRequest& request, kavrel::platform::foundation::Error* error) override;
  // Calls back once with the response or the transport error; with nothing at once after shutdown.
  void executeUploadRequestWithCompletion(const KavrelEventUploadRequest& request,
                                          Completion completion) override;
  void shutdownUploadExecutor() override;

 private:
  // The session, made on first use; null after shutdown.
  std::shared_ptr<kavrel::platform::net::URLSession> session();

  kavrel::platform::net::URLSessionConfiguration configuration_;
  std::mutex mutex_;  // guards session_
  std::shared_ptr<kavrel::platform::net::URLSession> session_;
  std::atomic<bool> shutdown_{false};
};
