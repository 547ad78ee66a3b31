/*
 * Starts ad loads over HTTP and turns each one into at most one success or failure callback. Each
 * public entry validates the slot and calls loadWithSlot. That wraps the callbacks behind a
 * DeliveryGate, builds the request body, creates the KavrelAdLoadTask returned to the caller and
 * hands a LoadState to executeRequest. executeRequest enqueues a POST whose completion runs
 * handleNetworkResponse on the response queue. That either delivers, fails, or goes through
 * scheduleRetryIfAllowed, which re-enters executeRequest after a delay with the same request id.
 * Process-wide LoaderState (a generation counter, a weak task list and testing overrides) lets
 * destroy and resetOverrides make every running load stale.
 */
#include "Sources/Loading/KavrelAdLoader.h"

#include <KavrelAdSDK/KavrelAdSlot.h>
#include <KavrelAdSDK/KavrelBannerAdSlot.h>
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdSlot.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdSlot.h>
#include <KavrelAdSDK/KavrelRewardVideoAdSlot.h>
#include <KavrelAdSDK/KavrelSdkError.h>
#include <KavrelAdSDK/KavrelSplashAdSlot.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Sources/Core/Config/KavrelSdkProtocol.h"
#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"
#include "Sources/Core/Config/KavrelSdkVersion.h"
#include "Sources/Core/Errors/KavrelProtocolMismatchError.h"
#include "Sources/Core/Errors/KavrelServerErrorCode.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/Network/KavrelNetworkResponse.h"
#include "Sources/Core/Network/KavrelRequest.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/RemoteConfig/KavrelDomainManager.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Loading/KavrelAdLoadParamValidator.h"
#include "Sources/Loading/KavrelAdLoadRequestFactory.h"
#include "Sources/Loading/KavrelAdLoadTask.h"
#include "Sources/Loading/KavrelAdRetryPolicy.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Proto/ad_response.pb.h"
#include "Sources/Tracking/KavrelAdFlowContext.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
namespace pb = kavrel::ad::response::v1_1;

namespace {

constexpr std::string_view kTag = "AdLoader";
// Floor for the per-request timeout handed to the queue, and the last fallback in
// timeoutMsForSlotId; e.g. a 3000 ms policy timeout is still enqueued as 5.0 s.
constexpr int64_t kMinRequestTimeoutMs = 5000;
constexpr const char* kSingleFailedCallback = "KavrelAdLoader.AdLoadCallback.onFailed";
constexpr const char* kListFailedCallback = "KavrelAdLoader.AdLoadListCallback.onFailed";

// Process-wide state shared by every load, all guarded by its mutex. generation is bumped by
// destroy, configureForTestingWithRequestQueue and resetOverrides; loads capture it at start and
// stop acting once it differs. activeTasks holds tasks weakly so the list never keeps a load
// alive; destroy uses it to cancel the live ones.
struct LoaderState {
  std::mutex mutex;
  uint64_t generation = 0;
  std::vector<std::weak_ptr<KavrelAdLoadTask>> activeTasks;
  std::shared_ptr<KavrelRequestQueue> requestQueueOverride;
  std::shared_ptr<dispatch::Queue> responseQueueOverride;
  // -1 means no override; any value of 0 or more, including 0, replaces the policy's delay in
  // retryDelayMsForPolicy.
  int64_t retryDelayOverrideMs = -1;
  KavrelAdLoader::EnqueueForTesting enqueueOverride;
};

LoaderState& loaderState() {
  // Function-static initialization runs this lambda once, so the process-reset hook that calls
  // resetOverrides is registered exactly once.
  static LoaderState* state = [] {
    auto* created = new LoaderState();
    foundation::registerProcessReset([] { KavrelAdLoader::resetOverrides(); });
    return created;
  }();
  return *state;
}

// The default response queue is concurrent, so two answers, or an answer and a retry timer, may
// run at the same time; the claim flags, the enqueue mutex and the DeliveryGate below are what
// keep their outcomes apart.
const std::shared_ptr<dispatch::Queue>& sharedResponseQueue() {
  static const auto* queue = new std::shared_ptr<dispatch::Queue>(
      dispatch::Queue::createConcurrent("com.kavrel.sdk.ad_loader.response"));
  return *queue;
}

// Runs one step of a load on a queue: nothing it throws may leave the queue's thread.
void guarded(const char* step, const std::function<void()>& body) {
  // Exceptions are logged with the step name and swallowed; the load then gets no callback from
  // this step.
  try {
    body();
  } catch (const std::exception& e) {
    KavrelLog::e(kTag, std::string("Ad load step failed: ") + step, e);
  } catch (...) {
    KavrelLog::e(kTag, std::string("Ad load step failed: ") + step);
  }
}

// Accepts only http or https, with the scheme compared lowercased, and requires a non-empty host;
// anything that fails to parse or has no scheme is rejected.
bool isValidLoadURL(const std::string& url) {
  auto components = foundation::URLComponents::parse(url);
  if (!components || !components->scheme()) return false;
  const std::string scheme = foundation::lowercasedPosix(*components->scheme());
  return (scheme == "https" || scheme == "http") && components->percentEncodedHost() &&
         !components->percentEncodedHost()->empty();
}

// The first attempt passes an empty requestId and loadWithSlot then reads the id back from the
// built request; retries pass that first id so every attempt of a load shares it.
std::shared_ptr<const KavrelAdLoadRequestData> buildRequest(
    const std::shared_ptr<const KavrelAdSlot>& slot, const std::shared_ptr<const KavrelSdkConfig>& config,
    std::string_view requestId, foundation::Error* error) {
  return KavrelAdLoadRequestFactory::buildWithSlot(slot, config, KavrelSdkVersion(), requestId, 0, error);
}

std::shared_ptr<const KavrelError> factoryFailure(const foundation::Error& error) {
  // Uses the factory's error description, or a fixed message when the factory failed or produced
  // an empty body without describing why.
  return KavrelSdkError::invalidLoadParams(error.description.empty() ? "广告请求体为空" : error.description);
}

// Decides, when a load's block is about to run, whether it still may: not after another block of the
// same load, not after its task was cancelled, not after the loader's generation moved on. Any thread.
class DeliveryGate {
 public:
  explicit DeliveryGate(uint64_t generation) : generation_(generation) {}

