/*
 * Batches log events on a private serial queue. Submitting posts each event to the queue; there
 * `process` adds the provider's common parameters and a per-session "seq", tells the observer, and
 * appends to the memory buffer, flushing once it reaches its size. A repeating timer, `flush` and
 * `shutdown` also run `internalFlush` on that queue, so `buffer_`, `retained_`, `stored_`,
 * `seqCounter_` and `lastSessionId_` are touched only there. A flush hands retained and new events
 * to the store in one batch and keeps a bounded number of them when the store throws. `create`
 * must be used, because the timer needs `weak_from_this`.
 */
#include "Sources/Tracking/KavrelEventBuffer.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "Platform/Dispatch/Queue.h"
#include "Sources/Tracking/KavrelLogPipelineSupport.h"
#include "Sources/Tracking/KavrelLogReporterConfig.h"

namespace dispatch = kavrel::platform::dispatch;
namespace lp = kavrel::logpipeline;

namespace {

constexpr const char* kQueueLabel = "com.kavrel.sdk.event-buffer";
constexpr const char* kTag = "EventBuffer";

// The session of a common-parameter map: the top-level "session_id" when it is a non-empty string, else
// the "session_id" string inside "context" (possibly empty), else "".
// A view into `common`, valid while it is unchanged.
std::string_view sessionIdOf(const nlohmann::json& common) {
  // For example, {"session_id": "", "context": {"session_id": "s1"}} yields "s1", and a non-string
  // top-level value also falls through to "context".
  const auto top = common.find("session_id");
  if (top != common.end() && top->is_string() && !top->get_ref<const std::string&>().empty()) {
    return top->get_ref<const std::string&>();
  }
  const auto context = common.find("context");
  if (context != common.end() && context->is_object()) {
    const auto inner = context->find("session_id");
    if (inner != context->end() && inner->is_string()) return inner->get_ref<const std::string&>();
  }
  return {};
}

// Every call is made inside a catch handler, so the exception in flight is the one described;
// outside debug mode nothing is logged.
void logCaught(const char* what) {
  if (!lp::isDebugMode()) return;
  const auto text = lp::describeCurrentException();
  lp::logWarn(kTag, std::string(what) + ": " + text.name + " " + text.reason);
}

}  // namespace

std::shared_ptr<KavrelEventBuffer> KavrelEventBuffer::create(
    std::shared_ptr<KavrelEventBufferStore> eventStore,
    std::shared_ptr<KavrelEventBufferCommonParamsProvider> provider, int64_t memoryBufferSize,
    int64_t memoryFlushIntervalMs, std::function<void()> onFlushed,
    std::shared_ptr<KavrelEventObserver> eventObserver) {
  auto buffer = std::make_shared<KavrelEventBuffer>(std::move(eventStore), std::move(provider),
                                                    memoryBufferSize, memoryFlushIntervalMs,
                                                    std::move(onFlushed), std::move(eventObserver));
  // The timer is started here rather than in the constructor, because `weak_from_this` is still
  // empty while the constructor runs.
  buffer->startTimer();
  return buffer;
}

// A buffer size of 0 or less is raised to 1, so each event flushes at once; a null store or
// provider throws.
KavrelEventBuffer::KavrelEventBuffer(std::shared_ptr<KavrelEventBufferStore> eventStore,
                                     std::shared_ptr<KavrelEventBufferCommonParamsProvider> provider,
                                     int64_t memoryBufferSize, int64_t memoryFlushIntervalMs,
                                     std::function<void()> onFlushed,
                                     std::shared_ptr<KavrelEventObserver> eventObserver)
    : memoryBufferSize_(memoryBufferSize > 1 ? memoryBufferSize : 1),
      memoryFlushIntervalMs_(memoryFlushIntervalMs),
      eventStore_(std::move(eventStore)),
      commonParamsProvider_(std::move(provider)),
      onFlushed_(std::move(onFlushed)),
      eventObserver_(std::move(eventObserver)) {
  if (!eventStore_) lp::throwInvalidArgument("eventStore is required");
  if (!commonParamsProvider_) lp::throwInvalidArgument("commonParamsProvider is required");
  queue_ = dispatch::Queue::createSerial(kQueueLabel);
}

