/*
 * Tests URLSession data tasks that stream the body to a receiver while a LoopbackHttpPeer serves
 * scripted answers. Stream records every receiver and completion call under one mutex, because
 * pieces arrive on another thread while the test thread reads. waitForCompletion runs the main
 * queue until the completion has been seen. The cases cover piece order and delivery, no body kept
 * for the completion, a redirect leaving only the last hop, error statuses, cancelling from inside
 * the receiver, and a throwing receiver.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Net/URLSession.h"
#include "Support/Platform/LoopbackHttpPeer.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::net {
namespace {

namespace fnd = kavrel::platform::foundation;
using kavrel::test::LoopbackHttpPeer;

// Every answer carries "X-Answer: yes" so tests can tell the final response's headers from a
// redirect hop's. With holdAfter set, the peer stops after that many body bytes until release().
LoopbackHttpPeer::Answer answer(int status, std::string body,
                                std::optional<size_t> holdAfter = std::nullopt) {
  LoopbackHttpPeer::Answer a;
  a.status = status;
  a.body = std::move(body);
  a.headers = {{"X-Answer", "yes"}};
  a.holdAfter = holdAfter;
  return a;
}

// Everything a streaming task reported, in order.
struct Stream {
  // Guards every field below; the receiver and completion may run on threads other than the
  // test's.
  std::mutex mutex;
  std::string received;
  int pieces = 0;
  // Becomes true if any piece arrives after the completion was recorded.
  bool piecesAfterCompletion = false;
  std::shared_ptr<const HTTPURLResponse> pieceResponse;
  int completions = 0;
  std::shared_ptr<const HTTPURLResponse> response;
  // Size of the data handed to the completion; 0 on a streaming task shows the body was not also
  // collected.
  size_t completionBytes = 0;
  std::optional<fnd::Error> error;
  std::thread::id pieceThread;

  // Captures `this`, so the Stream must outlive the task's last callback.
  DataTaskReceiver receiver() {
    return [this](const std::shared_ptr<const HTTPURLResponse>& r, const uint8_t* bytes, size_t size) {
      std::lock_guard lock(mutex);
      piecesAfterCompletion = piecesAfterCompletion || completions > 0;
      received.append(reinterpret_cast<const char*>(bytes), size);
      ++pieces;
      pieceResponse = r;
      pieceThread = std::this_thread::get_id();
    };
  }
  DataTaskCompletion completion() {
    return [this](std::shared_ptr<const HTTPURLResponse> r, std::vector<uint8_t> data,
                  std::optional<fnd::Error> e) {
      std::lock_guard lock(mutex);
      ++completions;
      response = std::move(r);
      completionBytes = data.size();
      error = std::move(e);
    };
  }
  // Returns what runUntil returns, so a completion that never comes fails the ASSERT instead of
  // hanging.
  bool waitForCompletion() {
    return dispatch::MainQueue::shared().runUntil([&] {
      std::lock_guard lock(mutex);
      return completions > 0;
    });
  }
  size_t receivedSize() {
    std::lock_guard lock(mutex);
    return received.size();
  }
};

class URLSessionStreamingTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  LoopbackHttpPeer peer_;
  std::shared_ptr<URLSession> session_ = URLSession::create();
};

// The byte pattern varies along the 300,000 bytes, so a dropped, repeated or reordered piece
// breaks the equality check. The response given to pieces must be the same object the completion
// gets, and pieces must arrive on a thread other than the test's.
TEST_F(URLSessionStreamingTest, BodyArrivesInOrderBeforeTheCompletionAndIsNotKept) {
  std::string body(300'000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
  peer_.answer("/big", answer(200, body));
  Stream stream;
  session_->dataTask(URLRequest(peer_.url("/big")), stream.receiver(), stream.completion())->resume();
  ASSERT_TRUE(stream.waitForCompletion());
  std::lock_guard lock(stream.mutex);
  EXPECT_FALSE(stream.error);
  EXPECT_EQ(stream.received, body);
  EXPECT_GT(stream.pieces, 1);
  EXPECT_FALSE(stream.piecesAfterCompletion);
  EXPECT_EQ(stream.completionBytes, 0u);
  ASSERT_TRUE(stream.response);
  EXPECT_EQ(stream.response, stream.pieceResponse);
  EXPECT_EQ(stream.pieceResponse->statusCode(), 200);
  EXPECT_EQ(stream.pieceResponse->valueForHTTPHeaderField("x-answer"), "yes");
  EXPECT_NE(stream.pieceThread, std::this_thread::get_id());
}

TEST_F(URLSessionStreamingTest, PiecesComeAsThePeerSendsThem) {
  peer_.answer("/slow", answer(206, std::string(100'000, 'x'), /*holdAfter=*/40'000));
  Stream stream;
  session_->dataTask(URLRequest(peer_.url("/slow")), stream.receiver(), stream.completion())->resume();
  // The peer counts its held answer on its own thread, possibly just after the first bytes arrived here.
  ASSERT_TRUE(dispatch::MainQueue::shared().runUntil(
      [&] { return stream.receivedSize() == 40'000 && peer_.heldCount() == 1u; }));
  // Only after release can the remaining 60,000 bytes arrive, so completion here shows pieces were
  // delivered as sent.
  peer_.release();
  ASSERT_TRUE(stream.waitForCompletion());
  EXPECT_EQ(stream.receivedSize(), 100'000u);
  EXPECT_EQ(stream.response->statusCode(), 206);
}

// The loop runs the same redirect with and without a receiver. Neither may carry the 302's X-Hop
// header, merge its X-Answer value, or keep its "moved" body; only the 4-byte "done" remains.
TEST_F(URLSessionStreamingTest, AFollowedRedirectLeavesOnlyTheLastHopsHeadersAndBody) {
  LoopbackHttpPeer::Answer hop;
  hop.status = 302;
  hop.headers = {{"Location", "/final"}, {"X-Hop", "first"}, {"X-Answer", "from-hop"}};
  hop.body = "moved";
  peer_.answer("/hop", hop);
  peer_.answer("/final", answer(200, "done"));
  for (bool streaming : {false, true}) {
    Stream stream;
    auto task =
        streaming ? session_->dataTask(URLRequest(peer_.url("/hop")), stream.receiver(), stream.completion())
                  : session_->dataTask(URLRequest(peer_.url("/hop")), stream.completion());
    task->resume();
    ASSERT_TRUE(stream.waitForCompletion());
    std::lock_guard lock(stream.mutex);
    ASSERT_TRUE(stream.response);
    EXPECT_EQ(stream.response->statusCode(), 200);
    EXPECT_EQ(stream.response->URL(), peer_.url("/final"));
    EXPECT_EQ(stream.response->valueForHTTPHeaderField("X-Hop"), std::nullopt);
    EXPECT_EQ(stream.response->valueForHTTPHeaderField("X-Answer"), "yes");      // not "from-hop, yes"
    EXPECT_EQ(streaming ? stream.received.size() : stream.completionBytes, 4u);  // "done" only
  }
}

// A 404 completes without an error. Its body streams like any other, and an empty body gives no
// bytes but still completes.
TEST_F(URLSessionStreamingTest, ErrorAnswersStreamToo) {
  peer_.answer("/gone", answer(404, "<html>gone</html>"));
  peer_.answer("/empty", answer(404, ""));
  for (const char* path : {"/gone", "/empty"}) {
    Stream stream;
    session_->dataTask(URLRequest(peer_.url(path)), stream.receiver(), stream.completion())->resume();
    ASSERT_TRUE(stream.waitForCompletion()) << path;
    std::lock_guard lock(stream.mutex);
    EXPECT_FALSE(stream.error) << path;
    EXPECT_EQ(stream.response->statusCode(), 404) << path;
    EXPECT_EQ(stream.received, std::string(path) == "/gone" ? "<html>gone</html>" : "") << path;
  }
}

// The task is assigned under taskMutex before resume returns, so a receiver running on another
// thread cannot see it unset. Holding after 1000 bytes means cancel takes effect before more data
// comes. The completion must run once with the cancelled code. release() afterwards lets the peer
// finish its held answer.
TEST_F(URLSessionStreamingTest, ReceiverMayCancelItsTask) {
  peer_.answer("/v", answer(200, std::string(200'000, 'v'), /*holdAfter=*/1000));
  Stream stream;
  std::shared_ptr<URLSessionDataTask> task;
  std::mutex taskMutex;
  auto inner = stream.receiver();
  DataTaskReceiver cancelling = [&](const std::shared_ptr<const HTTPURLResponse>& r, const uint8_t* b,
                                    size_t n) {
    inner(r, b, n);
    std::lock_guard lock(taskMutex);
    task->cancel();
  };
  {
    std::lock_guard lock(taskMutex);
    task = session_->dataTask(URLRequest(peer_.url("/v")), cancelling, stream.completion());
    task->resume();
  }
  ASSERT_TRUE(stream.waitForCompletion());
  peer_.release();
  std::lock_guard lock(stream.mutex);
  EXPECT_EQ(stream.error->code, fnd::kURLErrorCancelled);
  EXPECT_EQ(stream.completions, 1);
  EXPECT_LE(stream.received.size(), 1000u);
}

// An exception from the receiver does not escape; the task completes with the unknown-error code.
TEST_F(URLSessionStreamingTest, ThrowingReceiverEndsTheTransfer) {
  peer_.answer("/v", answer(200, std::string(5000, 'v')));
  Stream stream;
  DataTaskReceiver throwing = [](const std::shared_ptr<const HTTPURLResponse>&, const uint8_t*, size_t) {
    throw std::runtime_error("receiver failed");
  };
  session_->dataTask(URLRequest(peer_.url("/v")), throwing, stream.completion())->resume();
  ASSERT_TRUE(stream.waitForCompletion());
  std::lock_guard lock(stream.mutex);
  ASSERT_TRUE(stream.error);
  EXPECT_EQ(stream.error->code, fnd::kURLErrorUnknown);
}

}  // namespace
}  // namespace kavrel::platform::net
