/*
 * Runs the remote-configuration lifecycle behind one shared manager: start-up from the per-app
 * cache, POST fetches with retries and a fallback to the built-in configuration server, applying a
 * response to memory, the domain bases and storage, and scheduling the next refresh. Fetch,
 * response and timer steps run on a private serial work queue, and network callbacks hop back onto
 * it. Listener, monitor and debug callbacks run on the main queue. mutex_ guards the shared
 * fields, and each queued step carries the generation current when it was scheduled. destroy and
 * initWithAppId bump generation_, so earlier steps return early. Getters read the loaded
 * configuration, else the built-in table.
 */
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Frequency/KavrelFreqControlConfig.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/RemoteConfig/KavrelConfigRequestFactory.h"
#include "Sources/Core/RemoteConfig/KavrelDomainManager.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigKeys.h"
#include "Sources/Core/Storage/KavrelStorage.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
using nlohmann::json;

namespace {

constexpr const char* kSubTag = "RemoteConfig";
constexpr const char* kWorkQueueLabel = "com.kavrel.sdk.remote_config";
// Tag on every config request, so destroy can cancel all of them on the request queue at once.
constexpr const char* kRequestTag = "kavrel_remote_config";
// Storage key stem; scopedKey appends "_" and the app scope.
constexpr const char* kConfigJsonKeyName = "remote_config_json";
constexpr const char* kFetchTimeKeyName = "remote_config_last_fetch_time";
// Scope used when the app id is empty, so such configurations share one pair of storage keys.
constexpr const char* kDefaultScope = "default";
constexpr int64_t kHttpMethodPost = 1;
constexpr int64_t kConfigExpiredServerCode = 90302;
// A retryCount below this allows another attempt, so one URL gets up to four attempts (retry
// counts 0 to 3).
constexpr int64_t kMaxRetryCount = 3;

// Delays become nanosecond deadlines further down; a server's refresh interval (or a retry base) near
// the int64 range would wrap into the past and fire at once, turning the refresh chain into a tight loop.
// A year is far beyond any interval a server means and keeps every deadline representable.
constexpr int64_t kMaxTimerDelayMs = int64_t{365} * 24 * 60 * 60 * 1000;

// Guards only the shared slot; per-instance state uses each manager's own mutex_.
std::mutex& classMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<KavrelRemoteConfigManager>& sharedSlot() {
  static std::shared_ptr<KavrelRemoteConfigManager> slot;
  return slot;
}

// Example: scopedKey("remote_config_json", "app1") gives "remote_config_json_app1".
std::string scopedKey(const char* name, const std::string& scope) { return std::string(name) + "_" + scope; }

std::string scopeForAppId(const std::string& appId) { return appId.empty() ? kDefaultScope : appId; }

// Built once and shared. currentConfig returns it whenever nothing is loaded, so getters read its
// defaults.
const std::shared_ptr<const json>& builtInTable() {
  static const std::shared_ptr<const json> table =
      std::make_shared<const json>(KavrelRemoteConfigKeys::defaultConfig());
  return table;
}

// Negative delays run at once, and anything past a year is capped.
int64_t clampDelay(int64_t delayMs) { return std::clamp<int64_t>(delayMs, 0, kMaxTimerDelayMs); }

// Runs `block` on the main queue: at once when already there, else posted.
void onMainQueue(std::function<void()> block) {
  auto& main = dispatch::MainQueue::shared();
  if (main.isMainThread()) {
    // Running inline means a caller already on the main thread gets the callbacks before this
    // returns.
    block();
  } else {
    main.async(std::move(block));
  }
}

// Bytes are copied as they stand; parseJson decides whether they form valid JSON.
std::string bodyText(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

}  // namespace

// --- creation --------------------------------------------------------------------------------------

KavrelRemoteConfigManager::KavrelRemoteConfigManager(PrivateTag)
    : workQueue_(dispatch::Queue::createSerial(kWorkQueueLabel)) {}

KavrelRemoteConfigManager::~KavrelRemoteConfigManager() = default;

// Registers the process-reset hook once (the static is initialised a single time), then lazily
// creates the manager under the class lock. Later calls return the same instance until
// resetSharedManager empties the slot.
std::shared_ptr<KavrelRemoteConfigManager> KavrelRemoteConfigManager::sharedInstance() {
  static const bool registered = [] {
    foundation::registerProcessReset([] { resetSharedManager(); });
    return true;
  }();
  (void)registered;
  std::lock_guard lock(classMutex());
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_shared<KavrelRemoteConfigManager>(PrivateTag{});
  return slot;
}

// The slot is emptied under the class lock, so a sharedInstance call racing this one gets a fresh
// manager. The old one is destroyed and drained after the lock is released.
void KavrelRemoteConfigManager::resetSharedManager() {
  std::shared_ptr<KavrelRemoteConfigManager> detached;
  {
    std::lock_guard lock(classMutex());
    detached.swap(sharedSlot());
  }
  if (detached) {
    detached->destroy();
    // Let work already queued finish before the manager (and its queue) go.
    detached->waitUntilIdle();
  }
  // Runs even when no manager existed, so a process reset always restores the built-in bases.
  KavrelDomainManager::resetToDefaults();
}

// --- public calls ----------------------------------------------------------------------------------

void KavrelRemoteConfigManager::setMonitorCallback(std::weak_ptr<KavrelRemoteConfigFetchMonitor> monitor) {
  std::lock_guard lock(mutex_);
  monitorCallback_ = std::move(monitor);
}

void KavrelRemoteConfigManager::initWithAppId(const std::string& appId,
                                              std::shared_ptr<KavrelRemoteConfigRequestProvider> provider,
                                              std::shared_ptr<KavrelRequestQueue> requestQueue) {
  // Storage must exist before startupStep reads the cache on the work queue.
  if (!KavrelStorage::isInitialized()) KavrelStorage::initializeDefaultStorage();
  if (!requestQueue) requestQueue = KavrelRequestQueue::sharedQueue();
  // A generation of -1 marks a repeat call, so the warning is logged after the lock is released.
  int64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (initialized_) {
      // Logged below, outside the lock.
      generation = -1;
    } else {
      initialized_ = true;
      // The new generation invalidates any step still queued from before a destroy.
      generation = ++generation_;
      appId_ = appId;
      configRequestProvider_ = std::move(provider);
      requestQueue_ = std::move(requestQueue);
    }
  }
  if (generation < 0) {
    KavrelLog::w(kSubTag, "RemoteConfigManager already initialized");
    return;
  }
  // Bases go back to the defaults first; the cache loaded in startupStep may then move them.
  KavrelDomainManager::resetToDefaults();
  std::weak_ptr<KavrelRemoteConfigManager> weak = weak_from_this();
  // The step holds the manager weakly, so a manager released in the meantime is not kept alive by
  // the queue.
  workQueue_->async([weak, generation] {
    if (auto self = weak.lock()) self->startupStep(generation);
  });
}

