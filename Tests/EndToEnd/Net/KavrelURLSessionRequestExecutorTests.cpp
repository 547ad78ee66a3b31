/*
 * Runs KavrelRequestQueue over the URL-session executor against the reference server, and checks
 * how answers reach the caller. `add` sends a request to the ad host and records in a Delivery how
 * many times the callback ran, whether it ran on the main thread, and the response and error it
 * got. A 500 must arrive as a response with no error. A failed connection arrives as an error
 * along with an empty, non-null response. A cancelled request must never call back. The last test
 * checks how the default session's per-host connection limit follows the thread-pool size.
 */
#include <gtest/gtest.h>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Net/URLSession.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/Network/KavrelURLSessionRequestExecutor.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

namespace fnd = kavrel::platform::foundation;
using kavrel::platform::dispatch::MainQueue;
using kavrel::test::AdServerFixture;
using kavrel::tools::ScriptedAnswer;

// `calls` counts callback runs, so tests can require exactly one delivery or none.
struct Delivery {
  int calls = 0;
  bool onMain = false;
  std::shared_ptr<const KavrelNetworkResponse> response;
  std::optional<fnd::Error> error;
};

// The request queue over the real URL-session executor, against the reference server.
class URLSessionRequestExecutorTest : public ::testing::Test {
 protected:
  // Each test gets a fresh queue, and TearDown stops it.
  void SetUp() override { queue_ = KavrelRequestQueue::create(); }
  void TearDown() override { queue_->stop(); }

  std::shared_ptr<KavrelRequest> add(const std::string& path, int64_t method, Delivery* out,
                                     std::map<std::string, std::string> headers = {}, double timeout = 0,
                                     std::optional<std::vector<uint8_t>> body = std::nullopt) {
    return queue_->addRequestWithURL(
        AdServerFixture::url(AdServerFixture::kAdHost, path), method, std::move(headers), std::move(body),
        timeout, "test",
        [out](std::shared_ptr<const KavrelNetworkResponse> response, std::optional<fnd::Error> error) {
          ++out->calls;
          out->onMain = MainQueue::shared().isMainThread();
          out->response = std::move(response);
          out->error = std::move(error);
        });
  }
  bool waitFor(const Delivery& d) {
    // Pumps the main queue until the callback has run at least once, or fails after 15,000 ms.
    return MainQueue::shared().runUntil([&] { return d.calls > 0; }, 15'000);
  }

  kavrel::test::TestEnvironment env_{kavrel::test::TestEnvironment::Options{.manualQueues = false}};
  AdServerFixture fixture_;
  std::shared_ptr<KavrelRequestQueue> queue_;
};

TEST_F(URLSessionRequestExecutorTest, ServerErrorArrivesAsResponseOnMain) {
  fixture_.server().script("/api", ScriptedAnswer{500, {{"Content-Type", "application/x-protobuf"}}, "bad"});
  Delivery d;
  // The body has a zero byte in the middle; the check at the end expects all 3 bytes at the
  // server, so nothing is cut off at the zero.
  add("/api", KavrelHttpMethodPOST, &d, {}, 0, std::vector<uint8_t>{1, 0, 2});
  ASSERT_TRUE(waitFor(d));
  EXPECT_EQ(d.calls, 1);
  EXPECT_TRUE(d.onMain);
  EXPECT_FALSE(d.error);
  ASSERT_TRUE(d.response);
  EXPECT_EQ(d.response->statusCode(), 500);
  EXPECT_EQ(std::string(d.response->data().begin(), d.response->data().end()), "bad");
  // The server sent "Content-Type", but the lookup uses the lowercase name, so header names are
  // looked up in lowercase.
  EXPECT_EQ(d.response->headers().at("content-type"), "application/x-protobuf");
  EXPECT_EQ(d.response->URLString(), AdServerFixture::url(AdServerFixture::kAdHost, "/api"));
  EXPECT_EQ(fixture_.server().requests().at(0).body, std::string("\x01\x00\x02", 3));
  EXPECT_EQ(queue_->currentRequestCount(), 0u);
}

TEST_F(URLSessionRequestExecutorTest, UnreachableHostDeliversTransportErrorWithEmptyResponse) {
  Delivery d;
  // Nothing listens on loopback port 1, so the connection itself fails.
  queue_->addRequestWithURL("https://127.0.0.1:1/nothing", KavrelHttpMethodGET, {}, std::nullopt, 0,
                            std::nullopt, [&d](auto response, auto error) {
                              ++d.calls;
                              d.response = response;
                              d.error = error;
                            });
  ASSERT_TRUE(waitFor(d));
  ASSERT_TRUE(d.error);
  EXPECT_EQ(d.error->code, fnd::kURLErrorCannotConnectToHost);
  ASSERT_TRUE(d.response);
  // Even on a transport error the response is non-null: status 0, no data, no headers and no
  // underlying URL response.
  EXPECT_EQ(d.response->statusCode(), 0);
  EXPECT_TRUE(d.response->data().empty());
  EXPECT_TRUE(d.response->headers().empty());
  EXPECT_EQ(d.response->URLResponse(), nullptr);
}

TEST_F(URLSessionRequestExecutorTest, MethodCodesAndHeadersReachTheServer) {
  fixture_.server().script("/m", ScriptedAnswer{200, {}, ""});
  struct Case {
    int64_t code;
    const char* method;
  };
  // Codes 0, 4 and -1 all go out as GET; 1, 2 and 3 map to POST, PUT and DELETE.
  for (const Case& c : {Case{0, "GET"}, Case{4, "GET"}, Case{-1, "GET"}, Case{1, "POST"}, Case{2, "PUT"},
                        Case{3, "DELETE"}}) {
    fixture_.server().clearRequests();
    Delivery d;
    // The header with an empty name is dropped and the named one goes through.
    add("/m", c.code, &d, {{"", "dropped"}, {"X-Kavrel", "1"}});
    ASSERT_TRUE(waitFor(d)) << c.code;
    const auto seen = fixture_.server().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method) << c.code;
    EXPECT_EQ(seen[0].header("X-Kavrel"), "1");
    EXPECT_EQ(seen[0].header(""), std::nullopt);
  }
}

