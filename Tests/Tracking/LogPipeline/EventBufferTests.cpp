/*
 * Tests the event buffer. It turns submitted keys, params and timestamps into log events, merges
 * common params from a provider and hands batches to a store on its own queue. Batches are handed
 * over when the held count reaches the memory size, on each timer tick and on flushWithCompletion;
 * drain() flushes and runs the queue until idle. A batch the store rejects is kept and handed over
 * first next time, up to KavrelEventBufferMaxRetainedEvents, with the oldest dropped and counted.
 * After shutdown's final flush, nothing reaches the store.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Tracking/KavrelEventBuffer.h"
#include "Sources/Tracking/KavrelLogReporterConfig.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tracking/LogPipeline/LogPipelineTestSupport.h"

namespace {

using nlohmann::json;

// Records each batch under a mutex because the buffer calls it from its queue; failNext makes the
// next call, still counted, throw once so the buffer sees a refused insert.
class RecordingStore : public KavrelEventBufferStore {
 public:
  void eventBuffer(const std::shared_ptr<KavrelEventBuffer>&,
                   const std::vector<std::shared_ptr<const KavrelLogEvent>>& events) override {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (failNext_) {
      failNext_ = false;
      throw KavrelException("NSInternalInconsistencyException", "insert event failed: disk I/O error");
    }
    batches_.push_back(events);
  }
  std::vector<std::vector<std::shared_ptr<const KavrelLogEvent>>> batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  std::vector<std::shared_ptr<const KavrelLogEvent>> all() {
    std::vector<std::shared_ptr<const KavrelLogEvent>> out;
    for (const auto& b : batches()) out.insert(out.end(), b.begin(), b.end());
    return out;
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void failNext() {
    std::lock_guard lock(mutex_);
    failNext_ = true;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::shared_ptr<const KavrelLogEvent>>> batches_;
  int calls_ = 0;
  bool failNext_ = false;
};

// Returns whatever set() stored last, or throws once when asked, so tests can script session ids
// and a provider failure.
class ScriptedParams : public KavrelEventBufferCommonParamsProvider {
 public:
  json commonParamsForEventBuffer(const std::shared_ptr<KavrelEventBuffer>&) override {
    std::lock_guard lock(mutex_);
    if (throwNext_) {
      throwNext_ = false;
      throw std::runtime_error("provider failed");
    }
    return next_;
  }
  void set(json value, bool throwNext = false) {
    std::lock_guard lock(mutex_);
    next_ = std::move(value);
    throwNext_ = throwNext;
  }

 private:
  std::mutex mutex_;
  json next_ = json::object();
  bool throwNext_ = false;
};

class EventBufferTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  std::shared_ptr<RecordingStore> store_ = std::make_shared<RecordingStore>();
  std::shared_ptr<ScriptedParams> params_ = std::make_shared<ScriptedParams>();
  // Counts calls of the flush callback passed to every buffer made here.
  std::atomic<int> flushed_{0};

  std::shared_ptr<KavrelEventBuffer> make(int64_t size, int64_t interval = 0,
                                          std::shared_ptr<KavrelEventObserver> observer = nullptr) {
    return KavrelEventBuffer::create(
        store_, params_, size, interval, [this] { ++flushed_; }, observer);
  }
  // Flushes and runs the buffer's queue until the flush has completed.
  void drain(const std::shared_ptr<KavrelEventBuffer>& buffer) {
    bool completed = false;
    buffer->flushWithCompletion([&] { completed = true; });
    EXPECT_FALSE(completed);  // the flush runs on the buffer's queue
    env_.runUntilIdle();
    ASSERT_TRUE(completed);
  }
};

TEST_F(EventBufferTest, SizeThresholdFlushesAndSmallSizesCountAsOne) {
  // Sizes of 0 and below count as 1, so each event is handed over alone: two events give two
  // batches, and the requested flush finds nothing more.
  for (int64_t size : {0, -3}) {
    store_ = std::make_shared<RecordingStore>();
    auto buffer = make(size);
    EXPECT_EQ(buffer->memoryBufferSize(), 1);
    buffer->submitEventKey("a", json::object(), 1);
    buffer->submitEventKey("b", json::object(), 2);
    drain(buffer);
    EXPECT_EQ(store_->batches().size(), 2u);
  }
  store_ = std::make_shared<RecordingStore>();
  auto buffer = make(2);
  // Five events at size 2: two full batches are handed over at the threshold, and drain hands over
  // the fifth.
  for (int i = 0; i < 5; ++i) buffer->submitEventKey("k", json::object(), i);
  drain(buffer);
  const auto batches = store_->batches();
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 2u);
  EXPECT_EQ(batches[2].size(), 1u);  // the requested flush
}

TEST_F(EventBufferTest, TimerFlushesWhatIsHeldAndAnEmptyTickCallsNothing) {
  auto buffer = make(50, 5000);
  env_.advanceBy(5000);  // an empty tick
  drain(buffer);         // queued behind the tick: the next tick is due 5000 ms after it
  buffer->submitEventKey("a", {{"x", 1}}, 77);
  env_.advanceBy(5000);
  const auto batches = store_->batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0][0]->eventKey(), "a");
  EXPECT_EQ(batches[0][0]->timestamp(), 77);
  EXPECT_EQ(batches[0][0]->eventParams(), json({{"x", 1}}));
  // The buffer generates a 36-character id for each event.
  EXPECT_EQ(batches[0][0]->eventId().size(), 36u);
  drain(buffer);
  EXPECT_EQ(flushed_.load(), 1);  // neither the empty tick nor the empty flush called it
}

TEST_F(EventBufferTest, SequenceNumbersCountPerSession) {
  auto buffer = make(100);
  // Each event gets its own common params and is flushed alone, so events are stored in submission
  // order.
  auto submitWith = [&](json common) {
    params_->set(std::move(common));
    buffer->submitEventKey("k", json::object(), 0);
    drain(buffer);
  };
  // A seq supplied by the provider is overwritten with the buffer's own count, starting at 1.
  submitWith({{"session_id", "A"}, {"seq", "x"}});
  submitWith({{"session_id", "A"}});
  // An empty top-level session_id falls back to context.session_id, so this event continues A's
  // count with 3.
  submitWith({{"session_id", ""}, {"context", {{"session_id", "A"}}}});
  submitWith({{"session_id", "B"}});
  // No session id, a non-map context and a non-object params value all share one sessionless
  // count: 1, 2, 3.
  submitWith(json::object());
  submitWith({{"context", "not a map"}});
  submitWith(json::array({1}));  // not a map: no session
  std::vector<int64_t> seqs;
  // Every stored event, including the one whose params were an array, has an object for common
  // params carrying seq.
  for (const auto& e : store_->all()) seqs.push_back(e->commonParams()["seq"].get<int64_t>());
  EXPECT_EQ(seqs, (std::vector<int64_t>{1, 2, 3, 1, 1, 2, 3}));
  // The provider's session_id is kept beside seq.
  EXPECT_EQ(store_->all()[0]->commonParams()["session_id"], "A");
}

TEST_F(EventBufferTest, FailedBatchIsRetriedFirstAndFailingProviderCostsOnlyItsEvent) {
  auto buffer = make(1);
  // The store throws on the first batch; the buffer keeps that batch instead of losing it.
  store_->failNext();
  buffer->submitEventKey("refused", json::object(), 0);
  env_.runUntilIdle();
  // The provider throws while "dropped" is built, so only that event is lost and "kept" still goes
  // through.
  params_->set(json::object(), /*throwNext=*/true);
  buffer->submitEventKey("dropped", json::object(), 0);
  buffer->submitEventKey("kept", json::object(), 0);
  drain(buffer);
  const auto all = store_->all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->eventKey(), "refused");  // handed over again, ahead of the newer event
  EXPECT_EQ(all[1]->eventKey(), "kept");
  EXPECT_EQ(flushed_.load(), 2);  // after the failed batch too
  // The count covers only events lost to the retention bound; the event lost to the provider
  // failure is not counted.
  EXPECT_EQ(buffer->droppedEventCount(), 0);
}