void KavrelRemoteConfigManager::addOnConfigUpdatedListener(
    std::shared_ptr<KavrelOnConfigUpdatedListener> listener) {
  if (!listener) return;
  std::lock_guard lock(mutex_);
  // Duplicates are detected by pointer identity, so adding the same listener twice registers it
  // once.
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return;
  listeners_.push_back(std::move(listener));
}

void KavrelRemoteConfigManager::removeOnConfigUpdatedListener(
    const std::shared_ptr<KavrelOnConfigUpdatedListener>& listener) {
  if (!listener) return;
  std::lock_guard lock(mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// Captures the current generation. A destroy or re-init before the step runs makes fetch drop it.
void KavrelRemoteConfigManager::refreshNow() {
  int64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    generation = generation_;
  }
  std::weak_ptr<KavrelRemoteConfigManager> weak = weak_from_this();
  workQueue_->async([weak, generation] {
    if (auto self = weak.lock()) self->fetch(0, generation, false);
  });
}

void KavrelRemoteConfigManager::destroy() {
  // Keeps this object alive until the end of the call, even if the caller's reference was the
  // last.
  auto keep = shared_from_this();
  std::shared_ptr<KavrelRequest> request;
  std::shared_ptr<KavrelRequestQueue> queue;
  std::vector<std::shared_ptr<KavrelOnConfigUpdatedListener>> droppedListeners;
  std::shared_ptr<KavrelRemoteConfigRequestProvider> droppedProvider;
  {
    std::lock_guard lock(mutex_);
    // Every step already queued or in flight now fails its generation test.
    ++generation_;
    request = std::move(currentRequest_);
    queue = std::move(requestQueue_);
    currentRequest_.reset();
    requestQueue_.reset();
    configData_.reset();
    droppedProvider = std::move(configRequestProvider_);
    configRequestProvider_.reset();
    monitorCallback_.reset();
    appId_.clear();
    lastSavedJSON_.clear();
    initialized_ = false;
    // Listeners, provider and request are moved out, so they are released and cancelled after the
    // lock is let go.
    droppedListeners.swap(listeners_);
  }
  // The tracked request is cancelled directly; the tag also catches any other config request still
  // in the queue.
  if (request) request->cancel();
  if (queue) queue->cancelAllWithTag(std::string(kRequestTag));
  KavrelDomainManager::resetToDefaults();
}

// Empty ids are refused. The result is the storage commit's result.
bool KavrelRemoteConfigManager::clearCachedConfigForAppId(const std::string& appId) {
  if (appId.empty()) return false;
  const bool result = KavrelStorage::edit()
                          ->removeKey(scopedKey(kConfigJsonKeyName, appId))
                          ->removeKey(scopedKey(kFetchTimeKeyName, appId))
                          ->commit();
  std::lock_guard lock(mutex_);
  // When this scope is the live one, the dedupe text is forgotten, so the next successful apply
  // writes the configuration again even if it is unchanged.
  if (scopeLocked() == appId) lastSavedJSON_.clear();
  return result;
}

// --- test hooks ------------------------------------------------------------------------------------

void KavrelRemoteConfigManager::applyConfigDictionaryForTesting(const json& config) {
  // Bypasses the generation test and storage: only memory and the domain bases change.
  auto stored = std::make_shared<const json>(config);
  {
    std::lock_guard lock(mutex_);
    configData_ = stored;
  }
  KavrelDomainManager::applyConfig(*stored);
}

void KavrelRemoteConfigManager::setRetryBaseDelayMsForTesting(int64_t delayMs) {
  std::lock_guard lock(mutex_);
  // Negative bases become 0, making every retry immediate.
  retryBaseDelayMs_ = std::max<int64_t>(0, delayMs);
}

void KavrelRemoteConfigManager::setRefreshSchedulingEnabledForTesting(bool enabled) {
  std::lock_guard lock(mutex_);
  refreshSchedulingEnabled_ = enabled;
}

void KavrelRemoteConfigManager::waitUntilIdle() {
  // An empty synchronous block returns only after the blocks queued ahead of it on the serial
  // queue have run.
  workQueue_->sync([] {});
}

// --- state helpers ---------------------------------------------------------------------------------

std::shared_ptr<const json> KavrelRemoteConfigManager::loadedConfig() const {
  std::lock_guard lock(mutex_);
  return configData_;
}

std::shared_ptr<const json> KavrelRemoteConfigManager::currentConfig() const {
  auto loaded = loadedConfig();
  // Returns a shared snapshot, so a reader keeps a consistent object even if a fetch replaces
  // configData_ meanwhile.
  return loaded ? loaded : builtInTable();
}

bool KavrelRemoteConfigManager::isCurrentGeneration(int64_t generation) const {
  std::lock_guard lock(mutex_);
  return generation == generation_;
}

// The caller must hold mutex_. The scope is "default" while appId_ is empty.
std::string KavrelRemoteConfigManager::scopeLocked() const { return scopeForAppId(appId_); }

void KavrelRemoteConfigManager::scheduleOnWorkQueue(int64_t delayMs, std::function<void()> step) {
  workQueue_->asyncAfter(clampDelay(delayMs), std::move(step));
}

// --- start-up and cache ----------------------------------------------------------------------------

void KavrelRemoteConfigManager::startupStep(int64_t generation) {
  // The generation is tested again after loadCache, because a destroy can happen while storage is
  // read.
  if (!isCurrentGeneration(generation)) return;
  const bool cacheLoaded = loadCache(generation);
  std::string scope;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    scope = scopeLocked();
  }
  // 0 means no fetch time was recorded, which fails the lastFetch >= 1 test below.
  const int64_t lastFetch = KavrelStorage::longLongForKey(scopedKey(kFetchTimeKeyName, scope), 0);
  const int64_t now = dispatch::clock().nowMs();
  const int64_t interval = effectiveRefreshIntervalMs();
  const auto current = currentConfig();
  // A fetch time alone proves nothing: without a configuration actually read from the cache there is
  // nothing fresh to keep, so the server is asked at once.
  if (cacheLoaded && lastFetch >= 1 && now >= lastFetch && !current->empty()) {
    const int64_t elapsed = now - lastFetch;
    // Example: interval 21,600,000 ms and last fetch 3,600,000 ms ago. Listeners are told the
    // cached config is live, and the next fetch is due in 18,000,000 ms. A clock earlier than
    // lastFetch fails the now >= lastFetch test and fetches at once.
    if (interval - elapsed > 0) {
      notifyUpdated();
      scheduleRefresh(interval - elapsed, generation);
      return;
    }
  }
  fetch(0, generation, false);
}

