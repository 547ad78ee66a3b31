/*
 * Runs HTTP requests through a pluggable executor and delivers each answer at most once, on a
 * chosen queue or the main queue. add books a request under a fresh sequence number, hands it to
 * the executor and keeps the returned token. The transport's completion settles the request: it is
 * removed from the books with its token, moved to the shared en-route table and posted for
 * delivery. Cancelling marks requests, drops them from both tables and stops their transports
 * after the lock, so a delivery already posted finds its entry gone and does nothing.
 */
#include "Sources/Core/Network/KavrelRequestQueue.h"

#include <exception>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/Network/KavrelURLSessionRequestExecutor.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;

namespace {

constexpr const char* kLogTag = "RequestQueue";

struct SharedState {
  std::mutex mutex;  // the class lock
  std::shared_ptr<KavrelRequestQueue> queue;
};

SharedState& sharedState() {
  static SharedState* state = [] {
    // Registered once, when the state is first made; a process reset stops the shared queue and
    // empties the slot.
    foundation::registerProcessReset([] { KavrelRequestQueue::shutdownSharedQueue(); });
    return new SharedState();
  }();
  return *state;
}

void logStarted(int64_t poolSize) {
  KavrelLog::dFormat(kLogTag, "Started request queue with %ld workers", static_cast<long>(poolSize));
}

}  // namespace

std::shared_ptr<KavrelRequestQueue> KavrelRequestQueue::sharedQueue() {
  SharedState& state = sharedState();
  std::shared_ptr<KavrelRequestQueue> queue;
  bool made = false;
  {
    std::lock_guard lock(state.mutex);
    // Created under the class lock so concurrent callers share one queue; only the caller that
    // made it starts it, after the lock.
    if (!state.queue) {
      state.queue = create();
      made = true;
    }
    queue = state.queue;
  }
  if (made) queue->start();
  return queue;
}

void KavrelRequestQueue::shutdownSharedQueue() {
  SharedState& state = sharedState();
  std::shared_ptr<KavrelRequestQueue> queue;
  {
    std::lock_guard lock(state.mutex);
    // Taken out under the lock and stopped after it, so stopping, which calls into the executor,
    // never holds the class lock.
    queue = std::move(state.queue);
    state.queue.reset();
  }
  if (queue) queue->stop();
}

void KavrelRequestQueue::recreateForNetworkConfigChange() {
  // This only shuts the queue down; the next sharedQueue() call builds a queue with a new session.
  shutdownSharedQueue();
  KavrelLog::d(kLogTag, "Recreated request queue after network config change");
}

std::shared_ptr<KavrelRequestQueue> KavrelRequestQueue::create() {
  return create(KavrelURLSessionRequestExecutor::createWithSession(
                    KavrelURLSessionRequestExecutor::defaultSessionWithNetworkThreadPoolSize(
                        defaultNetworkThreadPoolSize())),
                defaultNetworkThreadPoolSize());
}

std::shared_ptr<KavrelRequestQueue> KavrelRequestQueue::create(
    std::shared_ptr<KavrelRequestExecuting> executor, int64_t networkThreadPoolSize) {
  return std::make_shared<KavrelRequestQueue>(std::move(executor), networkThreadPoolSize);
}

struct KavrelRequestQueue::Deferred {
  std::shared_ptr<KavrelRequest> request;
  std::shared_ptr<dispatch::Queue> completionQueue;
  KavrelRequestCompletion completion;
  std::shared_ptr<const KavrelNetworkResponse> response;
  std::optional<foundation::Error> error;
};

namespace {
// The queue whose `add` is handing a request to its executor on this thread, if any.
thread_local const KavrelRequestQueue* tExecutingQueue = nullptr;
}  // namespace

