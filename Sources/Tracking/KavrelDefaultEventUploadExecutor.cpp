#include "Sources/Tracking/KavrelDefaultEventUploadExecutor.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "Platform/Net/HTTPHeaders.h"
#include "Platform/Net/URLSession.h"
#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"

namespace net = kavrel::platform::net;
namespace foundation = kavrel::platform::foundation;

std::shared_ptr<KavrelDefaultEventUploadExecutor> KavrelDefaultEventUploadExecutor::create() {
  return std::make_shared<KavrelDefaultEventUploadExecutor>();
}

KavrelDefaultEventUploadExecutor::KavrelDefaultEventUploadExecutor() {
  const auto snapshot = KavrelSdkRuntimeConfig::snapshot();
  auto configuration = net::URLSessionConfiguration::defaultConfiguration();
  configuration.timeoutIntervalForRequest = static_cast<double>(snapshot->readTimeoutMs()) / 1000.0;
  configuration.timeoutIntervalForResource =
      static_cast<double>(snapshot->connectTimeoutMs() + snapshot->readTimeoutMs()) / 1000.0;
  // A redirect would re-post the batch (or drop its body) at a place nobody signed for; the uploader
  // treats a 3xx as an unexpected, retryable status instead.
  configuration.followRedirects = false;
  session_ = net::URLSession::create(configuration);
}

KavrelDefaultEventUploadExecutor::~KavrelDefaultEventUploadExecutor() = default;

std::shared_ptr<const KavrelEventUploadResponse> KavrelDefaultEventUploadExecutor::executeUploadRequest(
    const KavrelEventUploadRequest& request, foundation::Error* error) {
  if (shutdown_.load()) return nullptr;

  net::URLRequest urlRequest(request.URL());
  urlRequest.httpMethod = "POST";
  urlRequest.body.assign(request.body().begin(), request.body().end());
  if (request.timeoutInterval() > 0) urlRequest.timeoutInterval = request.timeoutInterval();
  for (const auto& [name, value] : request.headers()) {
    if (!name.empty() && !value.empty()) urlRequest.setValue(value, name);
  }

  struct Outcome {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::shared_ptr<const net::HTTPURLResponse> response;
    std::vector<uint8_t> data;
    std::optional<foundation::Error> error;
  };
  auto outcome = std::make_shared<Outcome>();
  auto task = session_->dataTask(std::move(urlRequest),
                                 [outcome](std::shared_ptr<const net::HTTPURLResponse> response,
                                           std::vector<uint8_t> data, std::optional<foundation::Error> err) {
                                   std::lock_guard lock(outcome->mutex);
                                   outcome->response = std::move(response);
                                   outcome->data = std::move(data);
                                   outcome->error = std::move(err);
                                   outcome->done = true;
                                   outcome->cv.notify_all();
                                 });
  task->resume();
  std::unique_lock lock(outcome->mutex);
  outcome->cv.wait(lock, [&] { return outcome->done; });

  if (outcome->error) {
    foundation::setError(error, *outcome->error);
    return nullptr;
  }
  std::map<std::string, std::string> headers;
  int64_t status = 0;
  if (outcome->response) {
    status = outcome->response->statusCode();
    for (const auto& [name, value] : outcome->response->allHeaderFields()) headers[name] = value;
  }
  return std::make_shared<const KavrelEventUploadResponse>(
      status, std::string(outcome->data.begin(), outcome->data.end()), std::move(headers));
}

void KavrelDefaultEventUploadExecutor::shutdownUploadExecutor() {
  shutdown_.store(true);
  session_->invalidateAndCancel();
}