bool KavrelRemoteConfigManager::loadCache(int64_t generation) {
  std::string scope;
  {
    std::lock_guard lock(mutex_);
    // Returns false without touching memory when the cache is empty, unparseable, not an object,
    // or the generation moved on.
    if (generation != generation_) return false;
    scope = scopeLocked();
  }
  const std::string text = KavrelStorage::stringForKey(scopedKey(kConfigJsonKeyName, scope), "");
  if (text.empty()) return false;
  auto parsed = foundation::parseJson(text);
  if (!parsed || !parsed->is_object()) return false;
  auto stored = std::make_shared<const json>(std::move(*parsed));
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return false;
    configData_ = stored;
    // Remembering the stored text lets apply skip rewriting storage when the server returns the
    // same configuration.
    lastSavedJSON_ = text;
  }
  KavrelDomainManager::applyConfig(*stored);
  emitDebugEvent("cache", "", 0, 0, "Loaded cached remote config", "", 0, stored.get());
  return true;
}

// --- fetching --------------------------------------------------------------------------------------

void KavrelRemoteConfigManager::fetch(int64_t retryCount, int64_t generation, bool forceDefault) {
  if (!isCurrentGeneration(generation)) return;
  // Only the first attempt of a normal fetch reports a start. Retries and the fallback to the
  // built-in server continue the same fetch as far as the monitor sees.
  if (retryCount == 0 && !forceDefault) notifyFetchStart();

  std::shared_ptr<KavrelRemoteConfigRequestProvider> provider;
  std::string appId;
  {
    std::lock_guard lock(mutex_);
    provider = configRequestProvider_;
    appId = appId_;
  }
  std::shared_ptr<const KavrelConfigRequestData> request;
  if (provider) {
    // Any exception from the provider is logged and leaves request null. That falls through to the
    // payload-unavailable failure, which still schedules the next refresh.
    try {
      request = provider->buildConfigRequestForAppId(appId);
    } catch (const KavrelException& exception) {
      KavrelLog::eFormat(kSubTag, "build config request failed: %@ %@", exception.name(), exception.reason());
    } catch (const std::exception& exception) {
      KavrelLog::eFormat(kSubTag, "build config request failed: %@ %@", std::string("std::exception"),
                         std::string(exception.what()));
    } catch (...) {
      KavrelLog::eFormat(kSubTag, "build config request failed: %@ %@", std::string("unknown"),
                         std::string());
    }
  }
  // Both the raw bytes and the body text must be non-empty for the request to be sent.
  if (!request || request->bodyData().empty() || request->body().empty()) {
    fail(KavrelRemoteConfigErrorCodePayloadUnavailable, "Config request payload unavailable", generation);
    return;
  }

  const std::string url =
      forceDefault ? KavrelDomainManager::defaultConfigURL() : KavrelDomainManager::configURL();
  const int64_t readTimeoutMs = KavrelSdkRuntimeConfig::snapshot()->readTimeoutMs();
  // Converts milliseconds to seconds, passing 0 when no positive read timeout is configured.
  const double timeoutSeconds = readTimeoutMs > 0 ? static_cast<double>(readTimeoutMs) / 1000.0 : 0;

  std::shared_ptr<KavrelRequestQueue> queue;
  {
    std::lock_guard lock(mutex_);
    queue = requestQueue_;
  }
  if (!queue) {
    queue = KavrelRequestQueue::sharedQueue();
    std::lock_guard lock(mutex_);
    // The shared queue is stored only while this generation is current and no queue is set, so a
    // destroy in between is not undone.
    if (generation == generation_ && !requestQueue_) requestQueue_ = queue;
  }
  std::weak_ptr<KavrelRemoteConfigManager> weak = weak_from_this();
  auto handle = queue->addRequestWithURL(
      url, kHttpMethodPost, request->headers(), request->bodyData(), timeoutSeconds, kRequestTag,
      [weak, retryCount, generation, forceDefault](std::shared_ptr<const KavrelNetworkResponse> response,
                                                   std::optional<foundation::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        // The network callback hops to the work queue, so handleResponse runs in order with every
        // other step and never on the network thread.
        self->workQueue_->async([weak, response, error, retryCount, generation, forceDefault] {
          if (auto self = weak.lock())
            self->handleResponse(response, error, retryCount, generation, forceDefault);
        });
      });
  // A null handle means the request was not queued. It is reported as a network failure and leads
  // to the regular refresh.
  if (!handle) {
    fail(KavrelRemoteConfigErrorCodeNetwork, "RequestQueue not initialized", generation);
    return;
  }
  bool stale = false;
  {
    std::lock_guard lock(mutex_);
    if (generation == generation_) {
      // Only the latest request is tracked, and it is what destroy cancels directly.
      currentRequest_ = handle;
    } else {
      stale = true;
    }
  }
  // A destroy raced the send: nobody would cancel this request any more.
  if (stale) queue->cancelRequest(handle);
}

