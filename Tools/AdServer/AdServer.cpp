// GCC 12's libstdc++ <regex> trips a false -Wmaybe-uninitialized when inlined at -O1 and above.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "Tools/AdServer/AdServer.h"

#include <httplib.h>
#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "Platform/Dispatch/Clock.h"
#include "Tools/AdServer/Certificates.h"

namespace kavrel::tools {
namespace fs = std::filesystem;
namespace fnd = kavrel::platform::foundation;

namespace {

// Error domain for every failure this file reports; the codes used are 1 for certificate or TLS
// setup, 2 for the data directory or CA file, and 3 for the listening port.
constexpr const char* kErrorDomain = "com.kavrel.ad_server";
constexpr const char* kCAFileName = "kavrel-ad-server-ca.pem";

// The lookup goes through the map's case-insensitive comparator, so asking for "content-type"
// finds a field received as "Content-Type".
std::optional<std::string> firstValue(const HeaderFields& headers, std::string_view name) {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// httplib files the peer's address under these names among the headers; they were never sent.
bool isPseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Returns false so that callers can write `return fail(...)` in one step.
bool fail(fnd::Error* error, int64_t code, std::string description) {
  fnd::setError(error, fnd::Error{kErrorDomain, code, std::move(description), {}});
  return false;
}

}  // namespace

std::optional<std::string> ServerRequest::header(std::string_view name) const {
  return firstValue(headers, name);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return firstValue(headers, name);
}

// A header equal to `name` ignoring case (neither orders before the other) is dropped before the
// new pair is appended, so setting "content-type" after "Content-Type" leaves one entry, spelled
// as given last.
void ServerResponse::setHeader(std::string name, std::string value) {
  std::erase_if(headers, [&](const auto& h) {
    return !platform::net::CaseInsensitiveLess{}(h.first, name) &&
           !platform::net::CaseInsensitiveLess{}(name, h.first);
  });
  headers.emplace_back(std::move(name), std::move(value));
}

// `mutex` guards the routes, scripts, records, counters and the running and stopping flags; `cv`
// wakes stalled and delayed answers, streamed bodies that wait for the stop, and
// `waitForRequestCount`.
struct AdServer::Impl {
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };

  Options options;
  mutable std::mutex mutex;
  mutable std::condition_variable cv;  // signals new requests and stopping
  std::unique_ptr<httplib::SSLServer> server;
  std::thread listener;
  bool running = false;
  bool stopping = false;
  int port = 0;
  fs::path dataDir;
  bool ownsDataDir = false;
  fs::path caFile;
  std::vector<Route> routes;
  std::map<std::string, std::deque<ScriptedAnswer>> scripts;
  std::vector<RecordedRequest> records;
  uint64_t nextSequence = 1;
  // `inFlight` counts the `handle` calls under way; `peak` is the highest value it reached since
  // start or `clearRequests`.
  int inFlight = 0;
  int peak = 0;

  void handle(const httplib::Request& req, httplib::Response& res);
  void answerScripted(const ScriptedAnswer& answer, httplib::Response& res);
  void answerRouted(const ServerRequest& request, httplib::Response& res);
  void answerStreamed(ServerResponse response, httplib::Response& res);
  bool prepareDataDir(fnd::Error* error);
};

bool AdServer::Impl::prepareDataDir(fnd::Error* error) {
  std::error_code ec;
  if (options.dataDir.empty()) {
    // mkdtemp replaces the trailing XXXXXX in place, so `pattern` then holds the path of the
    // directory it created.
    std::string pattern = (fs::temp_directory_path(ec) / "kavrel-ad-server-XXXXXX").string();
    if (ec || mkdtemp(pattern.data()) == nullptr) return fail(error, 2, "cannot make a temporary directory");
    dataDir = pattern;
    // Only an owned directory is removed by `stop` or by a failed `start`.
    ownsDataDir = true;
  } else {
    dataDir = options.dataDir;
    ownsDataDir = false;
    // create_directories also succeeds when the directory already exists.
    fs::create_directories(dataDir, ec);
    if (ec) return fail(error, 2, "cannot make the data directory " + dataDir.string());
  }
  return true;
}

void AdServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  // httplib would cut every body to the request's Range itself, whatever the status; the handlers
  // answer ranges (or choose not to), so it must not see them. The request object is not const.
  const_cast<httplib::Request&>(req).ranges.clear();
  ServerRequest request;
  request.method = req.method;
  request.path = req.path;
  // For the target "/ad?slot=a&x=1" the query becomes "slot=a&x=1"; a target without '?' leaves it
  // "".
  if (const size_t q = req.target.find('?'); q != std::string::npos) request.query = req.target.substr(q + 1);
  for (const auto& [name, value] : req.headers) {
    if (!isPseudoHeader(name)) request.headers.emplace(name, value);
  }
  request.body = req.body;

