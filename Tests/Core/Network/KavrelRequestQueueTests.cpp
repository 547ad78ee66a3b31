/*
 * Tests KavrelRequestQueue with FakeExecutor, which records each executeRequest call with its
 * completion and token. Each test can then choose when, in what order and from which thread a
 * transport finishes. A transport's completion first takes its isolation turn in the queue, then
 * is posted to the main queue or to a given queue. settle() runs the test environment's queues
 * until idle so both steps happen at a known point. The tests cover sequence numbers and
 * start/stop, delivery only after add returns and in report order, and every cancel path,
 * including answers already on their way. They also cover error passthrough, defaults, the shared
 * queue and threading.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/Network/KavrelURLSessionRequestExecutor.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

namespace fnd = kavrel::platform::foundation;
using kavrel::platform::dispatch::MainQueue;

// Each call gets its own object, so cancelledTokens entries can be matched to a call by pointer.
class FakeToken : public KavrelRequestToken {};

// Records what the queue asks for; the test decides when (and from which thread) transports finish.
class FakeExecutor : public KavrelRequestExecuting {
 public:
  // One executeRequest call: the request as sent, the completion the queue passed in, and the
  // token handed back, which is null when returnTokens is false.
  struct Call {
    std::shared_ptr<KavrelRequest> request;
    Completion completion;
    std::shared_ptr<KavrelRequestToken> token;
  };

  std::shared_ptr<KavrelRequestToken> executeRequest(const std::shared_ptr<KavrelRequest>& request,
                                                     Completion completion) override {
    std::shared_ptr<KavrelRequestToken> token = returnTokens ? std::make_shared<FakeToken>() : nullptr;
    size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({request, std::move(completion), token});
      index = calls_.size() - 1;
      // With answerAtOnce the completion runs before executeRequest returns the token, so the
      // queue gets an answer for a request whose token it has not yet seen. The completion runs
      // while mutex_ is held.
      if (answerAtOnce) calls_.back().completion(response(200, "now"), std::nullopt);
    }
    // Called after the lock is released, so the hook may call finish or add, which lock mutex_
    // again, without deadlocking on the non-recursive std::mutex.
    if (insideExecute) insideExecute(index);
    return token;
  }
  void cancelToken(const std::shared_ptr<KavrelRequestToken>& token) override {
    std::lock_guard lock(mutex_);
    cancelledTokens_.push_back(token);
  }

  // Every response carries Content-Type text/plain; TransportErrorAndStatusPassThroughUnjudged
  // reads it back under the lower-case name.
  static std::shared_ptr<const KavrelNetworkResponse> response(int64_t status, const std::string& body) {
    return KavrelNetworkResponse::create(status, std::vector<uint8_t>(body.begin(), body.end()),
                                         std::map<std::string, std::string>{{"Content-Type", "text/plain"}});
  }
  // Finishes transport `index` as the transport would, on the calling thread.
  void finish(size_t index, int64_t status = 200, const std::string& body = "ok",
              std::optional<fnd::Error> error = std::nullopt) {
    Completion completion;
    {
      std::lock_guard lock(mutex_);
      // The completion is copied under the lock and called outside it, so it may reach back into
      // this executor while other threads keep adding calls.
      completion = calls_.at(index).completion;
    }
    completion(response(status, body), std::move(error));
  }
  // Returned by value under the lock, because calls_ may grow and reallocate while another thread
  // adds a call.
  Call call(size_t index) {
    std::lock_guard lock(mutex_);
    return calls_.at(index);
  }
  size_t callCount() {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  std::vector<std::shared_ptr<KavrelRequestToken>> cancelledTokens() {
    std::lock_guard lock(mutex_);
    return cancelledTokens_;
  }

  // Both flags are read in executeRequest, so tests set them before the first add.
  bool returnTokens = true;
  bool answerAtOnce = false;
  // Runs inside `executeRequest` for transport `index`, before it returns.
  std::function<void(size_t index)> insideExecute;

 private:
  std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<std::shared_ptr<KavrelRequestToken>> cancelledTokens_;
};

// Written only by completions; lastResponse and lastError keep just the most recent delivery.
struct Deliveries {
  std::vector<std::string> order;  // labels in delivery order
  std::vector<bool> onMain;
  std::optional<fnd::Error> lastError;
  std::shared_ptr<const KavrelNetworkResponse> lastResponse;
};

class KavrelRequestQueueTest : public ::testing::Test {
 protected:
  // A pool size of 4 is kept as given, unlike the values at or below zero checked in
  // DefaultsForExecutorAndPoolSize.
  void SetUp() override { queue_ = KavrelRequestQueue::create(executor_, 4); }

  std::shared_ptr<KavrelRequest> add(const std::string& label,
                                     std::optional<std::string> tag = std::nullopt) {
    // The label becomes the URL path and the name recorded on delivery; POST, no headers, no body,
    // timeout 5.0.
    return queue_->addRequestWithURL("https://ad.kavrel.example/" + label, KavrelHttpMethodPOST, {},
                                     std::nullopt, 5.0, std::move(tag), completionFor(label));
  }
  KavrelRequestCompletion completionFor(const std::string& label) {
    return [this, label](std::shared_ptr<const KavrelNetworkResponse> response,
                         std::optional<fnd::Error> error) {
      deliveries_.order.push_back(label);
      // Records whether the delivery ran on the main thread, for the onMain checks.
      deliveries_.onMain.push_back(MainQueue::shared().isMainThread());
      deliveries_.lastResponse = std::move(response);
      deliveries_.lastError = std::move(error);
    };
  }
  // Every transport completion posted so far has had its isolation turn, and every delivery it sent to
  // the main queue has run (the queues run on this thread in test mode).
  void settle() { env_.runUntilIdle(); }
  // After settling: whether `n` completions have been delivered.
  bool deliveredCount(size_t n) {
    // At least n, so tests follow it with another settle and an exact check to rule out extra
    // deliveries.
    settle();
    return deliveries_.order.size() >= n;
  }

  kavrel::test::TestEnvironment env_;
  std::shared_ptr<FakeExecutor> executor_ = std::make_shared<FakeExecutor>();
  std::shared_ptr<KavrelRequestQueue> queue_;
  Deliveries deliveries_;
};

TEST_F(KavrelRequestQueueTest, EmptyURLIsRefusedOnceThroughTheReturnValue) {
  int calls = 0;
  fnd::Error error;
  // The refusal comes only through the nullptr result and the error out-parameter; the completion
  // is never called, even after settling.
  auto request = queue_->addRequestWithURL(
      "", KavrelHttpMethodGET, {}, std::nullopt, 0, std::nullopt, [&](auto, auto) { ++calls; }, &error);
  EXPECT_EQ(request, nullptr);
  EXPECT_EQ(error.domain, "com.kavrel.sdk.request_queue");
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.description, "Request URL is nil");
  settle();
  EXPECT_EQ(calls, 0);
  // A refused add does not start the queue, and nothing reaches the executor.
  EXPECT_FALSE(queue_->isStarted());
  EXPECT_EQ(queue_->currentRequestCount(), 0u);
  EXPECT_EQ(executor_->callCount(), 0u);
}

TEST_F(KavrelRequestQueueTest, AddStartsTheQueueAndSequencesSurviveStop) {
  EXPECT_FALSE(queue_->isStarted());
  // Sequence numbers start at 1 and keep counting across stop. The add after the stop gets 3 and
  // restarts the queue.
  EXPECT_EQ(add("a")->sequence(), 1);
  EXPECT_TRUE(queue_->isStarted());
  EXPECT_EQ(add("b")->sequence(), 2);
  queue_->stop();
  EXPECT_FALSE(queue_->isStarted());
  EXPECT_EQ(add("c")->sequence(), 3);
  EXPECT_TRUE(queue_->isStarted());
  // Starting an already started queue leaves it started.
  queue_->start();
  EXPECT_TRUE(queue_->isStarted());
}

TEST_F(KavrelRequestQueueTest, RequestCarriesWhatTheCallerGave) {
  // Method 3 and the other arguments reach the executor unchanged, and the executor is handed the
  // same request object that add returns.
  auto request =
      queue_->addRequestWithURL("https://h/p", 3, {{"A", "1"}}, std::vector<uint8_t>{9}, 2.5, "t", nullptr);
  auto sent = executor_->call(0).request;
  EXPECT_EQ(sent, request);
  EXPECT_EQ(sent->URL(), "https://h/p");
  EXPECT_EQ(sent->method(), 3);
  EXPECT_EQ(sent->headers().at("A"), "1");
  EXPECT_EQ(sent->body(), std::vector<uint8_t>{9});
  EXPECT_EQ(sent->timeoutInterval(), 2.5);
  EXPECT_EQ(sent->tag(), "t");
  EXPECT_FALSE(sent->cancelled());
  // A request without completion is still answered and leaves the books.
  executor_->finish(0);
  settle();
  EXPECT_EQ(queue_->currentRequestCount(), 0u);
}

TEST_F(KavrelRequestQueueTest, DeliversOnMainAfterAddReturnsEvenWhenTheTransportAnswersAtOnce) {
  executor_->answerAtOnce = true;
  add("instant");
  EXPECT_TRUE(deliveries_.order.empty());  // not inside add
  // The answer waits for settle and then runs exactly once, on main.
  ASSERT_TRUE(deliveredCount(1));
  EXPECT_EQ(deliveries_.onMain, std::vector<bool>{true});
  EXPECT_EQ(deliveries_.lastResponse->statusCode(), 200);
  settle();
  EXPECT_EQ(deliveries_.order.size(), 1u);
}

TEST_F(KavrelRequestQueueTest, CompletionsFollowTheOrderTransportsReportedIn) {
  add("a");
  add("b");
  add("c");
  // Transports report as 2, 0, 1 on fresh threads joined one by one, so delivery must follow as c,
  // a, b, not the add order.
  for (size_t index : {2u, 0u, 1u}) {
    std::thread([&] { executor_->finish(index); }).join();
    queue_->currentRequestCount();  // this transport has had its isolation turn before the next one reports
  }
  ASSERT_TRUE(deliveredCount(3));
  EXPECT_EQ(deliveries_.order, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(deliveries_.onMain, (std::vector<bool>{true, true, true}));
}

// An executor that answers a request at once and then, still inside `executeRequest`, adds another: the
// answered request leaves the books with its token, so a later stop cancels only the running transfer.
TEST_F(KavrelRequestQueueTest, AnswerFollowedByANestedAddInsideExecuteLeavesNoTokenBehind) {
  // Transport 0 is answered before executeRequest hands back its token, and the nested add runs a
  // second executeRequest while the first add is still unfinished.
  executor_->insideExecute = [this](size_t index) {
    if (index != 0) return;
    executor_->finish(0);
    add("second");
  };
  add("first");
  ASSERT_EQ(executor_->callCount(), 2u);
  // Only second is on the books: first has already left, even though its token came back after its
  // answer.
  EXPECT_EQ(queue_->currentRequestCount(), 1u);
  ASSERT_TRUE(deliveredCount(1));
  EXPECT_EQ(deliveries_.order, std::vector<std::string>{"first"});
  queue_->stop();
  const auto cancelled = executor_->cancelledTokens();
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0], executor_->call(1).token);  // the second's, still running
}

TEST_F(KavrelRequestQueueTest, TransportErrorAndStatusPassThroughUnjudged) {
  add("err");
  add("500");
  // A transport error comes with a status-0 response and is delivered as given.
  executor_->finish(0, 0, "", fnd::Error{fnd::kURLErrorDomain, fnd::kURLErrorTimedOut, "timed out", {}});
  ASSERT_TRUE(deliveredCount(1));
  ASSERT_TRUE(deliveries_.lastError);
  EXPECT_EQ(deliveries_.lastError->code, fnd::kURLErrorTimedOut);
  EXPECT_EQ(deliveries_.lastError->domain, fnd::kURLErrorDomain);
  // Status 500 arrives with no error: the queue does not turn an HTTP status into a failure.
  executor_->finish(1, 500, "boom");
  ASSERT_TRUE(deliveredCount(2));
  EXPECT_FALSE(deliveries_.lastError);
  EXPECT_EQ(deliveries_.lastResponse->statusCode(), 500);
  EXPECT_EQ(deliveries_.lastResponse->headers().at("content-type"), "text/plain");
}

TEST_F(KavrelRequestQueueTest, CancelBeforeTheAnswerStopsTransportAndDelivery) {
  auto a = add("a");
  add("b");
  // Cancelling before the answer marks the handle, takes it off the books (2 → 1) and cancels its
  // transport token.
  queue_->cancelRequest(a);
  EXPECT_TRUE(a->cancelled());
  EXPECT_EQ(queue_->currentRequestCount(), 1u);
  ASSERT_EQ(executor_->cancelledTokens().size(), 1u);
  EXPECT_EQ(executor_->cancelledTokens()[0], executor_->call(0).token);
  // The cancelled transport still reports, but a gets no delivery.
  executor_->finish(0);
  executor_->finish(1);
  ASSERT_TRUE(deliveredCount(1));
  settle();
  EXPECT_EQ(deliveries_.order, std::vector<std::string>{"b"});
  // A null request is accepted and changes nothing.
  queue_->cancelRequest(nullptr);
}

TEST_F(KavrelRequestQueueTest, CancelAfterDeliveryOnlyMarksTheHandle) {
  auto a = add("a");
  executor_->finish(0);
  ASSERT_TRUE(deliveredCount(1));
  // Once delivered, the request is off the books, so a cancel only marks the handle and touches no
  // token.
  queue_->cancelRequest(a);
  EXPECT_TRUE(a->cancelled());
  EXPECT_TRUE(executor_->cancelledTokens().empty());
}

// An answer already past the queue's books but not yet run on main is still held back by any cancel.
TEST_F(KavrelRequestQueueTest, NoDeliveryAfterACancelThatBeatsTheMainQueue) {
  auto byHandle = add("handle");
  auto byRequestCancel = add("request-cancel");
  add("tagged", "kavrel_ad_loader");
  add("kept", "kavrel_remote_config");
  for (size_t i = 0; i < 4; ++i) executor_->finish(i);
  queue_->currentRequestCount();  // all four are now on their way to the main queue
  // Three cancel routes, each taken after the answer has already left the books: the handle's own
  // cancel, cancelRequest and a tag match.
  byHandle->cancel();
  queue_->cancelRequest(byRequestCancel);
  queue_->cancelAllWithTag(std::string("kavrel_ad_loader"));
  settle();
  EXPECT_EQ(deliveries_.order, std::vector<std::string>{"kept"});

  // stop also holds back an answer that is already past the books.
  add("stopped");
  executor_->finish(4);
  queue_->currentRequestCount();
  queue_->stop();
  settle();
  EXPECT_EQ(deliveries_.order, std::vector<std::string>{"kept"});
}

TEST_F(KavrelRequestQueueTest, CancelAllWithTagMatchesExactlyAndNullMatchesUntagged) {
  auto untagged = add("untagged");
  auto loader = add("loader", "kavrel_ad_loader");
  auto config = add("config", "kavrel_remote_config");
  auto upper = add("upper", "KAVREL_AD_LOADER");

  // nullopt matches only untagged requests; string tags must match exactly, case included, so
  // KAVREL_AD_LOADER stays.
  queue_->cancelAllWithTag(std::nullopt);
  EXPECT_TRUE(untagged->cancelled());
  EXPECT_FALSE(loader->cancelled());
  EXPECT_EQ(queue_->currentRequestCount(), 3u);

  queue_->cancelAllWithTag(std::string("kavrel_ad_loader"));
  EXPECT_TRUE(loader->cancelled());
  EXPECT_FALSE(config->cancelled());
  EXPECT_FALSE(upper->cancelled());
  EXPECT_EQ(queue_->currentRequestCount(), 2u);
  // One cancelled token for each cancelled request, untagged and loader.
  EXPECT_EQ(executor_->cancelledTokens().size(), 2u);

  for (size_t i = 0; i < 4; ++i) executor_->finish(i);
  // Finishing all four delivers only config and upper.
  ASSERT_TRUE(deliveredCount(2));
  settle();
  EXPECT_EQ(deliveries_.order.size(), 2u);
}

TEST_F(KavrelRequestQueueTest, StopCancelsEverythingInFlightWithoutDelivering) {
  auto a = add("a");
  auto b = add("b", "x");
  auto c = add("c");
  queue_->stop();
  EXPECT_FALSE(queue_->isStarted());
  EXPECT_EQ(queue_->currentRequestCount(), 0u);
  EXPECT_TRUE(a->cancelled() && b->cancelled() && c->cancelled());
  EXPECT_EQ(executor_->cancelledTokens().size(), 3u);
  for (size_t i = 0; i < 3; ++i) executor_->finish(i);
  settle();
  EXPECT_TRUE(deliveries_.order.empty());

  // Restarted by the next add, which is delivered as usual.
  add("d");
  // Index 3 is the fourth executeRequest call, made for d.
  executor_->finish(3);
  ASSERT_TRUE(deliveredCount(1));
  EXPECT_EQ(deliveries_.order, std::vector<std::string>{"d"});
}

TEST_F(KavrelRequestQueueTest, TokenlessTransportIsStillAnsweredAndCanBeCancelled) {
  executor_->returnTokens = false;
  auto a = add("a");
  add("b");
  queue_->cancelRequest(a);
  // With no token there is nothing to cancel at the transport, yet the cancel still suppresses
  // delivery.
  EXPECT_TRUE(executor_->cancelledTokens().empty());
  executor_->finish(0);
  executor_->finish(1);
  ASSERT_TRUE(deliveredCount(1));
  settle();
  EXPECT_EQ(deliveries_.order, std::vector<std::string>{"b"});
}

TEST_F(KavrelRequestQueueTest, ReleasedQueueDeliversNothingMore) {
  add("a");
  // The completion is copied first, because the executor keeps holding it after the queue is
  // released.
  auto completion = executor_->call(0).completion;
  queue_.reset();
  completion(FakeExecutor::response(200, "late"), std::nullopt);
  // The main queue is drained directly after the late answer, which must deliver nothing now that
  // the queue is gone.
  MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(deliveries_.order.empty());
}

TEST_F(KavrelRequestQueueTest, ThrowingCompletionDoesNotStopLaterOnes) {
  // The first completion throws; the next delivery must still run.
  queue_->addRequestWithURL("https://h/a", 0, {}, std::nullopt, 0, std::nullopt,
                            [](auto, auto) { throw std::runtime_error("publisher bug"); });
  add("b");
  executor_->finish(0);
  executor_->finish(1);
  ASSERT_TRUE(deliveredCount(1));
  EXPECT_EQ(deliveries_.order, std::vector<std::string>{"b"});
}

TEST_F(KavrelRequestQueueTest, DefaultsForExecutorAndPoolSize) {
  // A null executor gets the URL-session executor, and a pool size of 0 or below falls back to the
  // default of 10; positive sizes are kept.
  auto queue = KavrelRequestQueue::create(nullptr, 0);
  EXPECT_EQ(queue->networkThreadPoolSize(), 10);
  EXPECT_NE(std::dynamic_pointer_cast<KavrelURLSessionRequestExecutor>(queue->executor()), nullptr);
  EXPECT_FALSE(queue->isStarted());
  EXPECT_EQ(KavrelRequestQueue::create(executor_, -2)->networkThreadPoolSize(), 10);
  EXPECT_EQ(KavrelRequestQueue::create(executor_, 2)->networkThreadPoolSize(), 2);
  EXPECT_EQ(KavrelRequestQueue::defaultNetworkThreadPoolSize(), 10);
}

TEST_F(KavrelRequestQueueTest, SharedQueueIsStartedAndReplacedAfterShutdown) {
  // The shared queue is started on first access, and the same object comes back until it is shut
  // down.
  auto first = KavrelRequestQueue::sharedQueue();
  EXPECT_TRUE(first->isStarted());
  EXPECT_EQ(KavrelRequestQueue::sharedQueue(), first);
  KavrelRequestQueue::shutdownSharedQueue();
  EXPECT_FALSE(first->isStarted());
  auto second = KavrelRequestQueue::sharedQueue();
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->isStarted());
  // Recreating for a network config change installs a new shared queue.
  KavrelRequestQueue::recreateForNetworkConfigChange();
  EXPECT_NE(KavrelRequestQueue::sharedQueue(), second);
  KavrelRequestQueue::shutdownSharedQueue();
  KavrelRequestQueue::shutdownSharedQueue();  // nothing to stop: harmless
}

// A queue that hands its answers to another queue keeps the same rules: once, there, and not after a cancel.
TEST_F(KavrelRequestQueueTest, DeliversOnTheGivenQueueUnderTheSameCancelRules) {
  // Answers for addOn requests are delivered on this serial queue, and isCurrent checks that they
  // ran there.
  auto target = kavrel::platform::dispatch::Queue::createSerial("com.kavrel.sdk.test.answers");
  std::vector<std::string> delivered;
  std::vector<bool> onTarget;
  auto addOn = [&](const std::string& label) {
    return queue_->addRequestDeliveredOnQueue(
        "https://ad.kavrel.example/" + label, KavrelHttpMethodPOST, {}, std::nullopt, 5.0, std::nullopt,
        target, [&, label](std::shared_ptr<const KavrelNetworkResponse>, std::optional<fnd::Error>) {
          delivered.push_back(label);
          onTarget.push_back(target->isCurrent());
        });
  };
  addOn("kept");
  auto cancelled = addOn("cancelled");
  auto lateCancelled = addOn("late");
  // cancelled is cancelled before its answer. late is cancelled after its answer was sent toward
  // the target queue but before settle runs it.
  queue_->cancelRequest(cancelled);
  for (size_t i = 0; i < 3; ++i) executor_->finish(i);
  lateCancelled->cancel();  // settled already, but not yet run on its queue
  settle();
  EXPECT_EQ(delivered, std::vector<std::string>{"kept"});
  EXPECT_EQ(onTarget, std::vector<bool>{true});
  // No request remains on the books once all three transports have reported.
  EXPECT_EQ(queue_->currentRequestCount(), 0u);
}

// Adding a request takes no turn on another thread: the transport starts on the caller's thread, and the
// answer comes back from the transport's thread without one either.
TEST(KavrelRequestQueueThreadsTest, TransportStartsOnTheCallersThread) {
  // With manual queues off, work runs on real threads; the test waits with runUntil instead of
  // calling settle.
  kavrel::test::TestEnvironment env{kavrel::test::TestEnvironment::Options{.manualQueues = false}};
  std::thread::id executedOn;
  class RecordingExecutor : public KavrelRequestExecuting {
   public:
    explicit RecordingExecutor(std::thread::id* on) : on_(on) {}
    std::shared_ptr<KavrelRequestToken> executeRequest(const std::shared_ptr<KavrelRequest>&,
                                                       Completion completion) override {
      *on_ = std::this_thread::get_id();
      // The completion is called from a detached thread, as a transport answering from its own
      // thread would call it.
      std::thread([completion = std::move(completion)] {
        completion(FakeExecutor::response(200, "ok"), std::nullopt);
      }).detach();
      return nullptr;
    }
    void cancelToken(const std::shared_ptr<KavrelRequestToken>&) override {}

   private:
    std::thread::id* on_;
  };
  auto queue = KavrelRequestQueue::create(std::make_shared<RecordingExecutor>(&executedOn), 1);
  bool done = false;
  queue->addRequestWithURL("https://ad.kavrel.example/a", KavrelHttpMethodPOST, {}, std::nullopt, 5.0,
                           std::nullopt, [&](auto, auto) { done = true; });
  // The transport was started on the calling thread while add ran.
  EXPECT_EQ(executedOn, std::this_thread::get_id());
  EXPECT_TRUE(MainQueue::shared().runUntil([&] { return done; }, 10'000));
}

TEST(KavrelURLSessionRequestExecutorNamesTest, MethodNames) {
  // Codes 0 to 3 map to GET, POST, PUT and DELETE; anything else, such as 4 or -1, falls back to
  // GET.
  const std::vector<std::pair<int64_t, std::string>> cases = {{0, "GET"},    {1, "POST"}, {2, "PUT"},
                                                              {3, "DELETE"}, {4, "GET"},  {-1, "GET"}};
  for (const auto& [code, name] : cases)
    EXPECT_EQ(KavrelURLSessionRequestExecutor::HTTPMethodName(code), name);
  // A null response gives an empty header map.
  EXPECT_TRUE(KavrelURLSessionRequestExecutor::stringHeadersFromHTTPResponse(nullptr).empty());
}

}  // namespace
