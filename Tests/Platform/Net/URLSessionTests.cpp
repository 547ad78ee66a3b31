/*
 * Exercises URLSession against loopback sockets the test opens itself, so no outside network is
 * involved. Outcome turns a task's completion callback into state the test thread can block on,
 * and SilentListener supplies either a peer that never replies or a port with no listener. The
 * cases cover header rules, requests refused before sending, refused connections, idle and
 * whole-transfer limits, cancelling, invalidating and destroying sessions, process-wide defaults
 * copied into new sessions, and host remapping.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/Net/URLSession.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::net {
namespace {

namespace fnd = kavrel::platform::foundation;

// What a data task reported, collected on the session's thread and waited for on the test's.
class Outcome {
 public:
  // The lambda captures this as a raw pointer, so the Outcome must outlive every call of the
  // handler; each test waits for completion before its Outcome goes out of scope.
  DataTaskCompletion handler() {
    return [this](std::shared_ptr<const HTTPURLResponse> response, std::vector<uint8_t> data,
                  std::optional<fnd::Error> error) {
      std::lock_guard lock(mutex_);
      // A count rather than a flag, so tests can check that a task completed exactly once.
      ++calls_;
      response_ = std::move(response);
      data_ = std::move(data);
      error_ = std::move(error);
      thread_ = std::this_thread::get_id();
      // wait's predicate rechecks calls_ under the same lock, so a completion that lands before
      // wait starts is still seen.
      cv_.notify_all();
    };
  }
  // Returns false if nothing arrives within timeoutMs (10 s by default); tests wrap it in
  // ASSERT_TRUE so a hang fails instead of blocking forever.
  bool wait(int64_t timeoutMs = 10'000) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return calls_ > 0; });
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int64_t errorCode() {
    std::lock_guard lock(mutex_);
    return error_ ? error_->code : 0;
  }
  std::optional<fnd::Error> error() {
    std::lock_guard lock(mutex_);
    return error_;
  }
  std::shared_ptr<const HTTPURLResponse> response() {
    std::lock_guard lock(mutex_);
    return response_;
  }
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int calls_ = 0;
  std::shared_ptr<const HTTPURLResponse> response_;
  std::vector<uint8_t> data_;
  std::optional<fnd::Error> error_;
  std::thread::id thread_;
};

// A TCP socket on 127.0.0.1 that listens but never accepts: the kernel completes the handshake and
// takes the request bytes, and no answer ever comes. Closing it instead gives a port nobody listens on.
class SilentListener {
 public:
  explicit SilentListener(bool listen = true) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick any free port, which getsockname reads back, so parallel tests
    // never share a fixed number.
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The backlog of 16 lets several tasks' connections queue without being accepted, as the
    // invalidation tests open more than one on a single listener.
    if (listen) {
      ::listen(fd_, 16);
    } else {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class URLSessionTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

// setValue takes the value first and the name second. A second set under a name differing only in
// case replaces the first, leaving one entry keyed "x-token", and lookups ignore case on both
// requests and responses.
TEST_F(URLSessionTest, HeaderMapLooksUpAndReplacesNamesInAnyCase) {
  URLRequest request("http://127.0.0.1/");
  request.setValue("one", "X-Token");
  request.setValue("two", "x-token");
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers.begin()->first, "x-token");
  EXPECT_EQ(request.valueForHTTPHeaderField("X-TOKEN"), "two");
  EXPECT_EQ(request.valueForHTTPHeaderField("Other"), std::nullopt);

  HTTPURLResponse response("http://h/", 200, HTTPHeaderMap{{"content-type", "text/plain"}});
  EXPECT_EQ(response.valueForHTTPHeaderField("Content-Type"), "text/plain");
}

TEST_F(URLSessionTest, HeaderValidityRefusesLineBreaksAndNul) {
  EXPECT_TRUE(isValidHeaderName("X-Kavrel-Sign"));
  EXPECT_TRUE(isValidHeaderValue("a b, c"));
  EXPECT_TRUE(isValidHeaderValue(""));
  // The NUL cases pass an explicit length of 3, because the const char* constructor would stop at
  // the NUL and give just "X". Names also fail on a colon, a space or emptiness, while values
  // accept empty text and spaces.
  for (std::string bad : {std::string("X\r\nY"), std::string("X\nY"), std::string("X\0Y", 3),
                          std::string("X: Y"), std::string(""), std::string("X Y")}) {
    EXPECT_FALSE(isValidHeaderName(bad)) << bad;
  }
  for (std::string bad : {std::string("a\r\nInjected: 1"), std::string("a\rb"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(isValidHeaderValue(bad));
  }
}

// Requests that can't go on the wire complete with an error and never reach the peer.
TEST_F(URLSessionTest, RefusesRequestsThatCannotBeSent) {
  SilentListener peer;
  struct Case {
    std::string name;
    URLRequest request;
    int64_t code;
  };
  // Writes into headers directly instead of through setValue, so the check has to happen when the
  // task sends, not when the header is stored.
  auto withHeader = [&](std::string name, std::string value) {
    URLRequest r(peer.url());
    r.headers.emplace(std::move(name), std::move(value));
    return r;
  };
  URLRequest badMethod(peer.url());
  badMethod.httpMethod = "GE T";
  const std::vector<Case> cases = {
      {"ftp scheme", URLRequest("ftp://127.0.0.1/file"), fnd::kURLErrorUnsupportedURL},
      {"file scheme", URLRequest("file:///etc/passwd"), fnd::kURLErrorUnsupportedURL},
      {"empty", URLRequest(""), fnd::kURLErrorBadURL},
      {"space in host", URLRequest("http://exa mple.com/"), fnd::kURLErrorBadURL},
      {"method", badMethod, fnd::kURLErrorBadURL},
      {"CRLF in value", withHeader("X-A", "v\r\nInjected: 1"), fnd::kURLErrorBadURL},
      {"LF in name", withHeader("X-A\nInjected", "v"), fnd::kURLErrorBadURL},
      {"NUL in value", withHeader("X-A", std::string("v\0w", 3)), fnd::kURLErrorBadURL},
  };
  auto session = URLSession::create();
  for (const auto& c : cases) {
    // A fresh Outcome per case keeps counts and errors from leaking between cases.
    Outcome outcome;
    auto task = session->dataTask(c.request, outcome.handler());
    task->resume();
    ASSERT_TRUE(outcome.wait()) << c.name;
    EXPECT_EQ(outcome.errorCode(), c.code) << c.name;
    EXPECT_EQ(outcome.error()->domain, fnd::kURLErrorDomain) << c.name;
    EXPECT_EQ(outcome.response(), nullptr) << c.name;
    EXPECT_EQ(task->state(), URLSessionDataTask::State::kCompleted) << c.name;
  }
}

TEST_F(URLSessionTest, ClosedPortIsCannotConnectOnTheSessionThread) {
  // Binding and then closing frees the port, so the connection is refused at once rather than
  // hanging.
  SilentListener closed(/*listen=*/false);
  auto session = URLSession::create();
  Outcome outcome;
  session->dataTask(URLRequest(closed.url()), outcome.handler())->resume();
  ASSERT_TRUE(outcome.wait());
  EXPECT_EQ(outcome.errorCode(), fnd::kURLErrorCannotConnectToHost);
  EXPECT_EQ(outcome.response(), nullptr);
  EXPECT_NE(outcome.thread(), std::this_thread::get_id());
}

