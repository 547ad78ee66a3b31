/*
 * Registers the fixed landing and app-page routes on the server. Each handler writes its answer
 * directly without any shared state, using answerPage for a minimal HTML page and answerRedirect
 * for a 302 that sets only the status and Location.
 */
#include "Tools/AdServer/LandingEndpoint.h"

#include "Tools/AdServer/AdServer.h"

namespace kavrel::tools {
namespace {

void answerPage(ServerResponse& response, const std::string& title) {
  response.setHeader("Content-Type", "text/html; charset=utf-8");
  response.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
                  "</title></head><body><h1>" + title + "</h1></body></html>";
}

void answerRedirect(ServerResponse& response, const std::string& location) {
  response.status = 302;
  response.setHeader("Location", location);
}

}  // namespace

void LandingEndpoint::registerRoutes(AdServer& server) {
  server.registerRoutes("GET", "/landing/redirect", [](const ServerRequest&, ServerResponse& response) {
    answerRedirect(response, "/landing/redirected");
  });
  // The redirect points at its own path, so every hop leads back to the same 302.
  server.registerRoutes("GET", "/landing/broken", [](const ServerRequest&, ServerResponse& response) {
    answerRedirect(response, "/landing/broken");
  });
  // The character class limits <name> to letters, digits, '_', '.' and '-', so the title placed
  // into the HTML contains nothing else. The paths redirect and broken also match this pattern.
  server.registerRoutes("GET", "/landing/([A-Za-z0-9_.-]+)",
                        [](const ServerRequest& request, ServerResponse& response) {
                          answerPage(response, "Landing " + request.matches[1]);
                        });
  // The capture keeps the "id" prefix, so /app/id123 gets the title "App id123".
  server.registerRoutes("GET", "/app/(id[0-9]+)", [](const ServerRequest& request, ServerResponse& response) {
    answerPage(response, "App " + request.matches[1]);
  });
}

}  // namespace kavrel::tools