  // Called only once the task exists, after loadWithSlot's early failure paths; failures delivered
  // before that are gated by generation and the claim alone.
  void setTask(const std::shared_ptr<KavrelAdLoadTask>& task) {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = task;
  }

  // True once: for the first block of a load that is still wanted.
  bool claim() {
    std::shared_ptr<KavrelAdLoadTask> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task = task_.lock();
    }
    if (task && task->isCancelled()) return false;
    if (!KavrelAdLoader::shouldAcceptGeneration(generation_)) return false;
    return !settled_.exchange(true);
  }

 private:
  const uint64_t generation_;
  std::atomic<bool> settled_{false};
  std::mutex mutex_;
  std::weak_ptr<KavrelAdLoadTask> task_;  // weak: the task's request holds these blocks
};

}  // namespace

// Everything one load needs across attempts, shared by executeRequest, the completion blocks and
// the retry timer through one shared_ptr. retryPolicy is advanced by scheduleRetryIfAllowed.
// isCurrent turns false for good once the loader's generation moves or the task is cancelled, and
// each step checks it before acting.
struct KavrelAdLoader::LoadState {
  std::shared_ptr<const KavrelAdSlot> slot;
  std::shared_ptr<const KavrelSdkConfig> config;
  std::string slotId;
  std::string adType;
  bool nativeList = false;
  KavrelAdLoadSuccessBlock success;
  KavrelAdLoadListSuccessBlock listSuccess;
  KavrelAdLoadFailureBlock failure;
  std::string URL;
  std::string requestId;  // every retry reuses the first attempt's id
  KavrelAdRetryPolicy retryPolicy{0, 0};
  std::shared_ptr<KavrelAdLoadTask> task;
  uint64_t generation = 0;

  const char* failureCallbackName() const { return nativeList ? kListFailedCallback : kSingleFailedCallback; }
  bool isCurrent() const {
    return KavrelAdLoader::shouldAcceptGeneration(generation) && !task->isCancelled();
  }
};