KavrelEventBuffer::~KavrelEventBuffer() {
  std::lock_guard lock(mutex_);
  if (flushTimer_) flushTimer_->cancel();
}

void KavrelEventBuffer::startTimer() {
  // With an interval below 1 ms no timer runs, and flushes happen only by size, by `flush`, or at
  // shutdown.
  if (memoryFlushIntervalMs_ < 1) return;
  // The timer holds only a weak reference, so it does not keep the buffer alive; once the buffer
  // is gone, its ticks do nothing.
  std::weak_ptr<KavrelEventBuffer> weak = weak_from_this();
  auto timer =
      dispatch::TimerSource::create(queue_, memoryFlushIntervalMs_, memoryFlushIntervalMs_, true, [weak] {
        auto self = weak.lock();
        if (!self) return;
        try {
          self->internalFlush();
        } catch (...) {
          logCaught("timer flush failed");
        }
      });
  {
    std::lock_guard lock(mutex_);
    flushTimer_ = timer;
  }
  timer->start();
}

bool KavrelEventBuffer::isShutdown() const { return shutdown_.load(std::memory_order_acquire); }

void KavrelEventBuffer::submitEventKey(const std::string& eventKey, const nlohmann::json& eventParams,
                                       int64_t timestamp) {
  // Events submitted after shutdown are dropped on the caller's thread; the queue checks the flag
  // again because shutdown can happen between posting and running.
  if (isShutdown()) return;
  enqueue(eventKey, eventParams.is_null() ? nlohmann::json::object() : eventParams, timestamp);
}

void KavrelEventBuffer::submitEventKey(const std::string& eventKey, nlohmann::json&& eventParams,
                                       int64_t timestamp) {
  if (isShutdown()) return;
  enqueue(eventKey, eventParams.is_null() ? nlohmann::json::object() : std::move(eventParams), timestamp);
}

void KavrelEventBuffer::enqueue(const std::string& eventKey, nlohmann::json params, int64_t timestamp) {
  // The block holds a strong reference, so the buffer lives until the event is processed.
  queue_->async([self = shared_from_this(), eventKey, params = std::move(params), timestamp]() mutable {
    try {
      if (self->isShutdown()) return;
      self->process(self, eventKey, std::move(params), timestamp);
    } catch (...) {
      // A failing provider costs this one event; the buffer goes on with the next.
      logCaught("event dropped");
    }
  });
}

void KavrelEventBuffer::process(const std::shared_ptr<KavrelEventBuffer>& self, const std::string& eventKey,
                                nlohmann::json eventParams, int64_t timestamp) {
  if (eventKey.empty()) return;
  // Each new event removes the last entry of the batch last handed to the store.
  if (!stored_.empty()) stored_.pop_back();
  nlohmann::json common = commonParamsProvider_->commonParamsForEventBuffer(self);
  if (!common.is_object()) common = nlohmann::json::object();

  // A view into `common`, read before `common` is moved into the event.
  const std::string_view sessionId = sessionIdOf(common);
  // A change of session restarts numbering: events in session "a" get seq 1, 2, 3, a switch to "b"
  // gives 1, and a return to "a" starts again at 1.
  if (sessionId != lastSessionId_) {
    lastSessionId_ = sessionId;
    seqCounter_ = 0;
  }
  // Saturates at INT64_MAX instead of overflowing.
  if (seqCounter_ < INT64_MAX) ++seqCounter_;
  // Overwrites any "seq" the provider supplied.
  common["seq"] = seqCounter_;

  auto event = KavrelLogEvent::create(lp::newUuidString(), eventKey, std::move(common),
                                      std::move(eventParams), timestamp);
  if (eventObserver_) {
    try {
      // An observer that throws does not stop the event from being buffered.
      eventObserver_->onEventCreated(event);
    } catch (...) {
      logCaught("event observer threw");
    }
  }
  buffer_.push_back(std::move(event));
  // With a size of 50, the 50th buffered event triggers the flush.
  if (static_cast<int64_t>(buffer_.size()) >= memoryBufferSize_) internalFlush();
}