void KavrelRemoteConfigManager::handleResponse(std::shared_ptr<const KavrelNetworkResponse> response,
                                               std::optional<foundation::Error> error, int64_t retryCount,
                                               int64_t generation, bool forceDefault) {
  if (!isCurrentGeneration(generation)) return;
  const int64_t status = response ? response->statusCode() : 0;
  const std::string url = response ? response->URLString() : std::string();

  // A transport error, a missing response (status 0) or a non-2xx status all go to the retry path.
  // The raw body is not read.
  if (error || status < 200 || status >= 300) {
    std::string message = error && !error->description.empty() ? error->description : "Network error";
    emitDebugEvent("network_error", url, status, KavrelRemoteConfigErrorCodeNetwork, message, "", retryCount,
                   nullptr);
    retryAfterNetworkFailure(retryCount, generation, forceDefault);
    return;
  }

  auto parsed = foundation::parseJson(bodyText(response->data()));
  // An unreadable body restores the cached configuration, or else the default table, before
  // reporting failure, so a half-applied state is never kept.
  if (!parsed || !parsed->is_object()) {
    emitDebugEvent("invalid_response", url, status, KavrelRemoteConfigErrorCodeResponseProcessing,
                   "Config response processing failed", "", retryCount, nullptr);
    loadFallback(generation);
    fail(KavrelRemoteConfigErrorCodeResponseProcessing, "Config response processing failed", generation);
    return;
  }
  const json& body = *parsed;
  // The body is known to be an object here, so find is safe.
  auto member = [&body](const char* key) -> const json* {
    auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
  };
  // A missing or non-integer "code" reads as -1 and takes the server-error path.
  const int64_t code = KavrelRemoteConfigKeys::integerOr(member("code"), -1);
  const json* data = member("data");
  // Non-object data is treated as absent.
  if (data != nullptr && !data->is_object()) data = nullptr;
  const std::string message = KavrelRemoteConfigKeys::stringOr(member("message"), "");
  const std::string requestId = KavrelRemoteConfigKeys::stringOr(member("request_id"), "");

  if (code != 0) {
    emitDebugEvent("server_error", url, status, code, message, requestId, retryCount, nullptr);
    // The expired-config code refetches at once with retryCount + 1 against the same target, at
    // most until kMaxRetryCount. Any other non-zero code fails straight away.
    if (code == kConfigExpiredServerCode && retryCount < kMaxRetryCount) {
      std::weak_ptr<KavrelRemoteConfigManager> weak = weak_from_this();
      scheduleOnWorkQueue(0, [weak, retryCount, generation, forceDefault] {
        if (auto self = weak.lock()) self->fetch(retryCount + 1, generation, forceDefault);
      });
      return;
    }
    const json* messageValue = member("message");
    // The raw "message" is used only when it converts to a string; otherwise the failure text is
    // "Unknown error".
    std::string failure = "Unknown error";
    if (messageValue != nullptr) {
      if (auto text = foundation::stringValue(*messageValue)) failure = *text;
    }
    fail(code, failure, generation);
    return;
  }

  emitDebugEvent("response", url, status, code, message, requestId, retryCount, data);
  // A success with no data reports failure but keeps the configuration already in memory, then
  // waits a full interval.
  if (data == nullptr) {
    notifyFailed(KavrelRemoteConfigErrorCodeNoData, "Config response has no data");
    notifyFetchResult(false, KavrelRemoteConfigErrorCodeNoData);
    scheduleRefresh(effectiveRefreshIntervalMs(), generation);
    return;
  }
  // apply returns false only for a stale generation, and then nothing is notified or scheduled.
  if (!apply(*data, generation)) return;
  notifyUpdated();
  notifyFetchResult(true, 0);
  scheduleRefresh(effectiveRefreshIntervalMs(), generation);
}

