/*
 * Exercises URLSession over loopback HTTPS against the reference server: certificate trust,
 * statuses as opposed to errors, idle time-outs, cancelling, redirects, refusal of unsafe headers,
 * large bodies, TLS session resumption and the per-host connection limit. Collector gathers
 * completions from the session's threads under a mutex and wakes waiters through a condition
 * variable. `run` makes one session per call, starts one task and returns its first Result.
 * Requests name the config or ad host, and the tests check the Host header and what the server
 * received for each case.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "Platform/Net/URLSession.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::net {
namespace {

namespace fnd = kavrel::platform::foundation;
using kavrel::test::AdServerFixture;
using kavrel::tools::ScriptedAnswer;

// `status` and `errorCode` return 0 when there is no response or no error, so tests can compare
// them without checking first.
struct Result {
  std::shared_ptr<const HTTPURLResponse> response;
  std::string body;
  std::optional<fnd::Error> error;
  int64_t status() const { return response ? response->statusCode() : 0; }
  int64_t errorCode() const { return error ? error->code : 0; }
};

// Collects the completions of any number of tasks; waits on a condition with a generous limit.
class Collector {
 public:
  // The handler may run on a session thread. It appends under the lock and wakes every waiter, so
  // `waitFor` can look at the count again.
  DataTaskCompletion handler() {
    return [this](std::shared_ptr<const HTTPURLResponse> response, std::vector<uint8_t> data,
                  std::optional<fnd::Error> error) {
      std::lock_guard lock(mutex_);
      results_.push_back({std::move(response), std::string(data.begin(), data.end()), std::move(error)});
      cv_.notify_all();
    };
  }
  // Returns false if fewer than `count` results arrive within `timeoutMs`.
  bool waitFor(size_t count, int64_t timeoutMs = 15'000) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return results_.size() >= count; });
  }
  std::vector<Result> results() {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so callers can read it while more completions arrive.
    return results_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Result> results_;
};

class URLSessionLoopbackTest : public ::testing::Test {
 protected:
  Result run(URLRequest request, URLSessionConfiguration configuration = {}) {
    // A new session per call, so one test's configuration never affects another run.
    auto session = URLSession::create(configuration);
    Collector collector;
    session->dataTask(std::move(request), collector.handler())->resume();
    EXPECT_TRUE(collector.waitFor(1));
    auto results = collector.results();
    // An empty Result when the wait timed out; the EXPECT above has already recorded that failure.
    return results.empty() ? Result{} : results.front();
  }
  std::string configURL(std::string_view path) {
    return AdServerFixture::url(AdServerFixture::kConfigHost, path);
  }

  kavrel::test::TestEnvironment env_{kavrel::test::TestEnvironment::Options{.manualQueues = false}};
  AdServerFixture fixture_;
};

TEST_F(URLSessionLoopbackTest, VerifiedHttpsToADeploymentNameThroughTheConnectToMap) {
  fixture_.server().script("/hello",
                           ScriptedAnswer{200, {{"X-Answer", "42"}, {"Content-Type", "text/plain"}}, "hi"});
  const Result result = run(URLRequest(configURL("/hello?x=1")));
  ASSERT_FALSE(result.error) << result.error->description;
  EXPECT_EQ(result.status(), 200);
  EXPECT_EQ(result.body, "hi");
  EXPECT_EQ(result.response->valueForHTTPHeaderField("x-answer"), "42");
  EXPECT_EQ(result.response->URL(), configURL("/hello?x=1"));

  const auto seen = fixture_.server().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].query, "x=1");
  // The server sees the host name in the URL, not the loopback address it was reached on, and no
  // Expect header.
  EXPECT_EQ(seen[0].header("Host"), "config.kavrel.example");
  EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
}

TEST_F(URLSessionLoopbackTest, ServerCertificateIsRefusedWithoutItsCA) {
  // Without the extra trusted CA the server's certificate cannot be verified, so the request fails
  // before any request reaches the server.
  setDefaultExtraTrustedCAFile("");  // the fixture puts it back
  const Result result = run(URLRequest(configURL("/hello")));
  EXPECT_EQ(result.errorCode(), fnd::kURLErrorServerCertificateUntrusted);
  EXPECT_EQ(result.status(), 0);
  EXPECT_EQ(fixture_.server().requestCount(), 0u);
}

TEST_F(URLSessionLoopbackTest, ServerErrorIsAResponseNotAnError) {
  fixture_.server().script("/broken", ScriptedAnswer{500, {{"Retry-After", "3"}}, "oops"});
  const Result result = run(URLRequest(configURL("/broken")));
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.status(), 500);
  EXPECT_EQ(result.body, "oops");
  EXPECT_EQ(result.response->valueForHTTPHeaderField("retry-after"), "3");
}

TEST_F(URLSessionLoopbackTest, UnreachablePortIsAnErrorWithStatusZero) {
  int closedPort = 0;
  {
    // A server is started and destroyed within this scope to get a port that was just in use and
    // is now closed.
    kavrel::tools::AdServer other;
    ASSERT_TRUE(other.start());
    closedPort = other.port();
  }
  URLSessionConfiguration configuration;
  // Sends connections for the ad host on port 443 to the closed loopback port.
  configuration.connectTo["ad.kavrel.example:443"] = "127.0.0.1:" + std::to_string(closedPort);
  const Result result = run(URLRequest(AdServerFixture::url(AdServerFixture::kAdHost, "/x")), configuration);
  EXPECT_EQ(result.errorCode(), fnd::kURLErrorCannotConnectToHost);
  EXPECT_EQ(result.status(), 0);
  EXPECT_TRUE(result.body.empty());
}

TEST_F(URLSessionLoopbackTest, StalledAnswerTimesOutAfterTheIdleLimit) {
  auto& server = fixture_.server();
  server.script("/warm", ScriptedAnswer{200, {}, ""});
  server.script("/stall", ScriptedAnswer::stalled());
  auto session = URLSession::create();
  // Connection set-up counts as idle too; a warm connection keeps a slow machine's TLS handshake out of
  // the 300 ms under test.
  Collector warm;
  session->dataTask(URLRequest(configURL("/warm")), warm.handler())->resume();
  ASSERT_TRUE(warm.waitFor(1));
  URLRequest request(configURL("/stall"));
  request.timeoutInterval = 0.3;
  Collector collector;
  session->dataTask(request, collector.handler())->resume();
  ASSERT_TRUE(collector.waitFor(1));
  EXPECT_EQ(collector.results()[0].errorCode(), fnd::kURLErrorTimedOut);
  EXPECT_EQ(collector.results()[0].status(), 0);
  // The count of two shows that the stalled request did reach the server, so the time-out came
  // while waiting for its answer.
  EXPECT_TRUE(server.waitForRequestCount(2, 15'000));
}

TEST_F(URLSessionLoopbackTest, CancellingAStalledRequestReportsCancelled) {
  fixture_.server().script("/stall", ScriptedAnswer::stalled());
  auto session = URLSession::create();
  Collector collector;
  auto task = session->dataTask(URLRequest(configURL("/stall")), collector.handler());
  task->resume();
  // Cancels only after the server holds the request, so the cancel hits a transfer in flight.
  ASSERT_TRUE(fixture_.server().waitForRequestCount(1, 15'000));
  task->cancel();
  ASSERT_TRUE(collector.waitFor(1));
  EXPECT_EQ(collector.results()[0].errorCode(), fnd::kURLErrorCancelled);
  EXPECT_EQ(task->state(), URLSessionDataTask::State::kCompleted);
}

TEST_F(URLSessionLoopbackTest, RedirectFollowedOrHandedBack) {
  auto& server = fixture_.server();
  server.script("/to", ScriptedAnswer{200, {}, "landed"});
  struct Case {
    int status;
    std::string method;
    std::string methodAtTarget;  // what the followed hop uses
  };
  // For 301, 302 and 303 a POST becomes a GET at the target and loses its body; 307 keeps POST and
  // the body.
  for (const Case& c : {Case{301, "POST", "GET"}, Case{302, "POST", "GET"}, Case{303, "POST", "GET"},
                        Case{307, "POST", "POST"}, Case{302, "GET", "GET"}}) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    server.script("/from", ScriptedAnswer{c.status, {{"Location", "/to"}}, "moved"});
    URLRequest request(configURL("/from"));
    request.httpMethod = c.method;
    if (c.method == "POST") request.body = {'b', 'o', 'd', 'y'};

    server.clearRequests();
    const Result followed = run(request);
    ASSERT_FALSE(followed.error);
    EXPECT_EQ(followed.status(), 200);
    EXPECT_EQ(followed.body, "landed");
    EXPECT_EQ(followed.response->URL(), configURL("/to"));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, c.methodAtTarget);
    EXPECT_EQ(seen[1].body, c.methodAtTarget == "POST" ? "body" : "");

    server.clearRequests();
    URLSessionConfiguration noFollow;
    noFollow.followRedirects = false;
    // With following off, the 3xx itself comes back with its Location and the original URL, and
    // the server sees one request.
    const Result handedBack = run(request, noFollow);
    ASSERT_FALSE(handedBack.error);
    EXPECT_EQ(handedBack.status(), c.status);
    EXPECT_EQ(handedBack.response->valueForHTTPHeaderField("location"), "/to");
    EXPECT_EQ(handedBack.response->URL(), configURL("/from"));
    EXPECT_EQ(server.requestCount(), 1u);
  }
}

TEST_F(URLSessionLoopbackTest, RedirectToAnotherSchemeIsNotFollowed) {
  // A Location with a scheme other than the request's ends in an unsupported-URL error, not a
  // followed hop.
  fixture_.server().script("/from", ScriptedAnswer{302, {{"Location", "ftp://127.0.0.1/secret"}}, ""});
  const Result result = run(URLRequest(configURL("/from")));
  EXPECT_EQ(result.errorCode(), fnd::kURLErrorUnsupportedURL);
}

TEST_F(URLSessionLoopbackTest, HeaderWithLineBreakIsRefusedAndNothingIsSent) {
  fixture_.server().script("/h", ScriptedAnswer{200, {}, "ok"});
  URLRequest evil(configURL("/h"));
  evil.setValue("ok", "X-Fine");
  // A value holding CR LF makes the whole request fail with a bad-URL error; no part of it is
  // sent.
  evil.setValue("v\r\nX-Injected: 1", "X-Evil");
  const Result refused = run(evil);
  EXPECT_EQ(refused.errorCode(), fnd::kURLErrorBadURL);
  EXPECT_EQ(refused.status(), 0);

  // The session is still sound: the next request goes out alone.
  URLRequest fine(configURL("/h"));
  fine.setValue("one", "X-Dup");
  // Header names are matched without regard to case, so the second set replaces the first, and the
  // server sees one X-Dup with "two".
  fine.setValue("two", "x-dup");
  EXPECT_EQ(run(fine).status(), 200);
  const auto seen = fixture_.server().requests();
  // Only the fine request reached the server.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("X-Injected"), std::nullopt);
  EXPECT_EQ(seen[0].headers.count("X-Dup"), 1u);
  EXPECT_EQ(seen[0].header("X-Dup"), "two");
}

TEST_F(URLSessionLoopbackTest, BinaryBodiesForEveryMethodWithoutExpectContinue) {
  fixture_.server().script("/echo", ScriptedAnswer{204, {}, ""});
  // A 2 MiB body whose byte i is i*7 cut to 8 bits; e.g. i = 40 gives 280, stored as 24.
  std::vector<uint8_t> body(2 * 1024 * 1024);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);
  for (std::string method : {"POST", "PUT", "DELETE"}) {
    fixture_.server().clearRequests();
    URLRequest request(configURL("/echo"));
    request.httpMethod = method;
    request.body = body;
    request.setValue("application/octet-stream", "Content-Type");
    EXPECT_EQ(run(request).status(), 204) << method;
    const auto seen = fixture_.server().requests();
    ASSERT_EQ(seen.size(), 1u) << method;
    EXPECT_EQ(seen[0].method, method);
    EXPECT_EQ(seen[0].body, std::string(body.begin(), body.end())) << method;
    // No Expect header is sent, even for a 2 MiB body.
    EXPECT_EQ(seen[0].header("Expect"), std::nullopt) << method;
  }
}

// A server that closes each connection after its answer costs the session a new connection per request,
// but not a full TLS handshake each time: the session's later connections resume the first one's session.
TEST_F(URLSessionLoopbackTest, ReconnectionsResumeTheSessionsTlsSession) {
  fixture_.server().script("/bye", ScriptedAnswer{200, {{"Connection", "close"}}, "bye"});
  auto session = URLSession::create();
  for (int i = 0; i < 3; ++i) {
    Collector collector;
    session->dataTask(URLRequest(configURL("/bye")), collector.handler())->resume();
    ASSERT_TRUE(collector.waitFor(1));
    ASSERT_EQ(collector.results().front().status(), 200) << i;
  }
  const auto seen = fixture_.server().requests();
  ASSERT_EQ(seen.size(), 3u);
  // A different client port on each request shows that a new connection was opened after each
  // close.
  EXPECT_NE(seen[0].remotePort, seen[1].remotePort);
  EXPECT_NE(seen[1].remotePort, seen[2].remotePort);
  // The first connection does a full handshake; the later ones resume its TLS session.
  EXPECT_FALSE(seen[0].tlsSessionResumed);
  EXPECT_TRUE(seen[1].tlsSessionResumed);
  EXPECT_TRUE(seen[2].tlsSessionResumed);
}

// A body sent without a type goes out without one (no form-post label added on the way).
TEST_F(URLSessionLoopbackTest, BodyWithoutContentTypeIsSentUnlabelled) {
  fixture_.server().script("/plain", ScriptedAnswer{204, {}, ""});
  URLRequest request(configURL("/plain"));
  request.httpMethod = "POST";
  request.body = {'a', '=', '1'};
  EXPECT_EQ(run(request).status(), 204);
  const auto seen = fixture_.server().requests();
  ASSERT_EQ(seen.size(), 1u);
  // The server sees no Content-Type at all, and the body arrives as given.
  EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen[0].body, "a=1");
}

// More transfers than the per-host limit wait their turn: the server never sees more at once.
TEST_F(URLSessionLoopbackTest, ConnectionsPerHostLimitHoldsAtTheServer) {
  // Each answer is delayed 150 ms, so the six requests overlap and the limit is actually tested.
  fixture_.server().script("/slow", ScriptedAnswer{200, {}, "done", /*delayMs=*/150});
  URLSessionConfiguration configuration;
  configuration.httpMaximumConnectionsPerHost = 2;
  auto session = URLSession::create(configuration);
  Collector collector;
  constexpr size_t kTasks = 6;
  for (size_t i = 0; i < kTasks; ++i) {
    session->dataTask(URLRequest(configURL("/slow")), collector.handler())->resume();
  }
  ASSERT_TRUE(collector.waitFor(kTasks));
  for (const auto& r : collector.results()) EXPECT_EQ(r.status(), 200);
  EXPECT_LE(fixture_.server().peakConcurrentRequests(), 2);
  std::set<int> connections;
  for (const auto& r : fixture_.server().requests()) connections.insert(r.remotePort);
  // At most two distinct client ports show that the waiting tasks reused the two connections.
  EXPECT_LE(connections.size(), 2u);
}

}  // namespace
}  // namespace kavrel::platform::net
