#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Net/HTTPHeaders.h"

namespace kavrel::tools {

// Request header fields as received: every occurrence, looked up case-insensitively.
using HeaderFields = std::multimap<std::string, std::string, platform::net::CaseInsensitiveLess>;

// A request as a route handler sees it.
struct ServerRequest {
  std::string method;
  std::string path;   // percent-decoded, without the query
  std::string query;  // raw text after '?', "" when none
  HeaderFields headers;
  std::string body;
  // The route pattern's capture groups (index 0 is the whole path).
  std::vector<std::string> matches;

  // The first value of `name` (any case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
};

// Writes a streamed body while its answer is on the wire (see ServerResponse::stream).
class BodyWriter {
 public:
  virtual ~BodyWriter() = default;
  // Sends `bytes`. Returns false once the connection is gone.
  virtual bool write(std::string_view bytes) = 0;
  // Blocks until the server stops: a body that stalls for good.
  virtual void waitUntilServerStops() = 0;
};

// What a route handler answers. Starts as 200 with no headers and an empty body.
struct ServerResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body is written by `stream` on the server's thread instead of taken from `body`:
  // `streamLength` bytes are announced as the Content-Length; writing fewer cuts the connection once
  // `stream` returns.
  std::function<void(BodyWriter& writer)> stream;
  uint64_t streamLength = 0;

  void setHeader(std::string name, std::string value);
};

// One request the server received, kept for tests to read back.
struct RecordedRequest {
  uint64_t sequence = 0;  // 1, 2, ... in order of arrival
  std::string method;
  std::string path;
  std::string query;
  HeaderFields headers;
  std::string body;
  int64_t receivedAtMs = 0;  // the process clock's wall reading (a ManualClock in tests)
  std::string remoteAddress;
  int remotePort = 0;              // tells connections apart
  bool tlsSessionResumed = false;  // the connection resumed an earlier TLS session (no full handshake)

  std::optional<std::string> header(std::string_view name) const;
};

// A canned answer for a path, for tests: it wins over any route registered for that path.
struct ScriptedAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Real time to wait before answering (the server is a real peer; stopping the server cuts it short).
  int64_t delayMs = 0;
  // Never answer: the request hangs until the server stops.
  bool stall = false;

  static ScriptedAnswer stalled() {
    ScriptedAnswer answer;
    answer.stall = true;
    return answer;
  }
};

// The reference ad server: a real HTTPS peer on 127.0.0.1 for tests and the demo.
//
// On `start` it makes a certificate authority and a leaf certificate for localhost, 127.0.0.1 and
// *.kavrel.example, in memory (the private keys never reach the disk), writes the CA certificate to its
// data directory so that a client can trust it (`caFilePath`), and listens on the given or a free port.
// Endpoints are routes: each endpoint unit (ConfigEndpoint.cpp, ...) installs its handlers through
// `registerRoutes`. Tests can script answers per path and read back every request received. All methods are
// thread-safe; handlers run on the server's own threads, never under its lock.
class AdServer {
 public:
  using Handler = std::function<void(const ServerRequest&, ServerResponse&)>;

  struct Options {
    int port = 0;                   // 0: any free port
    std::filesystem::path dataDir;  // where the CA file goes; empty: a fresh temporary directory
    int threads = 32;               // connections served at once (stalled requests hold one each)
  };

  AdServer();
  explicit AdServer(Options options);
  ~AdServer();  // stops the server
  AdServer(const AdServer&) = delete;
  AdServer& operator=(const AdServer&) = delete;

  // Makes the certificates and starts listening. Returns true on success (also when already running),
  // false with `error` filled when the certificates, the data directory or the port can't be had.
  bool start(platform::foundation::Error* error = nullptr);
  // Releases stalled and delayed answers, stops listening and waits for the server's threads. A
  // temporary data directory made by `start` is removed. Idempotent.
  void stop();
  bool isRunning() const;

  // The port listened on (0 before `start`).
  int port() const;
  // The PEM file of the CA that signed the server's certificate ("" before `start`).
  std::filesystem::path caFilePath() const;
  // "https://127.0.0.1:<port>".
  std::string baseURL() const;

  // Adds a route: requests with `method` ("GET" also serves HEAD) whose path matches the regular
  // expression `pattern` as a whole go to `handler`. Earlier routes win. A handler that throws answers
  // 500. Paths with no route and no script get 404. Throws std::regex_error for a bad pattern.
  void registerRoutes(const std::string& method, const std::string& pattern, Handler handler);

  // Scripts the answer for `path` (any method): served to every request for it until changed.
  void script(const std::string& path, ScriptedAnswer answer);
  // Scripts a sequence for `path`: one answer per request, in order; the last one then repeats.
  void script(const std::string& path, std::vector<ScriptedAnswer> answers);
  void clearScript(const std::string& path);
  void clearScripts();

  // Every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsForPath(const std::string& path) const;
  size_t requestCount() const;
  // Waits (real time) until at least `count` requests arrived. Returns whether they did.
  bool waitForRequestCount(size_t count, int64_t timeoutMs) const;
  void clearRequests();
  // The most requests that were being answered at the same moment since start (or clearRequests).
  int peakConcurrentRequests() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kavrel::tools