// A peer that takes the request and never answers: the idle limit (the request's, else the session's)
// or the whole-transfer limit ends it with -1001.
TEST_F(URLSessionTest, SilentPeerTimesOut) {
  struct Case {
    const char* name;
    double requestTimeout;
    double sessionIdle;
    double sessionResource;
  };
  // Times are in seconds. A request timeoutInterval of 0 falls back to the session's idle limit,
  // as the second case needs to finish near 0.3 s; in the third case only the 0.3 s resource limit
  // is within reach.
  for (const Case& c : {Case{"request idle", 0.3, 60, 600}, Case{"session idle", 0, 0.3, 600},
                        Case{"resource", 0, 60, 0.3}}) {
    SilentListener peer;
    URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = c.sessionIdle;
    configuration.timeoutIntervalForResource = c.sessionResource;
    auto session = URLSession::create(configuration);
    URLRequest request(peer.url());
    request.timeoutInterval = c.requestTimeout;
    Outcome outcome;
    const auto started = std::chrono::steady_clock::now();
    session->dataTask(request, outcome.handler())->resume();
    ASSERT_TRUE(outcome.wait()) << c.name;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome.errorCode(), fnd::kURLErrorTimedOut) << c.name;
    // 250 ms sits just under the 0.3 s limit: it shows a limit fired rather than an immediate
    // failure, with slack for timer rounding.
    EXPECT_GE(elapsed, std::chrono::milliseconds(250)) << c.name;
  }
}

