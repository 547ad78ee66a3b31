/*
 * Turns each KavrelRequest into a data task of a URL session and wraps that task in a token that
 * the queue can later hand back to cancel it. executeRequest copies the method name, body, a
 * positive time-out and each header with a non-empty name onto a URL request and starts the task.
 * It then turns the session's callback into a KavrelNetworkResponse and passes that to the queue's
 * completion together with the transport error. When no session is given, one is made with the
 * default configuration. cancelToken acts only on tokens this file made.
 */
#include "Sources/Core/Network/KavrelURLSessionRequestExecutor.h"

#include "Platform/Net/URLSession.h"
#include "Sources/Core/Network/KavrelRequest.h"

namespace net = kavrel::platform::net;
namespace foundation = kavrel::platform::foundation;

namespace {

// The per-host connection limit of the session that is built when the caller supplies none.
constexpr int64_t kDefaultConnectionsPerHost = 10;

// Keeps the data task reachable through the opaque KavrelRequestToken that the queue stores, so
// that cancelToken can find it again.
class DataTaskToken final : public KavrelRequestToken {
 public:
  explicit DataTaskToken(std::shared_ptr<net::URLSessionDataTask> task) : task_(std::move(task)) {}
  void cancel() const { task_->cancel(); }

 private:
  std::shared_ptr<net::URLSessionDataTask> task_;
};

}  // namespace

std::shared_ptr<KavrelURLSessionRequestExecutor> KavrelURLSessionRequestExecutor::create() {
  return createWithSession(nullptr);
}

std::shared_ptr<KavrelURLSessionRequestExecutor> KavrelURLSessionRequestExecutor::createWithSession(
    std::shared_ptr<net::URLSession> session) {
  // The constructor applies the same fallback, so constructing directly with null gives an
  // equivalent session.
  if (!session) session = defaultSessionWithNetworkThreadPoolSize(kDefaultConnectionsPerHost);
  return std::make_shared<KavrelURLSessionRequestExecutor>(std::move(session));
}

KavrelURLSessionRequestExecutor::KavrelURLSessionRequestExecutor(std::shared_ptr<net::URLSession> session)
    : session_(session ? std::move(session)
                       : defaultSessionWithNetworkThreadPoolSize(kDefaultConnectionsPerHost)) {}

std::shared_ptr<net::URLSession> KavrelURLSessionRequestExecutor::defaultSessionWithNetworkThreadPoolSize(
    int64_t networkThreadPoolSize) {
  auto configuration = net::URLSessionConfiguration::defaultConfiguration();
  // Values below 2 (including 0 and negatives) become 1, and large values are capped at 65536 so
  // the int cast cannot overflow: 10 stays 10, and 100000 becomes 65536.
  configuration.httpMaximumConnectionsPerHost =
      networkThreadPoolSize < 2 ? 1 : static_cast<int>(std::min<int64_t>(networkThreadPoolSize, 1 << 16));
  return net::URLSession::create(configuration);
}

std::string KavrelURLSessionRequestExecutor::HTTPMethodName(int64_t method) {
  switch (method) {
    case KavrelHttpMethodPOST:
      return "POST";
    case KavrelHttpMethodPUT:
      return "PUT";
    case KavrelHttpMethodDELETE:
      return "DELETE";
    // Every other code, including unknown ones, is sent as GET.
    default:
      return "GET";
  }
}

KavrelNetworkResponse::HeaderMap KavrelURLSessionRequestExecutor::stringHeadersFromHTTPResponse(
    const std::shared_ptr<const net::HTTPURLResponse>& response) {
  // A failed transport may give no HTTP response at all.
  if (!response) return {};
  return response->allHeaderFields();
}

std::shared_ptr<KavrelRequestToken> KavrelURLSessionRequestExecutor::executeRequest(
    const std::shared_ptr<KavrelRequest>& request, Completion completion) {
  net::URLRequest urlRequest(request->URL());
  urlRequest.httpMethod = HTTPMethodName(request->method());
  // `auto` drops references, so body is a local copy of the optional and is moved out of it.
  if (auto body = request->body()) urlRequest.body = std::move(*body);
  // A time-out of zero or below leaves the session's default in place.
  if (request->timeoutInterval() > 0) urlRequest.timeoutInterval = request->timeoutInterval();
  for (auto& [name, value] : request->headers()) {
    if (!name.empty()) urlRequest.setValue(value, name);
  }
  auto task = session_->dataTask(
      std::move(urlRequest), [completion = std::move(completion)](
                                 std::shared_ptr<const net::HTTPURLResponse> response,
                                 std::vector<uint8_t> data, std::optional<foundation::Error> error) {
        // Without an HTTP response, for example when the connection fails, the status is reported
        // as 0.
        const int64_t status = response ? response->statusCode() : 0;
        auto headers = stringHeadersFromHTTPResponse(response);
        auto result =
            KavrelNetworkResponse::create(status, std::move(data), std::move(headers), std::move(response));
        // An empty completion is skipped, but the response is still built.
        if (completion) completion(std::move(result), std::move(error));
      });
  // The task is resumed before the token is returned, so its callback may arrive before the caller
  // has stored the token.
  task->resume();
  return std::make_shared<DataTaskToken>(std::move(task));
}

void KavrelURLSessionRequestExecutor::cancelToken(const std::shared_ptr<KavrelRequestToken>& token) {
  // The cast yields null for a null token or one from another executor, so those are ignored.
  if (auto dataTask = std::dynamic_pointer_cast<DataTaskToken>(token)) dataTask->cancel();
}