KavrelRequestQueue::KavrelRequestQueue(std::shared_ptr<KavrelRequestExecuting> executor,
                                       int64_t networkThreadPoolSize)
    : networkThreadPoolSize_(networkThreadPoolSize > 0 ? networkThreadPoolSize
                                                       : defaultNetworkThreadPoolSize()),
      executor_(executor ? std::move(executor) : KavrelURLSessionRequestExecutor::create()),
      enRoute_(std::make_shared<EnRoute>()) {}

KavrelRequestQueue::~KavrelRequestQueue() = default;

void KavrelRequestQueue::start() {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = !started_;
    started_ = true;
  }
  if (changed) logStarted(networkThreadPoolSize_);
}

void KavrelRequestQueue::stop() {
  std::vector<std::shared_ptr<KavrelRequestToken>> tokens;
  {
    std::lock_guard lock(mutex_);
    // Booked requests are marked and dropped, so a completion arriving later finds nothing and is
    // ignored; their tokens are cancelled after the locks.
    for (auto& [sequence, request] : requestsBySequence_) request->cancel();
    for (auto& [sequence, token] : tokensBySequence_) {
      if (token) tokens.push_back(token);
    }
    requestsBySequence_.clear();
    tokensBySequence_.clear();
    started_ = false;
  }
  {
    std::lock_guard lock(enRoute_->mutex);
    // Deliveries already posted find their entries gone and skip their completions.
    for (auto& [sequence, request] : enRoute_->requests) request->cancel();
    enRoute_->requests.clear();
  }
  // Runs outside both locks, so the executor's cancel work never runs while the queue is locked.
  for (const auto& token : tokens) executor_->cancelToken(token);
  KavrelLog::d(kLogTag, "Stopped request queue");
}

bool KavrelRequestQueue::isStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

size_t KavrelRequestQueue::currentRequestCount() const {
  std::lock_guard lock(mutex_);
  return requestsBySequence_.size();
}

std::shared_ptr<KavrelRequest> KavrelRequestQueue::addRequestWithURL(
    const std::string& URL, int64_t method, std::map<std::string, std::string> headers,
    std::optional<std::vector<uint8_t>> body, double timeoutInterval, std::optional<std::string> tag,
    KavrelRequestCompletion completion, foundation::Error* error) {
  return add(URL, method, std::move(headers), std::move(body), timeoutInterval, std::move(tag), nullptr,
             std::move(completion), error);
}

std::shared_ptr<KavrelRequest> KavrelRequestQueue::addRequestDeliveredOnQueue(
    const std::string& URL, int64_t method, std::map<std::string, std::string> headers,
    std::optional<std::vector<uint8_t>> body, double timeoutInterval, std::optional<std::string> tag,
    std::shared_ptr<dispatch::Queue> completionQueue, KavrelRequestCompletion completion,
    foundation::Error* error) {
  return add(URL, method, std::move(headers), std::move(body), timeoutInterval, std::move(tag),
             std::move(completionQueue), std::move(completion), error);
}