// --- entries -------------------------------------------------------------------------------------------

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadRewardVideoAdWithSlot(
    const std::shared_ptr<const KavrelRewardVideoAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, std::optional<std::string> loadId,
    KavrelAdLoadSuccessBlock success, KavrelAdLoadFailureBlock failure) {
  // Each ad-type entry forwards to the single or native-list path with its monitor ad type; the
  // overloads without loadId pass nullopt, so the flow context then carries no load id.
  return loadSingleAdWithSlot(slot, config, KavrelMonitorAdTypeRewardVideo, std::move(loadId),
                              std::move(success), std::move(failure));
}

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadRewardVideoAdWithSlot(
    const std::shared_ptr<const KavrelRewardVideoAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, KavrelAdLoadSuccessBlock success,
    KavrelAdLoadFailureBlock failure) {
  return loadRewardVideoAdWithSlot(slot, config, std::nullopt, std::move(success), std::move(failure));
}

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadInterstitialAdWithSlot(
    const std::shared_ptr<const KavrelInterstitialAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, std::optional<std::string> loadId,
    KavrelAdLoadSuccessBlock success, KavrelAdLoadFailureBlock failure) {
  return loadSingleAdWithSlot(slot, config, KavrelMonitorAdTypeInterstitial, std::move(loadId),
                              std::move(success), std::move(failure));
}

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadInterstitialAdWithSlot(
    const std::shared_ptr<const KavrelInterstitialAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, KavrelAdLoadSuccessBlock success,
    KavrelAdLoadFailureBlock failure) {
  return loadInterstitialAdWithSlot(slot, config, std::nullopt, std::move(success), std::move(failure));
}

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadSplashAdWithSlot(
    const std::shared_ptr<const KavrelSplashAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, std::optional<std::string> loadId,
    KavrelAdLoadSuccessBlock success, KavrelAdLoadFailureBlock failure) {
  return loadSingleAdWithSlot(slot, config, KavrelMonitorAdTypeSplash, std::move(loadId), std::move(success),
                              std::move(failure));
}

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadSplashAdWithSlot(
    const std::shared_ptr<const KavrelSplashAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, KavrelAdLoadSuccessBlock success,
    KavrelAdLoadFailureBlock failure) {
  return loadSplashAdWithSlot(slot, config, std::nullopt, std::move(success), std::move(failure));
}

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadBannerAdWithSlot(
    const std::shared_ptr<const KavrelBannerAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, std::optional<std::string> loadId,
    KavrelAdLoadSuccessBlock success, KavrelAdLoadFailureBlock failure) {
  return loadSingleAdWithSlot(slot, config, KavrelMonitorAdTypeBanner, std::move(loadId), std::move(success),
                              std::move(failure));
}

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadBannerAdWithSlot(
    const std::shared_ptr<const KavrelBannerAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, KavrelAdLoadSuccessBlock success,
    KavrelAdLoadFailureBlock failure) {
  return loadBannerAdWithSlot(slot, config, std::nullopt, std::move(success), std::move(failure));
}

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadNativeTemplateAdWithSlot(
    const std::shared_ptr<const KavrelNativeTemplateAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, std::optional<std::string> loadId,
    KavrelAdLoadListSuccessBlock success, KavrelAdLoadFailureBlock failure) {
  return loadNativeAdWithSlot(slot, config, KavrelMonitorAdTypeNativeTemplate, std::move(loadId),
                              std::move(success), std::move(failure));
}

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadNativeTemplateAdWithSlot(
    const std::shared_ptr<const KavrelNativeTemplateAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, KavrelAdLoadListSuccessBlock success,
    KavrelAdLoadFailureBlock failure) {
  return loadNativeTemplateAdWithSlot(slot, config, std::nullopt, std::move(success), std::move(failure));
}

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadNativeSelfRenderAdWithSlot(
    const std::shared_ptr<const KavrelNativeSelfRenderAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, std::optional<std::string> loadId,
    KavrelAdLoadListSuccessBlock success, KavrelAdLoadFailureBlock failure) {
  return loadNativeAdWithSlot(slot, config, KavrelMonitorAdTypeNativeSelfRender, std::move(loadId),
                              std::move(success), std::move(failure));
}

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadNativeSelfRenderAdWithSlot(
    const std::shared_ptr<const KavrelNativeSelfRenderAdSlot>& slot,
    const std::shared_ptr<const KavrelSdkConfig>& config, KavrelAdLoadListSuccessBlock success,
    KavrelAdLoadFailureBlock failure) {
  return loadNativeSelfRenderAdWithSlot(slot, config, std::nullopt, std::move(success), std::move(failure));
}

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadSingleAdWithSlot(
    const std::shared_ptr<const KavrelAdSlot>& slot, const std::shared_ptr<const KavrelSdkConfig>& config,
    const std::string& adType, std::optional<std::string> loadId, KavrelAdLoadSuccessBlock success,
    KavrelAdLoadFailureBlock failure) {
  // A rejected slot fails through the caller's unwrapped failure callback and returns null, so
  // callers must handle a null task.
  if (auto error = KavrelAdLoadParamValidator::validateAdSlot(slot)) {
    deliverFailure(std::move(error), std::move(failure), kSingleFailedCallback);
    return nullptr;
  }
  return loadWithSlot(slot, config, adType, std::move(loadId), false, std::move(success), nullptr,
                      std::move(failure));
}

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadNativeAdWithSlot(
    const std::shared_ptr<const KavrelAdSlot>& slot, const std::shared_ptr<const KavrelSdkConfig>& config,
    const std::string& adType, std::optional<std::string> loadId, KavrelAdLoadListSuccessBlock success,
    KavrelAdLoadFailureBlock failure) {
  if (auto error = KavrelAdLoadParamValidator::validateAdSlot(slot)) {
    deliverFailure(std::move(error), std::move(failure), kListFailedCallback);
    return nullptr;
  }
  // Passes listSuccess and leaves success null; nativeList true steers the answer to
  // handleNativeResponse and the list failure callback name.
  return loadWithSlot(slot, config, adType, std::move(loadId), true, nullptr, std::move(success),
                      std::move(failure));
}

