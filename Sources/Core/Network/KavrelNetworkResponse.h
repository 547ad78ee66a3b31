#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Net/HTTPHeaders.h"

namespace kavrel::platform::net {
class HTTPURLResponse;
}

// The result of one request of a KavrelRequestQueue. Immutable; shared between threads.
//
// Header names are looked up without regard to case ("Content-Type" finds "content-type"), since HTTP
// names are case-insensitive and HTTP/2 peers send them in lower case; keys keep the case received.
class KavrelNetworkResponse {
 public:
  using HeaderMap = kavrel::platform::net::HTTPHeaderMap;

  static std::shared_ptr<const KavrelNetworkResponse> create(
      int64_t statusCode, std::vector<uint8_t> data, HeaderMap headers,
      std::shared_ptr<const kavrel::platform::net::HTTPURLResponse> URLResponse = nullptr);
  // The same from a plain string map (fakes and tests).
  static std::shared_ptr<const KavrelNetworkResponse> create(
      int64_t statusCode, std::vector<uint8_t> data, const std::map<std::string, std::string>& headers,
      std::shared_ptr<const kavrel::platform::net::HTTPURLResponse> URLResponse = nullptr);

  KavrelNetworkResponse(int64_t statusCode, std::vector<uint8_t> data, HeaderMap headers,
                        std::shared_ptr<const kavrel::platform::net::HTTPURLResponse> URLResponse);

  // The HTTP status; 0 when the transport produced no HTTP response.
  int64_t statusCode() const { return statusCode_; }
  // The body; empty (never absent) when none came back.
  const std::vector<uint8_t>& data() const { return data_; }
  // The headers of the final HTTP response; empty when there was none.
  const HeaderMap& headers() const { return headers_; }
  // The platform's response, or null when the transport produced none.
  const std::shared_ptr<const kavrel::platform::net::HTTPURLResponse>& URLResponse() const {
    return URLResponse_;
  }
  // The URL the response came from (after followed redirects), or "" without a platform response.
  std::string URLString() const;

 private:
  int64_t statusCode_;
  std::vector<uint8_t> data_;
  HeaderMap headers_;
  std::shared_ptr<const kavrel::platform::net::HTTPURLResponse> URLResponse_;
};