  std::optional<ScriptedAnswer> scripted;
  {
    // The request is recorded before it is answered, so `waitForRequestCount` sees even a request
    // whose scripted answer stalls.
    std::lock_guard lock(mutex);
    RecordedRequest record;
    record.sequence = nextSequence++;
    record.method = request.method;
    record.path = request.path;
    record.query = request.query;
    record.headers = request.headers;
    record.body = request.body;
    record.receivedAtMs = platform::dispatch::clock().nowMs();
    record.remoteAddress = req.remote_addr;
    record.remotePort = req.remote_port;
    // SSL_session_reused returns 1 only when the handshake resumed an earlier session.
    record.tlsSessionResumed = req.ssl != nullptr && SSL_session_reused(const_cast<SSL*>(req.ssl)) == 1;
    records.push_back(std::move(record));
    peak = std::max(peak, ++inFlight);
    // Scripts match on the path alone, for any method. The front answer is copied and popped only
    // while others remain, so the last one repeats: a script of [503, 200] answers 503 once, then
    // 200 to every later request.
    if (auto it = scripts.find(request.path); it != scripts.end() && !it->second.empty()) {
      scripted = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
    }
  }
  // The notify follows the lock's release and wakes `waitForRequestCount` callers.
  cv.notify_all();

  // Answers run outside the lock, so a delayed or stalled answer holds up neither other requests
  // nor the test methods.
  if (scripted) {
    answerScripted(*scripted, res);
  } else {
    answerRouted(request, res);
  }
  {
    std::lock_guard lock(mutex);
    --inFlight;
  }
}

void AdServer::Impl::answerScripted(const ScriptedAnswer& answer, httplib::Response& res) {
  // Both waits end as soon as `stop` sets `stopping` and notifies; the scripted status and body
  // are still filled in afterwards.
  if (answer.stall || answer.delayMs > 0) {
    std::unique_lock lock(mutex);
    if (answer.stall) {
      cv.wait(lock, [&] { return stopping; });
    } else {
      cv.wait_for(lock, std::chrono::milliseconds(answer.delayMs), [&] { return stopping; });
    }
  }
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  res.body = answer.body;
}

void AdServer::Impl::answerRouted(const ServerRequest& request, httplib::Response& res) {
  // HEAD is matched against GET routes.
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  Handler handler;
  std::vector<std::string> matches;
  {
    std::lock_guard lock(mutex);
    // Routes are tried in registration order, and the first whose method matches and whose pattern
    // matches the whole path wins.
    for (const auto& route : routes) {
      std::smatch match;
      if (route.method != method || !std::regex_match(request.path, match, route.pattern)) continue;
      // The handler is copied so that it runs after the lock is released; a handler may therefore
      // call `script` or `registerRoutes` without deadlocking.
      handler = route.handler;
      // Index 0 is the whole path: the pattern "/ad/(\w+)" on "/ad/x1" gives {"/ad/x1", "x1"}.
      for (const auto& m : match) matches.push_back(m.str());
      break;
    }
  }
  if (!handler) {
    res.status = 404;
    return;
  }
  ServerRequest routed = request;
  routed.matches = std::move(matches);
  ServerResponse response;
  try {
    handler(routed, response);
  } catch (...) {
    // A throwing handler loses everything it set, including headers and any stream, and the answer
    // becomes a bare 500.
    response = ServerResponse{};
    response.status = 500;
  }
  res.status = response.status;
  if (response.stream) {
    answerStreamed(std::move(response), res);
    return;
  }
  for (const auto& [name, value] : response.headers) res.set_header(name, value);
  res.body = std::move(response.body);
}