// --- the core ------------------------------------------------------------------------------------------

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoader::loadWithSlot(
    const std::shared_ptr<const KavrelAdSlot>& slot, const std::shared_ptr<const KavrelSdkConfig>& config,
    const std::string& adType, std::optional<std::string> loadId, bool nativeList,
    KavrelAdLoadSuccessBlock success, KavrelAdLoadListSuccessBlock listSuccess,
    KavrelAdLoadFailureBlock failure) {
  // One outcome per load, whatever path reaches delivery: the first block to run disarms the others. The
  // gate is asked again when the block runs on the main queue, so an outcome queued just before the task
  // was cancelled (or the loader destroyed) is not delivered after all.
  auto gate = std::make_shared<DeliveryGate>(currentGeneration());
  // All three callbacks share one gate, so whichever of success, listSuccess or failure claims
  // first is the only one that reaches the caller; a null callback stays null.
  if (success) {
    success = [gate, inner = std::move(success)](const std::shared_ptr<const KavrelAdResponseData>& ad) {
      if (gate->claim()) inner(ad);
    };
  }
  if (listSuccess) {
    listSuccess = [gate, inner = std::move(listSuccess)](const KavrelAdResponseData::List& ads) {
      if (gate->claim()) inner(ads);
    };
  }
  if (failure) {
    failure = [gate, inner = std::move(failure)](int64_t code, const std::string& message) {
      if (gate->claim()) inner(code, message);
    };
  }
  const char* callbackName = nativeList ? kListFailedCallback : kSingleFailedCallback;

  foundation::Error factoryError;
  auto requestData = buildRequest(slot, config, "", &factoryError);
  // A null request or an empty body is a parameter failure reported before any task exists, so the
  // gate checks only generation and the claim.
  if (!requestData || requestData->bodyData().empty()) {
    deliverFailure(factoryFailure(factoryError), std::move(failure), callbackName);
    return nullptr;
  }
  // Read once per load; retries reuse state->URL, so a domain change during a load reaches only
  // later loads.
  const std::string URL = KavrelDomainManager::loadURL();
  if (!isValidLoadURL(URL)) {
    deliverFailure(KavrelSdkError::loadNetworkError("Ad load URL is invalid"), std::move(failure),
                   callbackName);
    return nullptr;
  }

  auto task = KavrelAdLoadTask::createPrivate();
  gate->setTask(task);
  {
    auto& s = loaderState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Expired entries are pruned on each new load, so the list grows with live tasks, not with
    // every load ever started.
    std::erase_if(s.activeTasks, [](const auto& weak) { return weak.expired(); });
    s.activeTasks.push_back(task);
  }
  // Attempt number 1 with the factory's request id; executeRequest derives each attempt's context
  // from this one.
  task->setFlowContext(KavrelAdFlowContext::create(adType, slot->slotId(), std::move(loadId),
                                                   requestData->requestId(), std::nullopt, 1));

  auto state = std::make_shared<LoadState>();
  state->slot = slot;
  state->config = config;
  state->slotId = slot->slotId();
  state->adType = adType;
  state->nativeList = nativeList;
  state->success = std::move(success);
  state->listSuccess = std::move(listSuccess);
  state->failure = std::move(failure);
  state->URL = URL;
  state->requestId = requestData->requestId();
  // Timeout and retry limit are read from config once per load, so a config change applies only to
  // later loads.
  state->retryPolicy = KavrelAdRetryPolicy(timeoutMsForSlotId(state->slotId), maxRetries());
  state->task = task;
  state->generation = currentGeneration();

  executeRequest(state, requestData);
  return task;
}