TEST_F(EventBufferTest, TimerRetriesAFailedBatchAndTheBoundDropsTheOldestCounted) {
  auto buffer = make(1, 5000);
  store_->failNext();
  buffer->submitEventKey("refused", json::object(), 0);
  env_.runUntilIdle();
  EXPECT_TRUE(store_->all().empty());
  env_.advanceBy(5000);  // nothing new buffered: the tick hands the kept batch over
  ASSERT_EQ(store_->all().size(), 1u);
  EXPECT_EQ(store_->all()[0]->eventKey(), "refused");

  store_ = std::make_shared<RecordingStore>();
  // With a size three above the bound, every event stays in memory until the threshold flush,
  // which the store refuses, so keeping all of them would exceed the bound by 3.
  buffer = make(KavrelEventBufferMaxRetainedEvents + 3);
  for (size_t i = 0; i < KavrelEventBufferMaxRetainedEvents + 3; ++i) {
    buffer->submitEventKey("e" + std::to_string(i), json::object(), 0);
  }
  store_->failNext();
  env_.runUntilIdle();  // the threshold flush fails
  // The three oldest events, e0 to e2, are dropped and counted, and the retained batch runs from
  // e3 to the last event.
  EXPECT_EQ(buffer->droppedEventCount(), 3);
  drain(buffer);
  const auto all = store_->all();
  ASSERT_EQ(all.size(), KavrelEventBufferMaxRetainedEvents);
  EXPECT_EQ(all.front()->eventKey(), "e3");
  EXPECT_EQ(all.back()->eventKey(), "e" + std::to_string(KavrelEventBufferMaxRetainedEvents + 2));
}