void KavrelRemoteConfigManager::retryAfterNetworkFailure(int64_t retryCount, int64_t generation,
                                                         bool forceDefault) {
  std::weak_ptr<KavrelRemoteConfigManager> weak = weak_from_this();
  // Backoff doubles per attempt. With a base of 1000 ms, retries wait 1000, 2000 and 4000 ms.
  if (retryCount < kMaxRetryCount) {
    int64_t base = 0;
    {
      std::lock_guard lock(mutex_);
      base = retryBaseDelayMs_;
    }
    // base << retryCount, saturating: the test hook accepts any base.
    const int64_t factor = int64_t{1} << retryCount;
    // The division test catches base × factor overflow and saturates. scheduleOnWorkQueue then
    // caps the delay at a year.
    const int64_t delay = base > std::numeric_limits<int64_t>::max() / factor
                              ? std::numeric_limits<int64_t>::max()
                              : base * factor;
    scheduleOnWorkQueue(delay, [weak, retryCount, generation, forceDefault] {
      if (auto self = weak.lock()) self->fetch(retryCount + 1, generation, forceDefault);
    });
    return;
  }
  // Falls back only once: when the built-in server is already the target, or the base was never
  // moved, the fetch fails.
  if (forceDefault || KavrelDomainManager::isUsingDefaultConfigBaseURL()) {
    fail(KavrelRemoteConfigErrorCodeNetwork, "Network error", generation);
    return;
  }
  // The fallback starts a new retry series at 0 with forceDefault set. Since fetch reports a start
  // only when forceDefault is false, the monitor sees no second start.
  scheduleOnWorkQueue(0, [weak, generation] {
    if (auto self = weak.lock()) self->fetch(0, generation, true);
  });
}