// Hands a handler's streamed body to httplib, which calls the provider until the announced length went
// out; the handler's stream runs once, and a short one ends the connection.
void AdServer::Impl::answerStreamed(ServerResponse response, httplib::Response& res) {
  // Adapts httplib's DataSink to BodyWriter and counts the bytes that went out, so the provider
  // can tell whether the announced length was met.
  class SinkWriter final : public BodyWriter {
   public:
    SinkWriter(httplib::DataSink& sink, Impl& impl) : sink_(sink), impl_(impl) {}
    bool write(std::string_view bytes) override {
      if (!sink_.write(bytes.data(), bytes.size())) return false;
      written_ += bytes.size();
      return true;
    }
    // Waits on the same condition variable and flag that `stop` signals.
    void waitUntilServerStops() override {
      std::unique_lock lock(impl_.mutex);
      impl_.cv.wait(lock, [&] { return impl_.stopping; });
    }
    uint64_t written() const { return written_; }

   private:
    httplib::DataSink& sink_;
    Impl& impl_;
    uint64_t written_ = 0;
  };

  // Content-Type is taken out of the headers because set_content_provider wants it separately; the
  // last such header wins, and octet-stream is used when there is none.
  std::string contentType = "application/octet-stream";
  for (const auto& [name, value] : response.headers) {
    if (!platform::net::CaseInsensitiveLess{}(name, "Content-Type") &&
        !platform::net::CaseInsensitiveLess{}("Content-Type", name)) {
      contentType = value;
    } else {
      res.set_header(name, value);
    }
  }
  const uint64_t length = response.streamLength;
  // A second call to the provider would rerun the handler's stream; the flag makes that call end
  // the connection instead.
  auto ran = std::make_shared<bool>(false);
  res.set_content_provider(
      length, contentType,
      [this, stream = std::move(response.stream), length, ran](size_t, size_t, httplib::DataSink& sink) {
        if (*ran) return false;
        *ran = true;
        SinkWriter writer(sink, *this);
        try {
          stream(writer);
        } catch (...) {
          return false;
        }
        // Succeeds only when the full announced length went out: with streamLength 1000 and 600
        // bytes written it returns false, and the connection is dropped.
        return writer.written() >= length;
      });
}

AdServer::AdServer() : AdServer(Options{}) {}

AdServer::AdServer(Options options) : impl_(std::make_shared<Impl>()) { impl_->options = std::move(options); }

AdServer::~AdServer() { stop(); }

bool AdServer::start(fnd::Error* error) {
  Impl& d = *impl_;
  std::lock_guard startLock(d.mutex);  // handlers don't run yet: no server is listening
  // A second `start` while running changes nothing and reports success.
  if (d.running) return true;

  // Each start makes a fresh CA and server certificate, so a client must reload `caFilePath` after
  // a restart.
  RunCertificates certificates;
  std::string why;
  if (!makeRunCertificates(&certificates, &why)) return fail(error, 1, why);
  if (!d.prepareDataDir(error)) return false;
  bool started = false;
  // A shared_ptr holding null still calls its deleter when destroyed, so it works as a scope
  // guard: every early return below removes a temporary directory this start made, until `started`
  // is set.
  std::shared_ptr<void> cleanup(nullptr, [&](void*) {
    std::error_code ec;
    if (!started && d.ownsDataDir) fs::remove_all(d.dataDir, ec);
  });
  d.caFile = d.dataDir / kCAFileName;
  {
    std::ofstream out(d.caFile, std::ios::binary | std::ios::trunc);
    out << certificates.caPem;
    // The stream state is checked after the write, which catches both a failed open and a failed
    // write.
    if (!out) return fail(error, 2, "cannot write " + d.caFile.string());
  }

  auto server = std::make_unique<httplib::SSLServer>(certificates.serverCertificate.get(),
                                                     certificates.serverKey.get());
  if (!server->is_valid()) return fail(error, 1, "TLS context setup failed");
  // There are at least two worker threads, whatever the options say; each stalled request occupies
  // one.
  const int threads = std::max(2, d.options.threads);
  server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Short keep-alive: a client's idle connection holds a server thread, and stop waits for it.
  server->set_keep_alive_timeout(1);
  server->set_payload_max_length(64 * 1024 * 1024);
  // Headers and body go out in separate writes; with Nagle on, each answer waits for a delayed ACK.
  server->set_tcp_nodelay(true);
  // The raw Impl pointer outlives every call, because `stop` (also run by the destructor) joins
  // the listener and resets the server before `impl_` can go.
  Impl* impl = impl_.get();
  const httplib::Server::Handler entry = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->handle(req, res);
  };
  server->Get(".*", entry);
  server->Post(".*", entry);
  server->Put(".*", entry);
  server->Patch(".*", entry);
  server->Delete(".*", entry);
  server->Options(".*", entry);

  if (d.options.port > 0) {
    if (!server->bind_to_port("127.0.0.1", d.options.port)) {
      return fail(error, 3, "cannot listen on 127.0.0.1:" + std::to_string(d.options.port));
    }
    d.port = d.options.port;
  } else {
    // bind_to_any_port reports the chosen port, or a value of 0 or below on failure.
    d.port = server->bind_to_any_port("127.0.0.1");
    if (d.port <= 0) {
      d.port = 0;
      return fail(error, 3, "cannot listen on 127.0.0.1");
    }
  }
  httplib::SSLServer* raw = server.get();
  d.server = std::move(server);
  // The accept loop runs on its own thread; `stop` later ends it and joins this thread.
  d.listener = std::thread([raw] { raw->listen_after_bind(); });
  // `stop` only takes effect once the accept loop runs; the socket already queues connections.
  while (!raw->is_running()) std::this_thread::yield();
  started = true;
  d.running = true;
  d.stopping = false;
  // Records, sequence numbers and the peak restart with each start, while routes and scripts carry
  // over.
  d.records.clear();
  d.nextSequence = 1;
  d.peak = 0;
  return true;
}

