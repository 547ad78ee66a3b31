#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

class KavrelConfigRequestData;
class KavrelFreqControlConfig;
class KavrelNetworkResponse;
class KavrelRequest;
class KavrelRequestQueue;

namespace kavrel::platform::dispatch {
class Queue;
}

// Error codes the manager reports to its listeners and fetch monitor. Any other non-zero code they see
// is the configuration server's own "code".
inline constexpr int64_t KavrelRemoteConfigErrorCodeNetwork = 6000;
inline constexpr int64_t KavrelRemoteConfigErrorCodeNoData = 6001;
inline constexpr int64_t KavrelRemoteConfigErrorCodeResponseProcessing = 6002;
inline constexpr int64_t KavrelRemoteConfigErrorCodePayloadUnavailable = 6003;

// Name of the debug notification posted (debug mode only) on the main queue for every cache load and
// every configuration response.
inline constexpr const char* KavrelRemoteConfigDebugEventNotification =
    "KavrelRemoteConfigDebugEventNotification";

// Builds the signed configuration request for an app id. Called on the manager's work queue.
class KavrelRemoteConfigRequestProvider {
 public:
  virtual ~KavrelRemoteConfigRequestProvider() = default;
  // The request, or null when none can be built. May throw; the manager treats a throw as no request.
  virtual std::shared_ptr<const KavrelConfigRequestData> buildConfigRequestForAppId(
      const std::string& appId) = 0;
};

// Told of each fetch cycle: its start (not for the fallback cycle) and its outcome. Main queue.
class KavrelRemoteConfigFetchMonitor {
 public:
  virtual ~KavrelRemoteConfigFetchMonitor() = default;
  virtual void onConfigFetchStart() = 0;
  // `errorCode` is 0 on success.
  virtual void onConfigFetchResultWithSuccess(bool success, int64_t errorCode) = 0;
};

// Told when a configuration was applied (or a fresh cache was confirmed) and when a fetch failed.
// Main queue. A listener that throws is logged and skipped; the others are still called.
class KavrelOnConfigUpdatedListener {
 public:
  virtual ~KavrelOnConfigUpdatedListener() = default;
  virtual void onConfigUpdated() = 0;
  virtual void onConfigUpdateFailedWithErrorCode(int64_t errorCode, const std::string& errorMessage) = 0;
};

// The app's remote configuration: loaded from the storage cache or fetched from the configuration
// server (retried, then tried once more against the built-in server), persisted, refreshed periodically
// and announced to listeners. Every component reads its settings through the typed getters.
//
// Threads: every public method may be called from any thread. Loading, fetching, retrying, applying and
// the refresh timers run on the private serial queue "com.kavrel.sdk.remote_config"; listeners, the fetch
// monitor and debug notifications run on the main queue. One mutex guards every field and is never held
// while calling out (provider, storage, endpoints, request queue, listeners, monitor).
//
// Owns: its work queue, the in-flight request handle, the request provider, the listeners and the loaded
// configuration (an immutable JSON object, replaced as a whole, never mutated). Holds the fetch monitor
// weakly. The request queue is shared (the shared request queue unless one is given).
//
// Background work carries a generation number raised by every start and every `destroy`; a step, timer
// or response of an older generation does nothing.
class KavrelRemoteConfigManager : public std::enable_shared_from_this<KavrelRemoteConfigManager> {
 public:
  // The process-wide manager, created on first use (and again after `resetSharedManager`).
  static std::shared_ptr<KavrelRemoteConfigManager> sharedInstance();
  // Same object as `sharedInstance()`.
  static std::shared_ptr<KavrelRemoteConfigManager> sharedManager() { return sharedInstance(); }

  ~KavrelRemoteConfigManager();

  // Stores the fetch monitor weakly; null clears it.
  void setMonitorCallback(std::weak_ptr<KavrelRemoteConfigFetchMonitor> monitor);

  // Starts the manager for `appId`: resets the endpoints to their built-in servers, then on the work
  // queue loads the cached configuration and fetches unless the cache is fresh. Returns at once. A null
  // `requestQueue` means the shared request queue. A second start while started only logs a warning.
  void initWithAppId(const std::string& appId, std::shared_ptr<KavrelRemoteConfigRequestProvider> provider,
                     std::shared_ptr<KavrelRequestQueue> requestQueue = nullptr);

  // Listeners are kept strongly, in registration order, without duplicates (identity); null is ignored.
  void addOnConfigUpdatedListener(std::shared_ptr<KavrelOnConfigUpdatedListener> listener);
  void removeOnConfigUpdatedListener(const std::shared_ptr<KavrelOnConfigUpdatedListener>& listener);

  // Queues a fetch (a full retry cycle) under the current generation.
  void refreshNow();

  // Stops all work: cancels the in-flight request, forgets the configuration, the provider, the monitor,
  // the app id and the listeners, and resets the endpoints. Persisted entries stay. A later start works
  // as the first one did.
  void destroy();

  // Removes both persisted entries of `appId`'s scope. Returns the storage commit's result; false for an
  // empty app id.
  bool clearCachedConfigForAppId(const std::string& appId);

  // --- typed getters: answer from the loaded configuration, else from `defaultConfig()`. Never fail,
  // never block on the network. A JSON null, or a value of a type that can't be converted, gives the
  // default. ---