TEST_F(URLSessionTest, CancelCompletesOnceWithCancelled) {
  SilentListener peer;
  auto session = URLSession::create();

  Outcome stalled;
  auto running = session->dataTask(URLRequest(peer.url()), stalled.handler());
  running->resume();
  running->cancel();
  // A second cancel must not produce a second completion; calls() below checks this.
  running->cancel();
  ASSERT_TRUE(stalled.wait());
  EXPECT_EQ(stalled.errorCode(), fnd::kURLErrorCancelled);

  Outcome neverResumed;
  auto suspended = session->dataTask(URLRequest(peer.url()), neverResumed.handler());
  // Cancelling a task that was never resumed still runs its handler.
  suspended->cancel();
  ASSERT_TRUE(neverResumed.wait());
  suspended->resume();  // too late: nothing happens
  EXPECT_EQ(neverResumed.errorCode(), fnd::kURLErrorCancelled);

  // Both completions came exactly once; a later round trip through the worker would have shown repeats.
  Outcome probe;
  // A closed port fails quickly with cannot-connect, giving a short round trip through the worker
  // instead of a wait for a time-out.
  SilentListener closed(false);
  session->dataTask(URLRequest(closed.url()), probe.handler())->resume();
  ASSERT_TRUE(probe.wait());
  EXPECT_EQ(stalled.calls(), 1);
  EXPECT_EQ(neverResumed.calls(), 1);
}

TEST_F(URLSessionTest, InvalidatingCancelsRunningAndSuspendedTasksAndRefusesNewOnes) {
  SilentListener peer;
  auto session = URLSession::create();
  Outcome running, suspended, late;
  session->dataTask(URLRequest(peer.url()), running.handler())->resume();
  // Held so the suspended task object still exists when invalidateAndCancel runs.
  auto keptSuspended = session->dataTask(URLRequest(peer.url()), suspended.handler());
  session->invalidateAndCancel();
  ASSERT_TRUE(running.wait());
  ASSERT_TRUE(suspended.wait());
  EXPECT_EQ(running.errorCode(), fnd::kURLErrorCancelled);
  EXPECT_EQ(suspended.errorCode(), fnd::kURLErrorCancelled);

  // A task created after invalidation completes as cancelled on resume instead of connecting.
  session->dataTask(URLRequest(peer.url()), late.handler())->resume();
  ASSERT_TRUE(late.wait());
  EXPECT_EQ(late.errorCode(), fnd::kURLErrorCancelled);
}

