/*
 * Implements the upload executor declared alongside: the constructor fixes a session configuration
 * from the run-time snapshot, `session()` creates the session lazily under `mutex_`, and each
 * request becomes a POST `URLRequest` whose callback is turned into a `KavrelEventUploadResponse`
 * or a transport error. The synchronous form wraps the completion form with a shared promise and
 * waits on its future. `shutdownUploadExecutor` sets the flag under the same lock that guards
 * session creation, then cancels the session outside it.
 */
#include "Sources/Tracking/KavrelDefaultEventUploadExecutor.h"

#include <future>
#include <optional>
#include <utility>

#include "Platform/Net/HTTPHeaders.h"
#include "Platform/Net/URLSession.h"
#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"

namespace net = kavrel::platform::net;
namespace foundation = kavrel::platform::foundation;

std::shared_ptr<KavrelDefaultEventUploadExecutor> KavrelDefaultEventUploadExecutor::create() {
  return std::make_shared<KavrelDefaultEventUploadExecutor>();
}

KavrelDefaultEventUploadExecutor::KavrelDefaultEventUploadExecutor()
    : configuration_(net::URLSessionConfiguration::defaultConfiguration()) {
  const auto snapshot = KavrelSdkRuntimeConfig::snapshot();
  // Milliseconds become seconds, e.g. a read time-out of 15000 ms gives 15.0 s per request, and
  // with a connect time-out of 10000 ms the whole transfer gets 25.0 s.
  configuration_.timeoutIntervalForRequest = static_cast<double>(snapshot->readTimeoutMs()) / 1000.0;
  configuration_.timeoutIntervalForResource =
      static_cast<double>(snapshot->connectTimeoutMs() + snapshot->readTimeoutMs()) / 1000.0;
  // A redirect would re-post the batch (or drop its body) at a place nobody signed for; the uploader
  // treats a 3xx as an unexpected, retryable status instead.
  configuration_.followRedirects = false;
}

std::shared_ptr<net::URLSession> KavrelDefaultEventUploadExecutor::session() {
  std::lock_guard lock(mutex_);
  // Checked under the lock that shutdown takes, so no session can be created after shutdown has
  // copied `session_` for cancelling.
  if (shutdown_.load()) return nullptr;
  if (!session_) session_ = net::URLSession::create(configuration_);
  return session_;
}

KavrelDefaultEventUploadExecutor::~KavrelDefaultEventUploadExecutor() = default;

std::shared_ptr<const KavrelEventUploadResponse> KavrelDefaultEventUploadExecutor::executeUploadRequest(
    const KavrelEventUploadRequest& request, foundation::Error* error) {
  using Outcome =
      std::pair<std::shared_ptr<const KavrelEventUploadResponse>, std::optional<foundation::Error>>;
  // Shared: the session's thread may still be inside set_value when this thread wakes up and returns.
  auto outcome = std::make_shared<std::promise<Outcome>>();
  auto answer = outcome->get_future();
  executeUploadRequestWithCompletion(request,
                                     [outcome](std::shared_ptr<const KavrelEventUploadResponse> response,
                                               std::optional<foundation::Error> err) {
                                       outcome->set_value({std::move(response), std::move(err)});
                                     });
  // Blocks the caller until the completion below has fired on the session's thread.
  auto [response, err] = answer.get();
  // `error` is written only for a transport failure and is left untouched otherwise.
  if (err) foundation::setError(error, *err);
  return response;
}

void KavrelDefaultEventUploadExecutor::executeUploadRequestWithCompletion(
    const KavrelEventUploadRequest& request, Completion completion) {
  // A lock-free early check; `session()` repeats it under the lock.
  auto session = shutdown_.load() ? nullptr : this->session();
  if (!session) {
    // After shutdown the completion runs synchronously on the caller's thread, with neither
    // response nor error.
    completion(nullptr, std::nullopt);
    return;
  }

  net::URLRequest urlRequest(request.URL());
  urlRequest.httpMethod = "POST";
  urlRequest.body.assign(request.body().begin(), request.body().end());
  // A time-out of zero or less keeps the request's default.
  if (request.timeoutInterval() > 0) urlRequest.timeoutInterval = request.timeoutInterval();
  for (const auto& [name, value] : request.headers()) {
    // Headers with an empty name or an empty value are not sent.
    if (!name.empty() && !value.empty()) urlRequest.setValue(value, name);
  }

  auto task = session->dataTask(
      std::move(urlRequest),
      [completion = std::move(completion)](std::shared_ptr<const net::HTTPURLResponse> response,
                                           std::vector<uint8_t> data, std::optional<foundation::Error> err) {
        if (err) {
          completion(nullptr, std::move(err));
          return;
        }
        std::map<std::string, std::string> headers;
        // Without an HTTP response object the status stays 0.
        int64_t status = 0;
        if (response) {
          status = response->statusCode();
          for (const auto& [name, value] : response->allHeaderFields()) headers[name] = value;
        }
        completion(std::make_shared<const KavrelEventUploadResponse>(
                       status, std::string(data.begin(), data.end()), std::move(headers)),
                   std::nullopt);
      });
  // The data task does not start until it is resumed.
  task->resume();
}

void KavrelDefaultEventUploadExecutor::shutdownUploadExecutor() {
  std::shared_ptr<net::URLSession> session;
  {
    std::lock_guard lock(mutex_);
    shutdown_.store(true);
    session = session_;
  }
  // Cancellation happens outside the lock.
  if (session) session->invalidateAndCancel();
}