TEST_F(URLSessionRequestExecutorTest, RequestTimeoutAndCancelOfStalledRequests) {
  fixture_.server().script("/stall", ScriptedAnswer::stalled());
  fixture_.server().script("/ok", ScriptedAnswer{200, {}, ""});
  Delivery cancelled;
  auto request = add("/stall", KavrelHttpMethodGET, &cancelled);
  ASSERT_TRUE(fixture_.server().waitForRequestCount(1, 15'000));
  // Cancelling removes the request from the queue at once, before any answer from the transport.
  queue_->cancelRequest(request);
  EXPECT_EQ(queue_->currentRequestCount(), 0u);

  // A positive time-out is the request's idle limit.
  Delivery timedOut;
  // 0.3 seconds without progress ends the stalled request.
  add("/stall", KavrelHttpMethodGET, &timedOut, {}, 0.3);
  ASSERT_TRUE(waitFor(timedOut));
  ASSERT_TRUE(timedOut.error);
  EXPECT_EQ(timedOut.error->code, fnd::kURLErrorTimedOut);

  // The transport's -999 for the cancelled request came back through the queue, which dropped it.
  Delivery after;
  add("/ok", KavrelHttpMethodGET, &after);
  ASSERT_TRUE(waitFor(after));
  MainQueue::shared().runUntilIdle();
  // After a later request has completed and the queue has gone idle, the cancelled request's
  // callback has still not run.
  EXPECT_EQ(cancelled.calls, 0);
}

TEST(URLSessionRequestExecutorSessionTest, DefaultSessionConnectionsPerHost) {
  struct Case {
    int64_t poolSize;
    int perHost;
  };
  // Pool sizes of zero or less give one connection per host; positive sizes are used as given.
  // create() with no size gives 10.
  for (const Case& c : {Case{-3, 1}, Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{10, 10}}) {
    auto session = KavrelURLSessionRequestExecutor::defaultSessionWithNetworkThreadPoolSize(c.poolSize);
    EXPECT_EQ(session->configuration().httpMaximumConnectionsPerHost, c.perHost) << c.poolSize;
    EXPECT_TRUE(session->configuration().followRedirects);
  }
  EXPECT_EQ(
      KavrelURLSessionRequestExecutor::create()->session()->configuration().httpMaximumConnectionsPerHost,
      10);
}

}  // namespace
