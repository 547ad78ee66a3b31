// kavrel-ad-server: runs the reference ad server until interrupted.
//
//   kavrel-ad-server [--port N] [--data-dir DIR] [--app APP_ID:APP_KEY]... [--slot
//   SLOT_ID:FIXTURE_SLOT_ID]...
//
// Serves the configuration, ad, log-report, tracking, image, video and landing-page endpoints for every app
// given with --app; --slot answers an app's own slot id with a fixture slot's ad (the configuration answer's
// data is empty, so the built-in settings apply). Prints the port and the path of the CA certificate a client
// must trust, one per line, then serves until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "Tools/AdServer/AdEndpoint.h"
#include "Tools/AdServer/AdServer.h"
#include "Tools/AdServer/ConfigEndpoint.h"
#include "Tools/AdServer/ImageEndpoint.h"
#include "Tools/AdServer/LandingEndpoint.h"
#include "Tools/AdServer/LogReportEndpoint.h"
#include "Tools/AdServer/MediaEndpoint.h"
#include "Tools/AdServer/TrackingEndpoint.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: kavrel-ad-server [--port N] [--data-dir DIR] [--app APP_ID:APP_KEY]... "
               "[--slot SLOT_ID:FIXTURE_SLOT_ID]...\n");
}

}  // namespace

int main(int argc, char** argv) {
  kavrel::tools::AdServer::Options options;
  std::vector<std::pair<std::string, std::string>> apps;
  std::vector<std::pair<std::string, std::string>> slotAliases;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--app" || arg == "--slot") && i + 1 < argc) {
      const std::string value = argv[++i];
      const auto colon = value.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
        usage();
        return 2;
      }
      auto& list = arg == "--app" ? apps : slotAliases;
      list.emplace_back(value.substr(0, colon), value.substr(colon + 1));
    } else if ((arg == "--port" || arg == "--data-dir") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--data-dir") {
        options.dataDir = value;
        continue;
      }
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || port < 0 || port > 65535) {
        usage();
        return 2;
      }
      options.port = static_cast<int>(port);
    } else {
      usage();
      return 2;
    }
  }

  // Block the stop signals before any server thread exists, so that only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  kavrel::tools::AdServer server(options);
  kavrel::tools::ConfigEndpoint config;
  kavrel::tools::AdEndpoint ads;
  kavrel::tools::LogReportEndpoint logs;
  kavrel::tools::TrackingEndpoint tracking;
  kavrel::tools::ImageEndpoint images;
  kavrel::tools::MediaEndpoint media;
  config.install(server);
  ads.install(server);
  logs.registerRoutes(server);
  tracking.registerRoutes(server);
  images.registerRoutes(server);
  media.registerRoutes(server);
  kavrel::tools::LandingEndpoint::registerRoutes(server);
  for (const auto& [appId, appKey] : apps) {
    config.registerApp(appId, appKey, nlohmann::json::object());
    ads.registerApp(appId, appKey);
    logs.setAppKey(appId, appKey);
  }
  for (const auto& [slotId, fixtureSlotId] : slotAliases) ads.aliasSlot(slotId, fixtureSlotId);
  kavrel::platform::foundation::Error error;
  if (!server.start(&error)) {
    std::fprintf(stderr, "kavrel-ad-server: %s\n", error.description.c_str());
    return 1;
  }
  std::printf("port: %d\nca: %s\n", server.port(), server.caFilePath().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  ads.releaseStalled();
  server.stop();
  return 0;
}
