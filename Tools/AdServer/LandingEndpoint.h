#pragma once

#include <string>

namespace kavrel::tools {

class AdServer;

// The web pages behind the canned ads' click targets, for the in-app landing page and the App Store route:
//   GET /landing/redirect     302 to /landing/redirected
//   GET /landing/broken       302 to itself, so a browser gives up (too many redirects): a page that fails
//   GET /landing/<name>       an HTML page titled "Landing <name>" (the fixtures' click and fallback URLs)
//   GET /app/id<digits>       an HTML page standing for the App Store web page of that app
// Stateless; the handlers run on the server's threads.
class LandingEndpoint {
 public:
  static constexpr const char* kPathPrefix = "/landing/";

  // Adds the GET routes to `server`. Call once per server.
  static void registerRoutes(AdServer& server);
};

}  // namespace kavrel::tools
