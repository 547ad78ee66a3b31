#pragma once

#include <memory>
#include <string>

#include "Platform/Net/HTTPHeaders.h"

namespace kavrel::platform::media {

// What to play (AVURLAsset): a URL, http(s) or file, and the HTTP header fields to send with every
// request for it (ignored for files). Immutable; any thread. Nothing is checked here: an item made from
// an asset whose URL can't be loaded fails (see PlayerItem).
class URLAsset {
 public:
  static std::shared_ptr<const URLAsset> create(std::string url, net::HTTPHeaderMap httpHeaderFields = {}) {
    return std::make_shared<const URLAsset>(std::move(url), std::move(httpHeaderFields));
  }

  URLAsset(std::string url, net::HTTPHeaderMap httpHeaderFields)
      : url_(std::move(url)), headers_(std::move(httpHeaderFields)) {}

  const std::string& URL() const { return url_; }
  const net::HTTPHeaderMap& httpHeaderFields() const { return headers_; }

 private:
  std::string url_;
  net::HTTPHeaderMap headers_;
};

}  // namespace kavrel::platform::media
