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
constexpr const char* kIsolationQueueLabel = "com.kavrel.sdk.request_queue";

struct SharedState {
  std::mutex mutex;  // the class lock
  std::shared_ptr<KavrelRequestQueue> queue;
};

SharedState& sharedState() {
  static SharedState* state = [] {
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
    queue = std::move(state.queue);
    state.queue.reset();
  }
  if (queue) queue->stop();
}

void KavrelRequestQueue::recreateForNetworkConfigChange() {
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

KavrelRequestQueue::KavrelRequestQueue(std::shared_ptr<KavrelRequestExecuting> executor,
                                       int64_t networkThreadPoolSize)
    : networkThreadPoolSize_(networkThreadPoolSize > 0 ? networkThreadPoolSize
                                                       : defaultNetworkThreadPoolSize()),
      executor_(executor ? std::move(executor) : KavrelURLSessionRequestExecutor::create()),
      isolationQueue_(dispatch::Queue::createSerial(kIsolationQueueLabel)),
      enRoute_(std::make_shared<EnRoute>()) {}

KavrelRequestQueue::~KavrelRequestQueue() = default;

void KavrelRequestQueue::start() {
  bool changed = false;
  isolationQueue_->sync([&] {
    changed = !started_;
    started_ = true;
  });
  if (changed) logStarted(networkThreadPoolSize_);
}

void KavrelRequestQueue::stop() {
  std::vector<std::shared_ptr<KavrelRequestToken>> tokens;
  isolationQueue_->sync([&] {
    for (auto& [sequence, request] : requestsBySequence_) request->cancel();
    for (auto& [sequence, token] : tokensBySequence_) {
      if (token) tokens.push_back(token);
    }
    requestsBySequence_.clear();
    tokensBySequence_.clear();
    started_ = false;
  });
  {
    std::lock_guard lock(enRoute_->mutex);
    for (auto& [sequence, request] : enRoute_->requests) request->cancel();
    enRoute_->requests.clear();
  }
  for (const auto& token : tokens) executor_->cancelToken(token);
  KavrelLog::d(kLogTag, "Stopped request queue");
}

bool KavrelRequestQueue::isStarted() const {
  bool started = false;
  isolationQueue_->sync([&] { started = started_; });
  return started;
}

size_t KavrelRequestQueue::currentRequestCount() const {
  size_t count = 0;
  isolationQueue_->sync([&] { count = requestsBySequence_.size(); });
  return count;
}

std::shared_ptr<KavrelRequest> KavrelRequestQueue::addRequestWithURL(
    const std::string& URL, int64_t method, std::map<std::string, std::string> headers,
    std::optional<std::vector<uint8_t>> body, double timeoutInterval, std::optional<std::string> tag,
    KavrelRequestCompletion completion, foundation::Error* error) {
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
  isolationQueue_->sync([&] {
    if (!started_) {
      started_ = true;
      startedNow = true;
    }
    const int64_t sequence = nextSequence_++;
    request->setSequence(sequence);
    requestsBySequence_[sequence] = request;
    auto transportCompletion = [weakSelf, request, completion = std::move(completion)](
                                   std::shared_ptr<const KavrelNetworkResponse> response,
                                   std::optional<foundation::Error> transportError) {
      if (auto self = weakSelf.lock()) {
        self->onTransportCompletion(request, completion, std::move(response), std::move(transportError));
      }
    };
    std::shared_ptr<KavrelRequestToken> token;
    try {
      token = executor_->executeRequest(request, std::move(transportCompletion));
    } catch (const std::exception& e) {
      KavrelLog::e(kLogTag, "executor threw", e);
    } catch (...) {
      KavrelLog::e(kLogTag, "executor threw");
    }
    if (token && !request->cancelled()) tokensBySequence_[sequence] = std::move(token);
  });
  if (startedNow) logStarted(networkThreadPoolSize_);
  return request;
}

void KavrelRequestQueue::onTransportCompletion(const std::shared_ptr<KavrelRequest>& request,
                                               KavrelRequestCompletion completion,
                                               std::shared_ptr<const KavrelNetworkResponse> response,
                                               std::optional<foundation::Error> error) {
  std::weak_ptr<KavrelRequestQueue> weakSelf = weak_from_this();
  isolationQueue_->async([weakSelf, request, completion = std::move(completion),
                          response = std::move(response), error = std::move(error)]() mutable {
    auto self = weakSelf.lock();
    if (!self) return;
    const int64_t sequence = request->sequence();
    auto it = self->requestsBySequence_.find(sequence);
    if (it == self->requestsBySequence_.end() || it->second != request || request->cancelled()) return;
    self->takeLocked(sequence);
    auto enRoute = self->enRoute_;
    {
      std::lock_guard lock(enRoute->mutex);
      enRoute->requests[sequence] = request;
    }
    dispatch::MainQueue::shared().async([enRoute, request, sequence, completion = std::move(completion),
                                         response = std::move(response), error = std::move(error)]() mutable {
      bool deliver = false;
      {
        std::lock_guard lock(enRoute->mutex);
        auto entry = enRoute->requests.find(sequence);
        if (entry != enRoute->requests.end() && entry->second == request) {
          enRoute->requests.erase(entry);
          deliver = !request->cancelled();
        }
      }
      if (!deliver || !completion) return;
      try {
        completion(std::move(response), std::move(error));
      } catch (const std::exception& e) {
        KavrelLog::e(kLogTag, "request completion threw", e);
      } catch (...) {
        KavrelLog::e(kLogTag, "request completion threw");
      }
    });
  });
}

std::shared_ptr<KavrelRequestToken> KavrelRequestQueue::takeLocked(int64_t sequence) {
  std::shared_ptr<KavrelRequestToken> token;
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
  isolationQueue_->sync([&] {
    request->cancel();
    const int64_t sequence = request->sequence();
    auto it = requestsBySequence_.find(sequence);
    if (it != requestsBySequence_.end() && it->second == request) token = takeLocked(sequence);
  });
  if (token) executor_->cancelToken(token);
}

void KavrelRequestQueue::cancelAllWithTag(const std::optional<std::string>& tag) {
  std::vector<std::shared_ptr<KavrelRequestToken>> tokens;
  isolationQueue_->sync([&] {
    std::vector<int64_t> matching;
    for (const auto& [sequence, request] : requestsBySequence_) {
      if (request->tag() == tag) matching.push_back(sequence);
    }
    for (int64_t sequence : matching) {
      requestsBySequence_[sequence]->cancel();
      if (auto token = takeLocked(sequence)) tokens.push_back(std::move(token));
    }
  });
  {
    std::lock_guard lock(enRoute_->mutex);
    std::erase_if(enRoute_->requests, [&](const auto& entry) {
      if (entry.second->tag() != tag) return false;
      entry.second->cancel();
      return true;
    });
  }
  for (const auto& token : tokens) executor_->cancelToken(token);
}