void KavrelAdLoader::executeRequest(const std::shared_ptr<LoadState>& state,
                                    const std::shared_ptr<const KavrelAdLoadRequestData>& requestData) {
  // Stops silently when the load is stale, e.g. a retry timer firing after cancel or destroy.
  if (!state->isCurrent()) return;
  const auto& policy = state->retryPolicy;
  auto previous = state->task->flowContext();
  // Attempt number is retries recorded so far plus one: the first request is attempt 1, the
  // request after one recorded retry is attempt 2. Without a stored context a fresh one is made
  // with no load id.
  auto context = previous ? previous->contextByUpdatingRequestId(requestData->requestId(), std::nullopt,
                                                                 policy.currentRetryCount() + 1)
                          : KavrelAdFlowContext::create(state->adType, state->slotId, std::nullopt,
                                                        requestData->requestId(), std::nullopt,
                                                        policy.currentRetryCount() + 1);
  // Marked in flight before the start is tracked, so a cancel from here on reports this attempt as
  // cancelled and finishRequestForTask reports it at most once.
  state->task->beginRequestWithContext(context);
  KavrelSdkMonitor::sharedMonitor()->trackAdRequestStartWithContext(context);

  auto queue = requestQueue();
  const int64_t timeoutMs = policy.currentTimeoutMs();
  if (KavrelLogger::isDebugMode()) {
    postAdLoadRequestDebugNotificationWithRequestData(requestData, state->URL, state->adType, state->slotId);
  }

  // A queue that both refuses a request and reports it must not give the load two outcomes: the first of
  // the refusal path and the completion to claim the attempt handles it.
  auto claimed = std::make_shared<std::atomic<bool>>(false);
  // The answer's handling waits until this attempt has stored its request: on the concurrent response
  // queue it could otherwise overtake this thread, and a retry's request could be overwritten by this
  // stale one. The queue never calls back from inside addRequestWithURL, so nothing waits on itself.
  auto enqueued = std::make_shared<std::mutex>();
  // Held until setCurrentRequest has run; the completion's handler locks and releases this same
  // mutex first, which blocks it only while this attempt is still storing its request.
  std::unique_lock<std::mutex> enqueuing(*enqueued);
  const int64_t retryCount = policy.currentRetryCount();
  const int64_t maxNumRetries = policy.maxNumRetries();
  std::map<std::string, std::string> headers = requestData->headers();
  // Policy timeout in seconds, never below 5 s: 12000 ms gives 12.0, 2000 ms gives 5.0.
  const double timeoutInterval = static_cast<double>(std::max(timeoutMs, kMinRequestTimeoutMs)) / 1000.0;
  EnqueueForTesting enqueue;
  {
    auto& s = loaderState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Copied under the loader lock and used unlocked, so setEnqueueForTesting during a load
    // affects only its later attempts.
    enqueue = s.enqueueOverride;
  }
  // The request queue hands the answer straight to the response queue, where its handling belongs: a
  // detour through the main queue would only wait for the main thread's turn and hop off it again. A
  // stand-in enqueue may call back from anywhere, even from inside itself, so its answers take the hop.
  auto answerQueue = responseQueue();
  const bool onAnswerQueue = !enqueue;
  KavrelRequestCompletion completion = [state, requestData, claimed, enqueued, answerQueue, onAnswerQueue](
                                           std::shared_ptr<const KavrelNetworkResponse> response,
                                           std::optional<foundation::Error> error) {
    // The first of this completion and the null-request path below to flip claimed owns the
    // attempt; a repeated completion for the same attempt is ignored too.
    if (claimed->exchange(true)) return;
    auto handle = [state, requestData, enqueued, response = std::move(response), error = std::move(error)] {
      { std::lock_guard<std::mutex> waitForEnqueue(*enqueued); }
      guarded("response", [&] { handleNetworkResponse(state, requestData, response, error); });
    };
    if (onAnswerQueue) {
      handle();
    } else {
      answerQueue->async(std::move(handle));
    }
  };
  auto request = enqueue ? enqueue(queue, state->URL, std::move(headers), requestData->bodyData(),
                                   timeoutInterval, std::move(completion))
                         : queue->addRequestDeliveredOnQueue(
                               state->URL, KavrelHttpMethodPOST, std::move(headers), requestData->bodyData(),
                               timeoutInterval, std::string(KavrelAdLoaderRequestTag), answerQueue,
                               std::move(completion));
  // Stored even when null; on a task already cancelled the new request is cancelled instead of
  // kept.
  state->task->setCurrentRequest(request, queue);
  enqueuing.unlock();

  if (request) {
    KavrelLog::dFormat(
        kTag, "广告加载请求已入队: adType=%@, slotId=%@, requestId=%@, timeoutMs=%ld, retry=%ld/%ld",
        state->adType, state->slotId, requestData->requestId(), timeoutMs, retryCount, maxNumRetries);
    return;
  }
  // A null request means the queue refused it. If the completion already claimed the attempt it
  // owns the outcome; otherwise this path reports the attempt with stage request_enqueue and fails
  // the load without retrying.
  if (claimed->exchange(true)) return;
  auto error = KavrelSdkError::loadNetworkError("RequestQueue not initialized");
  finishRequestForTask(state, false, 0, error, "request_enqueue");
  failLoad(state, std::move(error));
}

void KavrelAdLoader::finishRequestForTask(const std::shared_ptr<LoadState>& state, bool success,
                                          int64_t httpStatus, const std::shared_ptr<const KavrelError>& error,
                                          const std::string& stage) {
  // finishCurrentRequest is true only for the first finisher of an attempt, so an answer arriving
  // after cancel has reported the attempt is not tracked again.
  if (!state->task->finishCurrentRequest()) return;
  KavrelSdkMonitor::sharedMonitor()->trackAdRequestResultWithContext(
      state->task->flowContext(), success, httpStatus, error ? error->code() : 0,
      error ? std::optional<std::string>(error->message()) : std::nullopt, stage);
}

void KavrelAdLoader::failLoad(const std::shared_ptr<LoadState>& state,
                              std::shared_ptr<const KavrelError> error) {
  // state->failure is the gated wrapper, so this is dropped when another outcome of the load
  // claimed first.
  deliverFailure(std::move(error), state->failure, state->failureCallbackName());
}

