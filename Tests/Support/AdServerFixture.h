#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Tools/AdServer/AdServer.h"

namespace kavrel::test {

// Starts a reference ad server on loopback and points the process-wide Net defaults at it: its CA file
// becomes the extra trusted CA, and config.kavrel.example:443, ad.kavrel.example:443 and
// log.kavrel.example:443 connect to 127.0.0.1:<port> (Host and TLS name stay the deployment names).
// URL sessions made while the fixture lives reach the server under those names over verified HTTPS.
// On destruction it restores the defaults it found and stops the server.
//
// Use from the test's thread; the server itself is thread-safe. Throws std::runtime_error when the
// server can't start (the test then fails).
class AdServerFixture {
 public:
  static constexpr std::string_view kConfigHost = "config.kavrel.example";
  static constexpr std::string_view kAdHost = "ad.kavrel.example";
  static constexpr std::string_view kLogHost = "log.kavrel.example";

  AdServerFixture();
  explicit AdServerFixture(tools::AdServer::Options options);
  ~AdServerFixture();
  AdServerFixture(const AdServerFixture&) = delete;
  AdServerFixture& operator=(const AdServerFixture&) = delete;

  tools::AdServer& server() { return *server_; }
  int port() const { return server_->port(); }
  std::string caFile() const { return server_->caFilePath().string(); }

  // "https://<host><path>", e.g. url(kConfigHost, "/api/v1/config").
  static std::string url(std::string_view host, std::string_view path);

 private:
  std::unique_ptr<tools::AdServer> server_;
  std::string savedCAFile_;
  std::map<std::string, std::string> savedConnectTo_;
};

}  // namespace kavrel::test
