#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kavrel::platform::foundation {

// The platform's error value (NSError): a domain, a code, a description and string user info.
// Out-parameters are `Error* error` (may be null); the call's result tells success, not the error.
struct Error {
  std::string domain;
  int64_t code = 0;
  std::string description;
  std::map<std::string, std::string> userInfo;

  bool operator==(const Error&) const = default;
};

// Writes `value` through `out` when the caller asked for an error.
inline void setError(Error* out, Error value) {
  if (out != nullptr) *out = std::move(value);
}

// The NSURLError domain and the codes the library branches on.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
enum URLErrorCode : int64_t {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorBadServerResponse = -1011,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
};

}  // namespace kavrel::platform::foundation