void KavrelAdLoader::handleNetworkResponse(const std::shared_ptr<LoadState>& state,
                                           const std::shared_ptr<const KavrelAdLoadRequestData>& requestData,
                                           const std::shared_ptr<const KavrelNetworkResponse>& response,
                                           const std::optional<foundation::Error>& error) {
  // Stale answers, from a cancelled task or a moved generation, are dropped without tracking;
  // cancel has already reported an in-flight attempt.
  if (!state->isCurrent()) return;
  auto monitor = KavrelSdkMonitor::sharedMonitor();

  if (error) {
    auto loadError = loadErrorForNetworkError(*error);
    finishRequestForTask(state, false, 0, loadError, "network");
    // Timeouts and other transport errors both retry with the default base delay; only the reason
    // in the retry event differs.
    const std::string reason = error->code == foundation::kURLErrorTimedOut ? "timeout" : "network_error";
    if (!scheduleRetryIfAllowed(state, requestData, KavrelAdRetryPolicyDefaultBaseDelayMs, reason)) {
      failLoad(state, std::move(loadError));
    }
    return;
  }

  static const std::vector<uint8_t> kNoBody;
  // A null response counts as status 0 with an empty body, which takes the non-2xx branch, fails
  // to parse and ends as an "HTTP 0" network error.
  const int64_t status = response ? response->statusCode() : 0;
  const std::vector<uint8_t>& body = response ? response->data() : kNoBody;
  const auto loadIdOf = [&state]() -> std::optional<std::string> {
    auto context = state->task->flowContext();
    // Read from the task's current context at call time, so parse-error events carry the caller's
    // load id when one was given.
    return context ? context->loadId() : std::nullopt;
  };

  // Filled in either branch: a 2xx body must parse to succeed, and a non-2xx body is parsed too,
  // to read a server code from it.
  pb::AdResponse parsed;
  if (status >= 200 && status <= 299) {
    static const kavrel::platform::net::HTTPHeaderMap kNoHeaders;
    // A missing or empty Content-Type passes; only a present one without the protobuf type fails
    // the attempt, with no retry.
    if (auto mismatch = validateResponseContentType(response ? response->headers() : kNoHeaders)) {
      auto loadError = KavrelSdkError::loadServerErrorWithServerCode(mismatch->code(), mismatch->message());
      monitor->trackAdRequestParseErrorWithAdType(
          state->adType, state->slotId, loadIdOf(), requestData->requestId(),
          KavrelSdkProtocol::protobufAdProtocol(), mismatch->code(), mismatch->message());
      finishRequestForTask(state, false, status, loadError, "protocol_validation");
      failLoad(state, std::move(loadError));
      return;
    }
    if (!parseResponseData(body, &parsed)) {
      static constexpr const char* kDetail = "Invalid protobuf ad response";
      auto loadError = KavrelSdkError::parseError(kDetail);
      monitor->trackAdRequestParseErrorWithAdType(state->adType, state->slotId, loadIdOf(),
                                                  requestData->requestId(),
                                                  KavrelSdkProtocol::protobufAdProtocol(), 20403, kDetail);
      finishRequestForTask(state, false, status, loadError, "protocol_parse");
      failLoad(state, std::move(loadError));
      return;
    }
    // Code 0 is success. The attempt is tracked as successful before the data is handed to
    // handleNativeResponse or handleSingleResponse, which receive the gated callbacks.
    if (parsed.code() == 0) {
      finishRequestForTask(state, true, status, nullptr, "response");
      if (state->nativeList) {
        handleNativeResponse(parsed, body, state->slotId, state->adType, state->listSuccess, state->failure);
      } else {
        handleSingleResponse(parsed, body, state->slotId, state->adType, state->success, state->failure);
      }
      return;
    }
  } else if (!parseResponseData(body, &parsed)) {
    auto loadError = KavrelSdkError::loadNetworkError(KavrelLog::formatSafely("HTTP %ld", status));
    finishRequestForTask(state, false, status, loadError, "http");
    failLoad(state, std::move(loadError));
    return;
  }

  // A parsed answer with a non-zero code, whatever its HTTP status.
  auto serverError = serverErrorForResponse(parsed);
  finishRequestForTask(state, false, status, serverError, "server");
  const int64_t code = parsed.code();
  // Only codes the server-code table marks retryable are retried, each with that code's own base
  // delay; other codes, or a retryable code once scheduleRetryIfAllowed refuses, fail the load.
  if (KavrelServerErrorCode::isRetryableCode(code) &&
      scheduleRetryIfAllowed(state, requestData, KavrelServerErrorCode::baseDelayMsForCode(code),
                             "server_retry_code")) {
    return;
  }
  failLoad(state, std::move(serverError));
}

