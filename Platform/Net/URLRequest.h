#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Net/HTTPHeaders.h"

namespace kavrel::platform::net {

// One HTTP request (NSMutableURLRequest): a plain value, copied into a data task when the task is made.
// Header fields are keyed case-insensitively, so setting "content-type" after "Content-Type" replaces it.
// Nothing is checked here: the session refuses a request whose URL, method or headers can't go on the
// wire (see URLSession::dataTask).
struct URLRequest {
  std::string url;
  // "GET", "POST", "PUT", "DELETE" (any other HTTP token is sent as is).
  std::string httpMethod = "GET";
  HTTPHeaderMap headers;
  // Sent as the request body when not empty (for any method but GET and HEAD).
  std::vector<uint8_t> body;
  // Longest wait without any data moving, in seconds; 0 or less means the session's default.
  double timeoutInterval = 0;

  URLRequest() = default;
  explicit URLRequest(std::string u) : url(std::move(u)) {}

  // Sets `field` to `value`, replacing an earlier field of the same name in any case; the name is kept
  // as spelled in this call.
  void setValue(std::string value, const std::string& field);
  // The value of `field` in any case, or nothing.
  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
};

// The response of the final request of a transfer (after any redirects the session followed).
// Immutable; shared between threads.
class HTTPURLResponse {
 public:
  HTTPURLResponse(std::string url, int64_t statusCode, HTTPHeaderMap headers)
      : url_(std::move(url)), statusCode_(statusCode), headers_(std::move(headers)) {}

  // The URL this response came from (differs from the request's when a redirect was followed).
  const std::string& URL() const { return url_; }
  int64_t statusCode() const { return statusCode_; }
  const HTTPHeaderMap& allHeaderFields() const { return headers_; }
  // The value of `field` in any case, or nothing.
  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;

 private:
  std::string url_;
  int64_t statusCode_;
  HTTPHeaderMap headers_;
};

}  // namespace kavrel::platform::net