// --- applying --------------------------------------------------------------------------------------

bool KavrelRemoteConfigManager::apply(const json& data, int64_t generation) {
  auto stored = std::make_shared<const json>(data);
  // Serialised before taking the lock, so the slow work stays outside it.
  const std::string text = foundation::serializeJson(*stored);
  std::string scope;
  std::string lastSaved;
  {
    // One step with the generation test: a destroy before it wins, and a destroy after it can't change
    // the scope the configuration is written under.
    std::lock_guard lock(mutex_);
    if (generation != generation_) return false;
    configData_ = stored;
    scope = scopeLocked();
    lastSaved = lastSavedJSON_;
  }
  // The domain bases move outside the lock. KavrelDomainManager has its own lock.
  KavrelDomainManager::applyConfig(*stored);
  // Storage is written only when the text changed. An empty serialisation is never written.
  if (!text.empty() && text != lastSaved) {
    KavrelStorage::edit()->putString(text, scopedKey(kConfigJsonKeyName, scope))->apply();
    std::lock_guard lock(mutex_);
    // A destroy during the write leaves the dedupe text as destroy cleared it.
    if (generation == generation_) lastSavedJSON_ = text;
  }
  // The fetch time is updated on every success, even when the configuration was unchanged.
  // startupStep measures freshness from it.
  KavrelStorage::edit()->putLongLong(dispatch::clock().nowMs(), scopedKey(kFetchTimeKeyName, scope))->apply();
  return true;
}

// Replaces the in-memory configuration with the cached one, or the default table when the cache is
// empty or unreadable. Storage and the dedupe text are left as they were.
void KavrelRemoteConfigManager::loadFallback(int64_t generation) {
  std::string scope;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    scope = scopeLocked();
  }
  std::shared_ptr<const json> fallback;
  const std::string text = KavrelStorage::stringForKey(scopedKey(kConfigJsonKeyName, scope), "");
  if (!text.empty()) {
    auto parsed = foundation::parseJson(text);
    if (parsed && parsed->is_object()) fallback = std::make_shared<const json>(std::move(*parsed));
  }
  if (!fallback) fallback = std::make_shared<const json>(KavrelRemoteConfigKeys::defaultConfig());
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    configData_ = fallback;
  }
  KavrelDomainManager::applyConfig(*fallback);
}

// --- outcomes --------------------------------------------------------------------------------------

void KavrelRemoteConfigManager::fail(int64_t code, const std::string& message, int64_t generation) {
  // Every failure path ends here or repeats these three steps: listeners, then the monitor, then
  // the next regular refresh.
  notifyFailed(code, message);
  notifyFetchResult(false, code);
  scheduleRefresh(effectiveRefreshIntervalMs(), generation);
}

// Does nothing for a stale generation or when the test hook has disabled scheduling. Otherwise it
// queues a fresh fetch with retryCount 0.
void KavrelRemoteConfigManager::scheduleRefresh(int64_t delayMs, int64_t generation) {
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !refreshSchedulingEnabled_) return;
  }
  std::weak_ptr<KavrelRemoteConfigManager> weak = weak_from_this();
  scheduleOnWorkQueue(delayMs, [weak, generation] {
    if (auto self = weak.lock()) self->fetch(0, generation, false);
  });
}

void KavrelRemoteConfigManager::notifyUpdated() {
  // Listeners are copied under the lock and called on the main queue. Each call is wrapped, so one
  // throwing listener does not stop the rest.
  std::vector<std::shared_ptr<KavrelOnConfigUpdatedListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  onMainQueue([listeners = std::move(listeners)] {
    for (const auto& listener : listeners) {
      try {
        listener->onConfigUpdated();
      } catch (const KavrelException& exception) {
        KavrelLog::eFormat(kSubTag, "config listener failed: %@ %@", exception.name(), exception.reason());
      } catch (const std::exception& exception) {
        KavrelLog::eFormat(kSubTag, "config listener failed: %@ %@", std::string("std::exception"),
                           std::string(exception.what()));
      } catch (...) {
        KavrelLog::eFormat(kSubTag, "config listener failed: %@ %@", std::string("unknown"), std::string());
      }
    }
  });
}