bool KavrelAdLoader::scheduleRetryIfAllowed(const std::shared_ptr<LoadState>& state,
                                            const std::shared_ptr<const KavrelAdLoadRequestData>& requestData,
                                            int64_t baseDelayMs, const std::string& reason) {
  auto& policy = state->retryPolicy;
  policy.updateBaseDelayMs(baseDelayMs);
  // A false result from recordRetryAttempt ends retrying, and the caller then fails the load.
  if (!policy.recordRetryAttempt()) return false;
  const int64_t delayMs = retryDelayMsForPolicy(policy);
  if (auto context = state->task->flowContext()) {
    KavrelSdkMonitor::sharedMonitor()->trackAdRequestRetryWithContext(
        context->contextByUpdatingRequestId(requestData->requestId(), std::nullopt,
                                            policy.currentRetryCount() + 1),
        reason, delayMs);
  }
  KavrelLog::wFormat(kTag, "广告加载准备重试: adType=%@, slotId=%@, requestId=%@, retry=%ld/%ld, delayMs=%ld",
                     state->adType, state->slotId, requestData->requestId(), policy.currentRetryCount(),
                     policy.maxNumRetries(), delayMs);
  // Negative delays are clamped to 0. The timer holds state strongly, keeping the load alive until
  // it fires; isCurrent then drops it if the load was cancelled or the loader reset meanwhile.
  responseQueue()->asyncAfter(std::max<int64_t>(delayMs, 0), [state] {
    guarded("retry", [&] {
      if (!state->isCurrent()) return;
      foundation::Error factoryError;
      // Rebuilt with the first attempt's requestId; a build failure ends the load without tracking
      // an attempt result, since no attempt was begun.
      auto retried = buildRequest(state->slot, state->config, state->requestId, &factoryError);
      if (!retried || retried->bodyData().empty()) {
        failLoad(state, factoryFailure(factoryError));
        return;
      }
      executeRequest(state, retried);
    });
  });
  return true;
}

// --- process-wide control ------------------------------------------------------------------------------

void KavrelAdLoader::destroy() {
  // Bumping the generation first makes every gate and isCurrent check fail from now on. Tasks are
  // cancelled outside the loader lock, since cancel calls the queue and monitor, and finally every
  // request carrying the loader's tag is cancelled, including those whose tasks are already gone.
  auto queue = requestQueue();
  std::vector<std::shared_ptr<KavrelAdLoadTask>> alive;
  {
    auto& s = loaderState();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.generation;
    for (const auto& weak : s.activeTasks) {
      if (auto task = weak.lock()) alive.push_back(std::move(task));
    }
    s.activeTasks.clear();
  }
  for (const auto& task : alive) task->cancel();
  queue->cancelAllWithTag(std::string(KavrelAdLoaderRequestTag));
}

void KavrelAdLoader::configureForTestingWithRequestQueue(std::shared_ptr<KavrelRequestQueue> requestQueue,
                                                         std::shared_ptr<dispatch::Queue> responseQueue,
                                                         int64_t retryDelayMs) {
  {
    auto& s = loaderState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaces the queues and the retry delay for later loads, and bumps the generation so loads
    // started under the old settings are dropped; the new queue is started after the lock is
    // released.
    s.requestQueueOverride = requestQueue;
    s.responseQueueOverride = std::move(responseQueue);
    s.retryDelayOverrideMs = retryDelayMs;
    ++s.generation;
  }
  if (requestQueue) requestQueue->start();
}

void KavrelAdLoader::setEnqueueForTesting(EnqueueForTesting enqueue) {
  auto& s = loaderState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.enqueueOverride = std::move(enqueue);
}

// Clears every override and the task list and bumps the generation; tasks are not cancelled here,
// only made stale. The old request queue is stopped after the lock is released.
void KavrelAdLoader::resetOverrides() {
  std::shared_ptr<KavrelRequestQueue> previous;
  std::shared_ptr<dispatch::Queue> previousResponseQueue;  // released outside the lock
  {
    auto& s = loaderState();
    std::lock_guard<std::mutex> lock(s.mutex);
    previous = std::move(s.requestQueueOverride);
    previousResponseQueue = std::move(s.responseQueueOverride);
    s.requestQueueOverride.reset();
    s.responseQueueOverride.reset();
    s.retryDelayOverrideMs = -1;
    s.enqueueOverride = nullptr;
    s.activeTasks.clear();
    ++s.generation;
  }
  if (previous) previous->stop();
}

// The override if set, else the shared queue, read under the lock on each call, so each attempt
// uses the queue current when it runs.
std::shared_ptr<KavrelRequestQueue> KavrelAdLoader::requestQueue() {
  {
    auto& s = loaderState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.requestQueueOverride) return s.requestQueueOverride;
  }
  return KavrelRequestQueue::sharedQueue();
}