void AdServer::stop() {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.mutex);
    // Returns at once when the server is not running or another `stop` is already under way.
    if (!d.running || d.stopping) return;
    d.stopping = true;
  }
  // Stalled and delayed answers must be woken first: server->stop waits for its worker threads,
  // which are still blocked in them.
  d.cv.notify_all();
  // Called outside the lock because the workers need `mutex` to finish `handle`.
  d.server->stop();
  if (d.listener.joinable()) d.listener.join();
  std::lock_guard lock(d.mutex);
  d.server.reset();
  std::error_code ec;
  if (d.ownsDataDir) {
    fs::remove_all(d.dataDir, ec);
  }
  d.running = false;
  d.stopping = false;
}

bool AdServer::isRunning() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->running;
}

int AdServer::port() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->port;
}

fs::path AdServer::caFilePath() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->caFile;
}

std::string AdServer::baseURL() const { return "https://127.0.0.1:" + std::to_string(port()); }

void AdServer::registerRoutes(const std::string& method, const std::string& pattern, Handler handler) {
  // The pattern is compiled before locking, so a std::regex_error leaves the route list unchanged.
  Impl::Route route{method, std::regex(pattern), std::move(handler)};
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back(std::move(route));
}

void AdServer::script(const std::string& path, ScriptedAnswer answer) {
  script(path, std::vector<ScriptedAnswer>{std::move(answer)});
}

void AdServer::script(const std::string& path, std::vector<ScriptedAnswer> answers) {
  std::lock_guard lock(impl_->mutex);
  // An empty sequence removes the script for `path`; any other sequence replaces the old one
  // whole.
  if (answers.empty()) {
    impl_->scripts.erase(path);
  } else {
    impl_->scripts[path] = std::deque<ScriptedAnswer>(answers.begin(), answers.end());
  }
}

void AdServer::clearScript(const std::string& path) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.erase(path);
}

void AdServer::clearScripts() {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.clear();
}

std::vector<RecordedRequest> AdServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

std::vector<RecordedRequest> AdServer::requestsForPath(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->records) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

size_t AdServer::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records.size();
}

bool AdServer::waitForRequestCount(size_t count, int64_t timeoutMs) const {
  std::unique_lock lock(impl_->mutex);
  // On timeout, wait_for returns the predicate's value, so a count reached at the last moment
  // still counts as success.
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return impl_->records.size() >= count; });
}

void AdServer::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->records.clear();
  // The peak restarts at the requests still being answered, not at zero.
  impl_->peak = impl_->inFlight;
}

int AdServer::peakConcurrentRequests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->peak;
}

}  // namespace kavrel::tools