TEST_F(EventBufferTest, ObserverSeesEveryEventAndItsExceptionsAreSwallowed) {
  struct Observer : KavrelEventObserver {
    void onEventCreated(const std::shared_ptr<const KavrelLogEvent>& event) override {
      keys.push_back(event->eventKey());
      throw std::runtime_error("observer failed");
    }
    std::vector<std::string> keys;
  };
  auto observer = std::make_shared<Observer>();
  auto buffer = make(10, 0, observer);
  // Null params are stored as an empty object, and an event with an empty key is rejected before
  // the observer or the store sees it.
  buffer->submitEventKey("a", nullptr, 0);
  buffer->submitEventKey("", json::object(), 0);
  buffer->submitEventKey("b", json::object(), 0);
  drain(buffer);
  // The observer throws on every event, yet each later event is still observed and stored.
  EXPECT_EQ(observer->keys, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(store_->all().size(), 2u);
  EXPECT_EQ(store_->all()[0]->eventParams(), json::object());
}

// The buffer may hold on to stored events a little longer (it frees them while later events are built),
// but a flush with nothing to store, as the timer's once events stop, lets every one of them go.
TEST_F(EventBufferTest, StoredEventsAreAllReleasedByAFlushWithNothingToStore) {
  struct ForgetfulStore : KavrelEventBufferStore {
    void eventBuffer(const std::shared_ptr<KavrelEventBuffer>&,
                     const std::vector<std::shared_ptr<const KavrelLogEvent>>& events) override {
      stored += events.size();
    }
    std::atomic<size_t> stored{0};
  };
  struct WeakObserver : KavrelEventObserver {
    void onEventCreated(const std::shared_ptr<const KavrelLogEvent>& event) override {
      events.push_back(event);
    }
    std::vector<std::weak_ptr<const KavrelLogEvent>> events;
  };
  auto store = std::make_shared<ForgetfulStore>();
  auto observer = std::make_shared<WeakObserver>();
  auto buffer = KavrelEventBuffer::create(store, params_, 3, 5000, nullptr, observer);
  for (int i = 0; i < 7; ++i) buffer->submitEventKey("k", {{"i", i}}, i);
  env_.runUntilIdle();
  ASSERT_EQ(store->stored, 6u);  // two full batches; the seventh event waits for the next flush
  env_.advanceBy(5000);          // stores the seventh
  ASSERT_EQ(store->stored, 7u);
  env_.advanceBy(5000);  // nothing left to store
  ASSERT_EQ(observer->events.size(), 7u);
  // A weak_ptr expires only once the buffer and the store have released the event, so all seven
  // must be gone.
  for (size_t i = 0; i < observer->events.size(); ++i) EXPECT_TRUE(observer->events[i].expired()) << i;
}

TEST_F(EventBufferTest, ShutdownFlushesOnceAndLaterWorkIsIgnored) {
  auto buffer = make(50, 5000);
  buffer->submitEventKey("a", json::object(), 0);
  drain(buffer);
  buffer->submitEventKey("b", json::object(), 0);
  // Let "b" be processed before shutting down: flush requests run in order.
  drain(buffer);
  buffer->submitEventKey("c", json::object(), 0);
  // Calling shutdown a second time is allowed.
  buffer->shutdown();
  buffer->shutdown();
  EXPECT_TRUE(buffer->isShutdown());
  const int callsAtShutdown = store_->calls();
  buffer->submitEventKey("d", json::object(), 0);
  bool completed = false;
  // After shutdown the completion runs at once on the calling thread, without waiting for the
  // queue.
  buffer->flushWithCompletion([&] { completed = true; });
  EXPECT_TRUE(completed);
  env_.advanceBy(10'000);
  // Neither the late submit, the late flush nor two timer intervals reach the store.
  EXPECT_EQ(store_->calls(), callsAtShutdown);
  for (const auto& e : store_->all()) EXPECT_NE(e->eventKey(), "d");
}

TEST_F(EventBufferTest, EventsSubmittedDuringShutdownAreStoredOrDroppedNeverLater) {
  auto buffer = make(50);
  std::atomic<bool> go{true};
  // Events submitted from another thread while shutdown runs may land in the final flush or be
  // dropped, but none is stored after shutdown returns.
  std::thread submitter([&] {
    for (int i = 0; go && i < 20000; ++i) buffer->submitEventKey("x" + std::to_string(i), json::object(), 0);
  });
  buffer->shutdown();
  const int callsAtShutdown = store_->calls();
  go = false;
  submitter.join();
  env_.advanceBy(10'000);
  EXPECT_EQ(store_->calls(), callsAtShutdown);
}

// A flush that found the buffer open, but whose work is posted only after shutdown() has returned, must
// not reach the store: the owner closes the store as soon as shutdown() returns. The final flush is
// refused here, so the late flush would have the kept batch to hand over.
TEST_F(EventBufferTest, FlushPostedAfterShutdownReturnedNeverReachesTheStore) {
  auto buffer = make(50);
  buffer->submitEventKey("a", json::object(), 0);
  env_.runUntilIdle();
  store_->failNext();
  int callsAtShutdown = -1;
  // The hook runs inside flushWithCompletion after the flush found the buffer open but before its
  // work is posted, so shutdown happens in between.
  buffer->setBeforeFlushPostForTesting([&] {
    buffer->shutdown();
    callsAtShutdown = store_->calls();
  });
  bool completed = false;
  buffer->flushWithCompletion([&] { completed = true; });
  // One event is below the size of 50, so "a" was still held after runUntilIdle, and the only
  // store call is shutdown's flush.
  ASSERT_EQ(callsAtShutdown, 1);  // the final flush, refused
  env_.runUntilIdle();
  EXPECT_EQ(store_->calls(), callsAtShutdown);
  // The late flush's completion still runs even though its work never reaches the store.
  EXPECT_TRUE(completed);
  buffer->setBeforeFlushPostForTesting(nullptr);
}

TEST_F(EventBufferTest, MissingCollaboratorsAreRefused) {
  try {
    // A null store or a null provider throws, with a reason naming the missing one; a null flush
    // callback and a null observer are accepted, as the buffer built above shows.
    KavrelEventBuffer::create(nullptr, params_, 1, 1, nullptr, nullptr);
    FAIL();
  } catch (const KavrelException& e) {
    EXPECT_EQ(e.reason(), "eventStore is required");
  }
  try {
    KavrelEventBuffer::create(store_, nullptr, 1, 1, nullptr, nullptr);
    FAIL();
  } catch (const KavrelException& e) {
    EXPECT_EQ(e.reason(), "commonParamsProvider is required");
  }
}

}  // namespace
