#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Sources/Core/Network/KavrelNetworkResponse.h"
#include "Sources/Core/Network/KavrelRequestExecuting.h"

namespace kavrel::platform::net {
class URLSession;
}

// Runs each request of a KavrelRequestQueue as a data task of a URL session.
//
// Thread-safe. Owns its session (strongly); completions come on the session's worker thread. Every
// completion carries a response: on a transport failure its status is 0, its headers and body empty.
class KavrelURLSessionRequestExecutor : public KavrelRequestExecuting {
 public:
  // Over `defaultSessionWithNetworkThreadPoolSize(10)`.
  static std::shared_ptr<KavrelURLSessionRequestExecutor> create();
  // Over `session`; null stands for `defaultSessionWithNetworkThreadPoolSize(10)`.
  static std::shared_ptr<KavrelURLSessionRequestExecutor> createWithSession(
      std::shared_ptr<kavrel::platform::net::URLSession> session);

  // A new session with the default configuration allowing `networkThreadPoolSize` connections per host
  // (1 when below 2).
  static std::shared_ptr<kavrel::platform::net::URLSession> defaultSessionWithNetworkThreadPoolSize(
      int64_t networkThreadPoolSize);

  // "POST" for 1, "PUT" for 2, "DELETE" for 3, "GET" for anything else.
  static std::string HTTPMethodName(int64_t method);
  // Every header of `response` (empty for null).
  static KavrelNetworkResponse::HeaderMap stringHeadersFromHTTPResponse(
      const std::shared_ptr<const kavrel::platform::net::HTTPURLResponse>& response);

  explicit KavrelURLSessionRequestExecutor(std::shared_ptr<kavrel::platform::net::URLSession> session);

  const std::shared_ptr<kavrel::platform::net::URLSession>& session() const { return session_; }

  // Builds the data task (method, body, a positive time-out, every header with a non-empty name) and
  // resumes it. Returns its token (never null). A header the session refuses (CR, LF or NUL) fails the
  // whole request without sending it.
  std::shared_ptr<KavrelRequestToken> executeRequest(const std::shared_ptr<KavrelRequest>& request,
                                                     Completion completion) override;
  // Cancels the data task behind a token of this executor; other tokens are ignored.
  void cancelToken(const std::shared_ptr<KavrelRequestToken>& token) override;

 private:
  std::shared_ptr<kavrel::platform::net::URLSession> session_;
};