  // Top-level value as a string (numbers give their description), else `defaultValue`.
  std::string stringForKey(std::string_view key, std::string_view defaultValue) const;
  // Top-level value as a saturating 64-bit integer (numeric strings convert, other strings give 0), else
  // `defaultValue`.
  int64_t integerForKey(std::string_view key, int64_t defaultValue) const;
  int64_t longLongForKey(std::string_view key, int64_t defaultValue) const;
  bool boolForKey(std::string_view key, bool defaultValue) const;
  double doubleForKey(std::string_view key, double defaultValue) const;
  // The top-level value when it is an object, else nothing.
  std::optional<nlohmann::json> dictionaryForKey(std::string_view key) const;
  // True when `key` is not empty and the current configuration holds a value for it.
  bool hasKey(std::string_view key) const;

  // Global setting "report_batch_size" (from "global_settings", else the top level, else the default),
  // clamped to 1..100.
  int64_t reportBatchSizeWithDefaultValue(int64_t defaultValue) const;
  // Global setting "report_interval" in seconds, clamped to 5..600.
  int64_t reportIntervalSecondsWithDefaultValue(int64_t defaultValue) const;

  // The slot entry's "enabled"; true when there is no entry or no usable value.
  bool isAdSlotEnabled(std::string_view slotId) const;
  // The slot's load time-out in ms (slot entry, else top-level "request_timeout"); `defaultValue` when
  // that is missing or not positive.
  int64_t adSlotRequestTimeoutForSlotId(std::string_view slotId, int64_t defaultValue) const;
  // The same from a loaded configuration only: nothing while nothing is loaded or when the value is not
  // positive.
  std::optional<int64_t> remoteAdSlotRequestTimeoutForSlotId(std::string_view slotId) const;
  // The slot's frequency caps; the default caps when the slot has no "freq_control" object. Never null.
  std::shared_ptr<const KavrelFreqControlConfig> slotFreqControlForSlotId(std::string_view slotId) const;
  // App-wide caps, -1 when unset.
  int64_t freqGlobalDayLimit() const;
  int64_t freqGlobalMonthLimit() const;
  // Per-type day cap, -1 when unset ("native_self_render" reads "native").
  int64_t freqTypeDayLimitForAdType(std::string_view adType) const;
  // The refresh period in ms: "refresh_interval" seconds × 1000, at least 30,000; 21,600,000 when the
  // value is below 1.
  int64_t effectiveRefreshIntervalMs() const;

  // The built-in table: a new JSON object on each call.
  static nlohmann::json defaultConfig();

  // Waits until every task queued on the work queue before this call has run. Not on the work queue.
  void waitUntilIdle();
  // Detaches the shared manager, destroys it and resets the endpoints; run by the process resets.
  static void resetSharedManager();

  // --- test hooks ---
  // Stores `config` as the loaded configuration and hands it to the endpoints (no storage, no listeners).
  void applyConfigDictionaryForTesting(const nlohmann::json& config);
  // Base of the retry back-off (1000 ms by default); negative values become 0.
  void setRetryBaseDelayMsForTesting(int64_t delayMs);
  void setRefreshSchedulingEnabledForTesting(bool enabled);

  KavrelRemoteConfigManager(const KavrelRemoteConfigManager&) = delete;
  KavrelRemoteConfigManager& operator=(const KavrelRemoteConfigManager&) = delete;

 private:
  struct PrivateTag {};

 public:
  explicit KavrelRemoteConfigManager(PrivateTag);

 private:
  struct Impl;

  // The loaded configuration, or null when nothing is loaded.
  std::shared_ptr<const nlohmann::json> loadedConfig() const;
  // The loaded configuration, else the built-in table. Never null.
  std::shared_ptr<const nlohmann::json> currentConfig() const;
  bool isCurrentGeneration(int64_t generation) const;
  std::string scopeLocked() const;

  void startupStep(int64_t generation);
  // True when a configuration was read from the cache and installed.
  bool loadCache(int64_t generation);
  void fetch(int64_t retryCount, int64_t generation, bool forceDefault);
  void handleResponse(std::shared_ptr<const KavrelNetworkResponse> response,
                      std::optional<kavrel::platform::foundation::Error> error, int64_t retryCount,
                      int64_t generation, bool forceDefault);
  void retryAfterNetworkFailure(int64_t retryCount, int64_t generation, bool forceDefault);
  void loadFallback(int64_t generation);
  // False when the generation is no longer current (nothing was applied).
  bool apply(const nlohmann::json& data, int64_t generation);
  void fail(int64_t code, const std::string& message, int64_t generation);
  void scheduleRefresh(int64_t delayMs, int64_t generation);
  void scheduleOnWorkQueue(int64_t delayMs, std::function<void()> step);
  void notifyUpdated();
  void notifyFailed(int64_t code, const std::string& message);
  void notifyFetchStart();
  void notifyFetchResult(bool success, int64_t code);
  void emitDebugEvent(const std::string& kind, const std::string& url, int64_t httpStatus, int64_t code,
                      const std::string& message, const std::string& requestId, int64_t retryCount,
                      const nlohmann::json* data);

  mutable std::mutex mutex_;
  bool initialized_ = false;
  bool refreshSchedulingEnabled_ = true;
  std::string appId_;
  std::shared_ptr<const nlohmann::json> configData_;
  std::shared_ptr<KavrelRequestQueue> requestQueue_;
  std::shared_ptr<KavrelRequest> currentRequest_;
  std::shared_ptr<KavrelRemoteConfigRequestProvider> configRequestProvider_;
  std::weak_ptr<KavrelRemoteConfigFetchMonitor> monitorCallback_;
  std::vector<std::shared_ptr<KavrelOnConfigUpdatedListener>> listeners_;
  std::shared_ptr<kavrel::platform::dispatch::Queue> workQueue_;
  int64_t generation_ = 0;
  std::string lastSavedJSON_;
  int64_t retryBaseDelayMs_ = 1000;
};