std::shared_ptr<KavrelRequest> KavrelRequestQueue::add(const std::string& URL, int64_t method,
                                                       std::map<std::string, std::string> headers,
                                                       std::optional<std::vector<uint8_t>> body,
                                                       double timeoutInterval, std::optional<std::string> tag,
                                                       std::shared_ptr<dispatch::Queue> completionQueue,
                                                       KavrelRequestCompletion completion,
                                                       foundation::Error* error) {
  // An empty URL is refused before anything is booked: the error is set, null is returned and the
  // completion is never called.
  if (URL.empty()) {
    foundation::setError(
        error,
        foundation::Error{
            KavrelRequestQueueErrorDomain, KavrelRequestQueueErrorCodeNilURL, "Request URL is nil", {}});
    return nullptr;
  }
  auto request = KavrelRequest::create(URL, method, std::move(headers), std::move(body), timeoutInterval,
                                       std::move(tag));
  std::weak_ptr<KavrelRequestQueue> weakSelf = weak_from_this();
  bool startedNow = false;
  {
    std::lock_guard lock(mutex_);
    // Adding to a stopped or never-started queue starts it, and the start is logged once, after
    // the lock.
    if (!started_) {
      started_ = true;
      startedNow = true;
    }
    // Numbers come from the queue's counter and only grow, so a stale request can't match a newer
    // booking.
    const int64_t sequence = nextSequence_++;
    request->setSequence(sequence);
    requestsBySequence_[sequence] = request;
    // The completion holds the queue weakly: once the queue is gone, the transport's answer is
    // dropped and the caller's completion never runs.
    auto transportCompletion = [weakSelf, request, completionQueue, completion = std::move(completion)](
                                   std::shared_ptr<const KavrelNetworkResponse> response,
                                   std::optional<foundation::Error> transportError) {
      if (auto self = weakSelf.lock()) {
        self->onTransportCompletion(request, completionQueue, completion, std::move(response),
                                    std::move(transportError));
      }
    };
    std::shared_ptr<KavrelRequestToken> token;
    // Saved and restored around the call, so an add on another queue made from inside this
    // executor doesn't clear this queue's mark.
    const KavrelRequestQueue* outer = tExecutingQueue;
    tExecutingQueue = this;
    // An executor that throws is logged and the request is returned anyway; if the executor never
    // called the completion, the request stays booked without a token until it is cancelled or the
    // queue stops.
    try {
      token = executor_->executeRequest(request, std::move(transportCompletion));
    } catch (const std::exception& e) {
      KavrelLog::e(kLogTag, "executor threw", e);
    } catch (...) {
      KavrelLog::e(kLogTag, "executor threw");
    }
    tExecutingQueue = outer;
    // The answer may have settled already: given inside the executor, it was deferred, and a request the
    // executor added from inside the same call settled it on its way out. A settled request keeps no token.
    const auto booked = requestsBySequence_.find(sequence);
    if (token && !request->cancelled() && booked != requestsBySequence_.end() && booked->second == request) {
      tokensBySequence_[sequence] = std::move(token);
    }
    // Answers given from inside the executor settle now, after the token they may have to leave with.
    std::vector<Deferred> deferred;
    // Example: the executor calls the completion before returning. onTransportCompletion sees the
    // mark and defers the answer. The token is then booked because the request is still in the
    // table, and settling here removes both.
    deferred.swap(deferred_);
    for (auto& d : deferred) {
      settleLocked(d.request, d.completionQueue, std::move(d.completion), std::move(d.response),
                   std::move(d.error));
    }
  }
  if (startedNow) logStarted(networkThreadPoolSize_);
  return request;
}

void KavrelRequestQueue::onTransportCompletion(const std::shared_ptr<KavrelRequest>& request,
                                               const std::shared_ptr<dispatch::Queue>& completionQueue,
                                               KavrelRequestCompletion completion,
                                               std::shared_ptr<const KavrelNetworkResponse> response,
                                               std::optional<foundation::Error> error) {
  std::lock_guard lock(mutex_);
  // The mark is set only while this thread is inside this queue's executeRequest; settling at that
  // point would run before add has booked the token.
  if (tExecutingQueue == this) {
    deferred_.push_back(
        {request, completionQueue, std::move(completion), std::move(response), std::move(error)});
    return;
  }
  settleLocked(request, completionQueue, std::move(completion), std::move(response), std::move(error));
}