// The worker starts with the first resume or cancel; sessions invalidated before that behave the same.
TEST_F(URLSessionTest, InvalidatingBeforeAnyResumeCancelsSuspendedTasksAndRefusesNewOnes) {
  SilentListener peer;
  for (const bool withSuspendedTask : {true, false}) {
    auto session = URLSession::create();
    Outcome suspended, late;
    // In the second round kept stays null, so the session holds no task at all when it is
    // invalidated.
    auto kept = withSuspendedTask ? session->dataTask(URLRequest(peer.url()), suspended.handler()) : nullptr;
    session->invalidateAndCancel();
    if (withSuspendedTask) {
      ASSERT_TRUE(suspended.wait());
      EXPECT_EQ(suspended.errorCode(), fnd::kURLErrorCancelled);
    }
    session->dataTask(URLRequest(peer.url()), late.handler())->resume();
    ASSERT_TRUE(late.wait()) << withSuspendedTask;
    EXPECT_EQ(late.errorCode(), fnd::kURLErrorCancelled) << withSuspendedTask;
  }
}

TEST_F(URLSessionTest, DestroyingTheSessionCancelsWhatRuns) {
  SilentListener peer;
  Outcome outcome;
  {
    auto session = URLSession::create();
    session->dataTask(URLRequest(peer.url()), outcome.handler())->resume();
  }
  // Checked without wait: destroying the session must already have delivered the cancellation
  // completion.
  EXPECT_EQ(outcome.calls(), 1);
  EXPECT_EQ(outcome.errorCode(), fnd::kURLErrorCancelled);
}

TEST_F(URLSessionTest, ProcessDefaultsReachSessionsMadeAfterThem) {
  // Saved so the defaults can be restored at the end. Only EXPECT is used before the restore,
  // since a failing ASSERT would return early and leave the changed defaults for later tests.
  const auto savedCA = defaultExtraTrustedCAFile();
  const auto savedMap = defaultConnectTo();
  // Created before the defaults change, showing that defaults are copied when a session is created
  // and are not read later.
  auto before = URLSession::create();
  setDefaultExtraTrustedCAFile("/tmp/kavrel-ca.pem");
  setDefaultConnectTo(
      {{"config.kavrel.example:443", "127.0.0.1:1"}, {"ad.kavrel.example:443", "127.0.0.1:2"}});

  URLSessionConfiguration own;
  // This key is also in the defaults. The session's own value (port 3) wins over the default's
  // (port 2), while default keys the session lacks are merged in.
  own.connectTo["ad.kavrel.example:443"] = "127.0.0.1:3";
  auto after = URLSession::create(own);
  EXPECT_EQ(after->configuration().extraTrustedCAFile, "/tmp/kavrel-ca.pem");
  EXPECT_EQ(after->configuration().connectTo.at("config.kavrel.example:443"), "127.0.0.1:1");
  EXPECT_EQ(after->configuration().connectTo.at("ad.kavrel.example:443"), "127.0.0.1:3");
  EXPECT_TRUE(before->configuration().extraTrustedCAFile.empty());
  EXPECT_TRUE(before->configuration().connectTo.empty());

  setDefaultExtraTrustedCAFile(savedCA);
  setDefaultConnectTo(savedMap);
}

// The connect-to map sends a name that doesn't resolve to the local peer.
TEST_F(URLSessionTest, ConnectToMapRoutesAHostNameToALocalPeer) {
  SilentListener peer;
  URLSessionConfiguration configuration;
  // Keys are host:port and values address:port. The URL below has no port, so http's default of 80
  // is what matches this key.
  configuration.connectTo["nowhere.kavrel.example:80"] = "127.0.0.1:" + std::to_string(peer.port());
  configuration.connectTo["bad entry"] = "127.0.0.1";  // ignored, not fatal
  auto session = URLSession::create(configuration);
  URLRequest request("http://nowhere.kavrel.example/");
  request.timeoutInterval = 0.3;
  Outcome outcome;
  session->dataTask(request, outcome.handler())->resume();
  ASSERT_TRUE(outcome.wait());
  // Reaching the silent peer shows up as a time-out, not as "host not found".
  EXPECT_EQ(outcome.errorCode(), fnd::kURLErrorTimedOut);
}

}  // namespace
}  // namespace kavrel::platform::net
