/*
 * Runs the reference ad server for a test's lifetime and reroutes the process-wide Net defaults to
 * it. The server starts first, so a failed start throws before any default changes. The current CA
 * file and connect-to map are then saved and replaced, and the destructor restores them before
 * stopping the server.
 */
#include "Support/AdServerFixture.h"

#include <stdexcept>

#include "Platform/Net/URLSessionConfiguration.h"

namespace kavrel::test {
namespace net = kavrel::platform::net;

AdServerFixture::AdServerFixture() : AdServerFixture(tools::AdServer::Options{}) {}

AdServerFixture::AdServerFixture(tools::AdServer::Options options)
    : server_(std::make_unique<tools::AdServer>(std::move(options))) {
  platform::foundation::Error error;
  if (!server_->start(&error)) throw std::runtime_error("ad server did not start: " + error.description);
  savedCAFile_ = net::defaultExtraTrustedCAFile();
  savedConnectTo_ = net::defaultConnectTo();
  const std::string target = "127.0.0.1:" + std::to_string(server_->port());
  // Copies the saved map, so entries for other hosts survive and only the three :443 keys are
  // overwritten.
  auto connectTo = savedConnectTo_;
  for (std::string_view host : {kConfigHost, kAdHost, kLogHost})
    connectTo[std::string(host) + ":443"] = target;
  net::setDefaultExtraTrustedCAFile(server_->caFilePath().string());
  net::setDefaultConnectTo(std::move(connectTo));
}

AdServerFixture::~AdServerFixture() {
  net::setDefaultExtraTrustedCAFile(savedCAFile_);
  net::setDefaultConnectTo(savedConnectTo_);
  server_->stop();
}

std::string AdServerFixture::url(std::string_view host, std::string_view path) {
  return "https://" + std::string(host) + std::string(path);
}

}  // namespace kavrel::test
