#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::tools {

class AdServer;

// The tracking endpoints of the reference server: GET /track/<anything>, the paths the canned ads'
// tracking URLs point at ("/track/<adId>/<event>?..."). Every hit is recorded with its path and query as
// received, that is after the client filled the macros, so a test can check what was fired and how often.
// An unscripted path answers 200 with an empty body; a path can be scripted to fail with any status or to
// redirect (absolute, relative or without a Location), and a redirect chain of any length can be laid out.
//
// Thread-safe; the registered handler shares the endpoint's state, so the endpoint object may go away
// before the server.
class TrackingEndpoint {
 public:
  static constexpr const char* kPathPrefix = "/track/";
  // In a scripted Location, replaced by "https://<Host header of the request>", so absolute redirects
  // stay on whatever host name the client used.
  static constexpr const char* kOriginPlaceholder = "{origin}";

  // One request received.
  struct Hit {
    uint64_t sequence = 0;  // 1, 2, ... in order of arrival at this endpoint
    std::string path;       // percent-decoded, without the query
    std::string query;      // raw, "" when none
    std::string host;       // the Host header as sent
    // path, plus "?" and the query when there is one.
    std::string target() const;
  };

  // How one request of a path is answered.
  struct Answer {
    int status = 200;
    // Sent as the Location header when present (kOriginPlaceholder is expanded); absent: no Location.
    std::optional<std::string> location;

    static Answer ok(int status = 200) { return {status, std::nullopt}; }
    static Answer fail(int status) { return {status, std::nullopt}; }
    static Answer redirect(std::string location, int status = 302) { return {status, std::move(location)}; }
    static Answer redirectWithoutLocation(int status = 302) { return {status, std::nullopt}; }
  };

  TrackingEndpoint();
  ~TrackingEndpoint();

  // Registers the GET route on `server`. Call once per server.
  void registerRoutes(AdServer& server);

  // Answers every request for `path` with `answer` until changed.
  void script(const std::string& path, Answer answer);
  // One answer per request for `path`, in order; the last one then repeats. An empty list unscripts it.
  void script(const std::string& path, std::vector<Answer> answers);
  // `path` redirects (302, absolute) to "<path>/hop/1", which redirects to "<path>/hop/2", and so on up
  // to "<path>/hop/<hops>", which answers 200. So a request of `path` meets `hops` redirects.
  void scriptRedirectChain(const std::string& path, int hops);
  void clearScripts();

  // Every hit so far, in order of arrival.
  std::vector<Hit> hits() const;
  std::vector<Hit> hitsForPath(const std::string& path) const;
  // Waits (real time) until at least `count` hits arrived. Returns whether they did.
  bool waitForHitCount(size_t count, int64_t timeoutMs) const;
  void clearHits();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kavrel::tools