void KavrelRequestQueue::settleLocked(const std::shared_ptr<KavrelRequest>& request,
                                      const std::shared_ptr<dispatch::Queue>& completionQueue,
                                      KavrelRequestCompletion completion,
                                      std::shared_ptr<const KavrelNetworkResponse> response,
                                      std::optional<foundation::Error> error) {
  const int64_t sequence = request->sequence();
  auto it = requestsBySequence_.find(sequence);
  // Dropped when the request was cancelled, was already settled, or its number is booked by
  // another request, so each request settles at most once.
  if (it == requestsBySequence_.end() || it->second != request || request->cancelled()) return;
  takeLocked(sequence);
  // The en-route table is shared with the delivery block, which may run after the queue itself is
  // gone.
  auto enRoute = enRoute_;
  {
    std::lock_guard lock(enRoute->mutex);
    enRoute->requests[sequence] = request;
  }
  // Posted under the lock, so deliveries leave in the order their transports settled.
  auto deliver = [enRoute, request, sequence, completion = std::move(completion),
                  response = std::move(response), error = std::move(error)]() mutable {
    bool wanted = false;
    {
      std::lock_guard lock(enRoute->mutex);
      auto entry = enRoute->requests.find(sequence);
      // A missing or different entry means stop or cancelAllWithTag cleared it; the cancelled flag
      // covers cancelRequest, which doesn't touch this table.
      if (entry != enRoute->requests.end() && entry->second == request) {
        enRoute->requests.erase(entry);
        wanted = !request->cancelled();
      }
    }
    // A null completion is allowed: the request still settles, and nothing is called.
    if (!wanted || !completion) return;
    // Exceptions from the caller's completion are logged and swallowed, so they can't escape onto
    // the delivery queue.
    try {
      completion(std::move(response), std::move(error));
    } catch (const std::exception& e) {
      KavrelLog::e(kLogTag, "request completion threw", e);
    } catch (...) {
      KavrelLog::e(kLogTag, "request completion threw");
    }
  };
  if (completionQueue) {
    completionQueue->async(std::move(deliver));
  } else {
    dispatch::MainQueue::shared().async(std::move(deliver));
  }
}

std::shared_ptr<KavrelRequestToken> KavrelRequestQueue::takeLocked(int64_t sequence) {
  std::shared_ptr<KavrelRequestToken> token;
  // Null when no token was booked, for example when the executor returned none.
  if (auto it = tokensBySequence_.find(sequence); it != tokensBySequence_.end()) {
    token = std::move(it->second);
    tokensBySequence_.erase(it);
  }
  requestsBySequence_.erase(sequence);
  return token;
}

void KavrelRequestQueue::cancelRequest(const std::shared_ptr<KavrelRequest>& request) {
  if (!request) return;
  std::shared_ptr<KavrelRequestToken> token;
  {
    std::lock_guard lock(mutex_);
    // The request is marked even when it isn't booked here, so a delivery already en route skips
    // its completion; the token is cancelled after the lock.
    request->cancel();
    const int64_t sequence = request->sequence();
    auto it = requestsBySequence_.find(sequence);
    // The identity check stops a request from another queue that has the same number from
    // cancelling this queue's booking.
    if (it != requestsBySequence_.end() && it->second == request) token = takeLocked(sequence);
  }
  if (token) executor_->cancelToken(token);
}

void KavrelRequestQueue::cancelAllWithTag(const std::optional<std::string>& tag) {
  std::vector<std::shared_ptr<KavrelRequestToken>> tokens;
  {
    std::lock_guard lock(mutex_);
    std::vector<int64_t> matching;
    // Optional equality is used, so an absent tag matches only untagged requests:
    // cancelAllWithTag(std::nullopt) cancels every request without a tag.
    for (const auto& [sequence, request] : requestsBySequence_) {
      if (request->tag() == tag) matching.push_back(sequence);
    }
    // A second pass is needed because takeLocked erases from the table being walked.
    for (int64_t sequence : matching) {
      requestsBySequence_[sequence]->cancel();
      if (auto token = takeLocked(sequence)) tokens.push_back(std::move(token));
    }
  }
  {
    std::lock_guard lock(enRoute_->mutex);
    // En-route entries with the tag are marked and removed, so their posted deliveries do nothing.
    std::erase_if(enRoute_->requests, [&](const auto& entry) {
      if (entry.second->tag() != tag) return false;
      entry.second->cancel();
      return true;
    });
  }
  for (const auto& token : tokens) executor_->cancelToken(token);
}