std::shared_ptr<dispatch::Queue> KavrelAdLoader::responseQueue() {
  {
    auto& s = loaderState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.responseQueueOverride) return s.responseQueueOverride;
  }
  return sharedResponseQueue();
}

uint64_t KavrelAdLoader::currentGeneration() {
  auto& s = loaderState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.generation;
}

// Equality, not ordering: any bump by destroy, configure or reset makes all older loads stale for
// good.
bool KavrelAdLoader::shouldAcceptGeneration(uint64_t generation) {
  auto& s = loaderState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.generation == generation;
}

// --- the rules -----------------------------------------------------------------------------------------

int64_t KavrelAdLoader::timeoutMsForSlotId(std::string_view slotId) {
  // Precedence: a positive remote per-slot timeout, else a positive runtime read timeout, else
  // 5000 ms; zero and negative values are skipped.
  auto remote = KavrelRemoteConfigManager::sharedManager()->remoteAdSlotRequestTimeoutForSlotId(slotId);
  if (remote && *remote > 0) return *remote;
  const int64_t readTimeoutMs = KavrelSdkRuntimeConfig::snapshot()->readTimeoutMs();
  if (readTimeoutMs > 0) return readTimeoutMs;
  return kMinRequestTimeoutMs;
}

int64_t KavrelAdLoader::maxRetries() {
  // Remote value with default 3; negatives are clamped to 0, meaning no retries.
  const int64_t value = KavrelRemoteConfigManager::sharedManager()->integerForKey("max_retry_count", 3);
  return value < 0 ? 0 : value;
}

int64_t KavrelAdLoader::retryDelayMsForPolicy(const KavrelAdRetryPolicy& policy) {
  int64_t override = -1;
  {
    auto& s = loaderState();
    std::lock_guard<std::mutex> lock(s.mutex);
    override = s.retryDelayOverrideMs;
  }
  // A testing override of 0 makes retries run without delay.
  return override >= 0 ? override : policy.retryDelayMs();
}

int64_t KavrelAdLoader::currentTimeMs() { return dispatch::clock().nowMs(); }

std::optional<std::string> KavrelAdLoader::headerValueForName(
    std::string_view name, const kavrel::platform::net::HTTPHeaderMap& headers) {
  // Lookup uses the map's own key comparison; whether "content-type" would also match depends on
  // HTTPHeaderMap.
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<const KavrelProtocolMismatchError> KavrelAdLoader::validateResponseContentType(
    const kavrel::platform::net::HTTPHeaderMap& headers) {
  auto contentType = headerValueForName("Content-Type", headers);
  if (!contentType || contentType->empty()) return nullptr;
  // Trimmed and lowercased, then matched as a substring, so a value with extra parameters after
  // the expected type still passes.
  const std::string normalized =
      foundation::lowercasedPosix(foundation::trimWhitespaceAndNewlines(*contentType));
  const std::string& expected = KavrelSdkProtocol::protobufContentType();
  if (normalized.find(expected) != std::string::npos) return nullptr;
  return KavrelProtocolMismatchError::create(
      KavrelLog::formatSafely("Response Content-Type conflicts with %@, protocol=%@, contentType=%@",
                              KavrelSdkProtocol::adProtocolHeaderName(),
                              KavrelSdkProtocol::protobufAdProtocol(), *contentType),
      KavrelSdkProtocol::protobufAdProtocol(), *contentType, expected);
}

bool KavrelAdLoader::parseResponseData(std::span<const uint8_t> data, pb::AdResponse* into) {
  // An empty body counts as a parse failure, though an empty protobuf message would parse; sizes
  // above INT_MAX are refused because ParseFromArray takes an int length.
  if (data.empty() || into == nullptr) return false;
  if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  return into->ParseFromArray(data.data(), static_cast<int>(data.size()));
}

std::shared_ptr<const KavrelError> KavrelAdLoader::serverErrorForResponse(const pb::AdResponse& response) {
  const int64_t code = response.code();
  // No-fill codes map to the dedicated no-fill error and drop the server message; other codes keep
  // the message if it is valid UTF-8, else the code's table description.
  if (KavrelServerErrorCode::isNoFillCode(code)) return KavrelSdkError::noAdFill();
  const std::string message = foundation::validUtf8OrEmpty(response.message());
  return KavrelSdkError::loadServerErrorWithServerCode(
      code, message.empty() ? KavrelServerErrorCode::descriptionForCode(code) : message);
}

std::shared_ptr<const KavrelError> KavrelAdLoader::loadErrorForNetworkError(const foundation::Error& error) {
  // Timeouts get a fixed message; other errors keep their description, or a generic one when it is
  // empty.
  if (error.code == foundation::kURLErrorTimedOut) return KavrelSdkError::loadNetworkError("连接超时");
  return KavrelSdkError::loadNetworkError(error.description.empty() ? "Network error" : error.description);
}