void KavrelEventBuffer::internalFlush() {
  // Set by the final flush at shutdown, so no later flush reaches the store.
  if (closed_) return;
  // With nothing to write, the store and `onFlushed_` are not called.
  if (buffer_.empty() && retained_.empty()) {
    stored_.clear();
    return;
  }
  std::vector<std::shared_ptr<const KavrelLogEvent>> batch;
  // Retained events come first, so older events stay ahead of newer ones.
  batch.swap(retained_);
  batch.insert(batch.end(), std::make_move_iterator(buffer_.begin()), std::make_move_iterator(buffer_.end()));
  buffer_.clear();
  try {
    eventStore_->eventBuffer(shared_from_this(), batch);
    stored_.clear();
    stored_.swap(batch);
  } catch (...) {
    // The store rolled its transaction back: keep the batch for the next flush, within the bound.
    logCaught("store batch failed, kept for the next flush");
    // The oldest events are dropped: a batch that exceeds the bound by 200 loses its first 200
    // entries, and they are counted.
    if (batch.size() > KavrelEventBufferMaxRetainedEvents) {
      const size_t excess = batch.size() - KavrelEventBufferMaxRetainedEvents;
      batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(excess));
      droppedEventCount_ += static_cast<int64_t>(excess);
      if (lp::isDebugMode()) lp::logWarn(kTag, "dropped " + std::to_string(excess) + " unstored events");
    }
    retained_ = std::move(batch);
  }
  // Runs whether the store accepted the batch or not.
  if (onFlushed_) {
    try {
      onFlushed_();
    } catch (...) {
      logCaught("onFlushed threw");
    }
  }
}

void KavrelEventBuffer::flush() { flushWithCompletion(nullptr); }

void KavrelEventBuffer::flushWithCompletion(std::function<void()> completion) {
  // After shutdown the completion runs at once on the caller's thread, with no flush.
  if (isShutdown()) {
    if (completion) completion();
    return;
  }
  // A hook that runs on the caller's thread before the flush is posted.
  if (beforeFlushPost_) beforeFlushPost_();
  queue_->async([self = shared_from_this(), completion = std::move(completion)] {
    try {
      self->internalFlush();
    } catch (...) {
      logCaught("flush failed");
    }
    // Runs on the queue after the flush, even when the flush threw.
    if (completion) {
      try {
        completion();
      } catch (...) {
        logCaught("flush completion threw");
      }
    }
  });
}

void KavrelEventBuffer::shutdown() {
  std::shared_ptr<dispatch::TimerSource> timer;
  {
    std::lock_guard lock(mutex_);
    // A second call returns at once, without waiting for the first call's final flush.
    if (shutdown_.load(std::memory_order_relaxed)) return;
    shutdown_.store(true, std::memory_order_release);
    // Moved out under the lock, so the destructor finds no timer to cancel.
    timer = std::move(flushTimer_);
  }
  if (timer) timer->cancel();
  // Runs on the queue, so the work posted before it still flushes and the work posted after finds the
  // buffer closed: once this returns, nothing calls the store.
  auto flushNow = [self = shared_from_this()] {
    try {
      self->internalFlush();
    } catch (...) {
      logCaught("final flush failed");
    }
    self->closed_ = true;
  };
  // Calling `sync` from the queue's own thread (for example from `onFlushed_` or the observer)
  // would deadlock, so the flush runs inline there.
  if (queue_->isCurrent()) {
    flushNow();
  } else {
    queue_->sync(flushNow);
  }
}