void KavrelRemoteConfigManager::notifyFailed(int64_t code, const std::string& message) {
  // Same copy-then-post pattern as notifyUpdated, passing the code and message to each listener.
  std::vector<std::shared_ptr<KavrelOnConfigUpdatedListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  onMainQueue([listeners = std::move(listeners), code, message] {
    for (const auto& listener : listeners) {
      try {
        listener->onConfigUpdateFailedWithErrorCode(code, message);
      } catch (const KavrelException& exception) {
        KavrelLog::eFormat(kSubTag, "config listener failed: %@ %@", exception.name(), exception.reason());
      } catch (const std::exception& exception) {
        KavrelLog::eFormat(kSubTag, "config listener failed: %@ %@", std::string("std::exception"),
                           std::string(exception.what()));
      } catch (...) {
        KavrelLog::eFormat(kSubTag, "config listener failed: %@ %@", std::string("unknown"), std::string());
      }
    }
  });
}

void KavrelRemoteConfigManager::notifyFetchStart() {
  std::shared_ptr<KavrelRemoteConfigFetchMonitor> monitor;
  {
    std::lock_guard lock(mutex_);
    // The monitor is held weakly, so the lock yields nothing once its owner has released it.
    monitor = monitorCallback_.lock();
  }
  if (!monitor) return;
  std::weak_ptr<KavrelRemoteConfigFetchMonitor> weak = monitor;
  // The strong reference is dropped before posting; the queued block keeps only a weak one and
  // skips a monitor released in the meantime.
  monitor.reset();
  onMainQueue([weak] {
    if (auto monitor = weak.lock()) monitor->onConfigFetchStart();
  });
}

void KavrelRemoteConfigManager::notifyFetchResult(bool success, int64_t code) {
  std::shared_ptr<KavrelRemoteConfigFetchMonitor> monitor;
  {
    std::lock_guard lock(mutex_);
    // Same weak-hold pattern as notifyFetchStart.
    monitor = monitorCallback_.lock();
  }
  if (!monitor) return;
  std::weak_ptr<KavrelRemoteConfigFetchMonitor> weak = monitor;
  monitor.reset();
  onMainQueue([weak, success, code] {
    if (auto monitor = weak.lock()) monitor->onConfigFetchResultWithSuccess(success, code);
  });
}

void KavrelRemoteConfigManager::emitDebugEvent(const std::string& kind, const std::string& url,
                                               int64_t httpStatus, int64_t code, const std::string& message,
                                               const std::string& requestId, int64_t retryCount,
                                               const json* data) {
  // Outside debug mode nothing is built, logged or posted.
  if (!KavrelLogger::isDebugMode()) return;
  json userInfo = {
      {"kind", kind.empty() ? std::string("unknown") : kind},
      {"url", url},
      {"httpStatus", httpStatus},
      {"code", code},
      {"message", message},
      {"requestId", requestId},
      {"retryCount", retryCount},
  };
  // The response data is copied into the user info, so the notification does not refer to the
  // parsed body.
  if (data != nullptr) userInfo["data"] = *data;
  KavrelLog::dFormat(kSubTag, "%@ httpStatus=%ld code=%ld requestId=%@ message=%@", kind, httpStatus, code,
                     requestId, message);
  // The notification is posted on the main queue, matching the listener callbacks.
  onMainQueue([userInfo = std::move(userInfo)] {
    foundation::NotificationCenter::defaultCenter()->post(KavrelRemoteConfigDebugEventNotification, userInfo);
  });
}

// --- typed getters ---------------------------------------------------------------------------------

std::string KavrelRemoteConfigManager::stringForKey(std::string_view key,
                                                    std::string_view defaultValue) const {
  // Each getter takes one snapshot, so a single call never mixes two configurations.
  auto config = currentConfig();
  return KavrelRemoteConfigKeys::stringOr(KavrelRemoteConfigKeys::topLevelValue(*config, key), defaultValue);
}

int64_t KavrelRemoteConfigManager::integerForKey(std::string_view key, int64_t defaultValue) const {
  auto config = currentConfig();
  return KavrelRemoteConfigKeys::integerOr(KavrelRemoteConfigKeys::topLevelValue(*config, key), defaultValue);
}

int64_t KavrelRemoteConfigManager::longLongForKey(std::string_view key, int64_t defaultValue) const {
  // Same value as integerForKey.
  return integerForKey(key, defaultValue);
}

bool KavrelRemoteConfigManager::boolForKey(std::string_view key, bool defaultValue) const {
  auto config = currentConfig();
  return KavrelRemoteConfigKeys::boolOr(KavrelRemoteConfigKeys::topLevelValue(*config, key), defaultValue);
}

double KavrelRemoteConfigManager::doubleForKey(std::string_view key, double defaultValue) const {
  auto config = currentConfig();
  return KavrelRemoteConfigKeys::doubleOr(KavrelRemoteConfigKeys::topLevelValue(*config, key), defaultValue);
}

