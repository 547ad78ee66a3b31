/*
 * Builds immutable responses behind shared pointers. The string-map overload copies its entries
 * into the platform header map and forwards to the main factory. URLString reads the URL from the
 * platform response when one exists.
 */
#include "Sources/Core/Network/KavrelNetworkResponse.h"

#include "Platform/Net/URLRequest.h"

std::shared_ptr<const KavrelNetworkResponse> KavrelNetworkResponse::create(
    int64_t statusCode, std::vector<uint8_t> data, HeaderMap headers,
    std::shared_ptr<const kavrel::platform::net::HTTPURLResponse> URLResponse) {
  return std::make_shared<const KavrelNetworkResponse>(statusCode, std::move(data), std::move(headers),
                                                       std::move(URLResponse));
}

std::shared_ptr<const KavrelNetworkResponse> KavrelNetworkResponse::create(
    int64_t statusCode, std::vector<uint8_t> data, const std::map<std::string, std::string>& headers,
    std::shared_ptr<const kavrel::platform::net::HTTPURLResponse> URLResponse) {
  return create(statusCode, std::move(data), HeaderMap(headers.begin(), headers.end()),
                std::move(URLResponse));
}

KavrelNetworkResponse::KavrelNetworkResponse(
    int64_t statusCode, std::vector<uint8_t> data, HeaderMap headers,
    std::shared_ptr<const kavrel::platform::net::HTTPURLResponse> URLResponse)
    : statusCode_(statusCode),
      data_(std::move(data)),
      headers_(std::move(headers)),
      URLResponse_(std::move(URLResponse)) {}

std::string KavrelNetworkResponse::URLString() const {
  // Without a platform response, such as one a fake built, the URL is empty.
  return URLResponse_ ? URLResponse_->URL() : std::string();
}