std::optional<json> KavrelRemoteConfigManager::dictionaryForKey(std::string_view key) const {
  auto config = currentConfig();
  const json* value = KavrelRemoteConfigKeys::topLevelValue(*config, key);
  if (value == nullptr || !value->is_object()) return std::nullopt;
  // Returns a copy of the object, or nothing when the key is missing or its value is not an
  // object.
  return *value;
}

bool KavrelRemoteConfigManager::hasKey(std::string_view key) const {
  auto config = currentConfig();
  // True even when the value is a JSON null.
  return KavrelRemoteConfigKeys::topLevelValue(*config, key) != nullptr;
}

int64_t KavrelRemoteConfigManager::reportBatchSizeWithDefaultValue(int64_t defaultValue) const {
  return KavrelRemoteConfigKeys::reportBatchSize(*currentConfig(), defaultValue);
}

int64_t KavrelRemoteConfigManager::reportIntervalSecondsWithDefaultValue(int64_t defaultValue) const {
  return KavrelRemoteConfigKeys::reportIntervalSeconds(*currentConfig(), defaultValue);
}

bool KavrelRemoteConfigManager::isAdSlotEnabled(std::string_view slotId) const {
  return KavrelRemoteConfigKeys::isAdSlotEnabled(*currentConfig(), slotId);
}

int64_t KavrelRemoteConfigManager::adSlotRequestTimeoutForSlotId(std::string_view slotId,
                                                                 int64_t defaultValue) const {
  return KavrelRemoteConfigKeys::adSlotRequestTimeout(*currentConfig(), slotId, defaultValue);
}

std::optional<int64_t> KavrelRemoteConfigManager::remoteAdSlotRequestTimeoutForSlotId(
    std::string_view slotId) const {
  // Reads only a loaded configuration, never the built-in table. It returns nothing before any
  // load, or when no positive timeout is set.
  auto loaded = loadedConfig();
  if (!loaded) return std::nullopt;
  const int64_t timeout = KavrelRemoteConfigKeys::adSlotRequestTimeout(*loaded, slotId, -1);
  if (timeout <= 0) return std::nullopt;
  return timeout;
}

std::shared_ptr<const KavrelFreqControlConfig> KavrelRemoteConfigManager::slotFreqControlForSlotId(
    std::string_view slotId) const {
  auto config = currentConfig();
  const json* control = KavrelRemoteConfigKeys::slotFreqControl(*config, slotId);
  // A slot without a usable "freq_control" gets the frequency module's own default configuration.
  if (control == nullptr) return KavrelFreqControlConfig::defaultConfig();
  auto member = [control](const char* key) -> const json* {
    auto it = control->find(key);
    return it == control->end() ? nullptr : &*it;
  };
  using Keys = KavrelRemoteConfigKeys;
  // Missing limits default to -1. The rate window defaults to 5, the maximum requests to 3, and
  // recovery on failure to false.
  return KavrelFreqControlConfig::create(
      Keys::integerOr(member(KavrelRemoteConfigKeyMinuteLimit), -1),
      Keys::integerOr(member(KavrelRemoteConfigKeyHourLimit), -1),
      Keys::integerOr(member(KavrelRemoteConfigKeyDayLimit), -1),
      Keys::integerOr(member(KavrelRemoteConfigKeyWeekLimit), -1),
      Keys::integerOr(member(KavrelRemoteConfigKeyMonthLimit), -1),
      Keys::integerOr(member(KavrelRemoteConfigKeyRateLimitWindowSeconds), 5),
      Keys::integerOr(member(KavrelRemoteConfigKeyRateLimitMaxRequests), 3),
      Keys::boolOr(member(KavrelRemoteConfigKeyRecoverOnFailure), false));
}

int64_t KavrelRemoteConfigManager::freqGlobalDayLimit() const {
  return KavrelRemoteConfigKeys::freqGlobalDayLimit(*currentConfig());
}

int64_t KavrelRemoteConfigManager::freqGlobalMonthLimit() const {
  return KavrelRemoteConfigKeys::freqGlobalMonthLimit(*currentConfig());
}

int64_t KavrelRemoteConfigManager::freqTypeDayLimitForAdType(std::string_view adType) const {
  return KavrelRemoteConfigKeys::freqTypeDayLimit(*currentConfig(), adType);
}

int64_t KavrelRemoteConfigManager::effectiveRefreshIntervalMs() const {
  // Derived from the live configuration, so a fetched "refresh_interval" changes the period of the
  // next scheduled refresh.
  return KavrelRemoteConfigKeys::effectiveRefreshIntervalMs(*currentConfig());
}

// A new object on each call; the cached built-in table is not exposed.
json KavrelRemoteConfigManager::defaultConfig() { return KavrelRemoteConfigKeys::defaultConfig(); }
