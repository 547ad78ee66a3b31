/*
 * Implements the process-wide SDK facade. Initialisation validates the config and wires up
 * storage, session, lifecycle, logging and crash reporting. Start moves the state from INITIALIZED
 * through STARTING to STARTED on the main queue, and destroy returns everything to
 * NOT_INITIALIZED. All instance state lives in Impl behind mutex_, while lifecycleMutex_ keeps
 * init and destroy from interleaving. Publisher callbacks are always queued on the main queue and
 * run through the safe callback dispatcher. The buyer id is derived lazily from app id, key,
 * device id and bundle id, falls back to a random id, and is cached until destroy.
 */
#include <KavrelAdSDK/KavrelBidResult.h>
#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkError.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/UUID.h"
#include "Sources/Ads/Controller/KavrelSdkConfigSource.h"
#include "Sources/Core/Config/KavrelAppLifecycleHelper.h"
#include "Sources/Core/Config/KavrelGlobalManager.h"
#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"
#include "Sources/Core/Config/KavrelSdkVersion.h"
#include "Sources/Core/Device/KavrelDeviceInfoCollector.h"
#include "Sources/Core/Dispatcher/KavrelSafeCallbackDispatcher.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Core/Storage/KavrelSdkUuidStore.h"
#include "Sources/Core/Storage/KavrelStorage.h"
#include "Sources/Sdk/KavrelSdkInternal.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Sources/Sdk/KavrelSdkLogBridges.h"
#include "Sources/Sdk/KavrelSdkRemoteConfigBridges.h"
#include "Sources/Tracking/KavrelCrashReporter.h"
#include "Sources/Tracking/KavrelLogPipelineSupport.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Sources/Tracking/KavrelLogReporterConfig.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
using nlohmann::json;

namespace {

constexpr const char* kTag = "KavrelSdk";
// Bid user-info nesting shallower than this depth stays structured JSON; anything deeper is
// replaced by its text.
constexpr int64_t kBidUserInfoMaxDepth = 8;

// These names are handed to the safe callback dispatcher together with each publisher callback.
constexpr const char* kInitCallbackOnSuccess = "KavrelInitCallback.onSuccess";
constexpr const char* kInitCallbackOnFailed = "KavrelInitCallback.onFailed";
constexpr const char* kBuyerIdCallbackOnSuccess = "KavrelBuyerIdCallback.onSuccess";
constexpr const char* kBuyerIdCallbackOnFailed = "KavrelBuyerIdCallback.onFailed";

// The class-level values that tests replace, behind a lock of their own.
struct ReplaceableValues {
  std::mutex mutex;
  // Null unless a test set one; it is passed to the remote configuration manager as it is.
  std::shared_ptr<KavrelRequestQueue> remoteConfigRequestQueue;
  // When set and non-empty, this replaces the device's bundle id in the buyer-id digest.
  std::optional<std::string> buyerIdBundleId;
  // When set and its output is non-blank after trimming, this replaces the random fallback buyer
  // id.
  std::function<std::string()> buyerIdFallbackGenerator;
};

ReplaceableValues& replaceableValues() {
  // Allocated on first use and never freed, so code that runs during process reset or exit can
  // still lock it.
  static auto* values = new ReplaceableValues();
  return *values;
}

// Copies the pointer under the lock, so a test replacing it concurrently cannot tear the read.
std::shared_ptr<KavrelRequestQueue> remoteConfigRequestQueue() {
  auto& values = replaceableValues();
  std::lock_guard lock(values.mutex);
  return values.remoteConfigRequestQueue;
}

// Where the asynchronous buyer id is derived: the device snapshot may read files and call host services,
// which the caller's thread (often the main thread) should not wait for.
std::shared_ptr<dispatch::Queue> buyerIdQueue() {
  // Created once on first use and never freed, like the replaceable values.
  static auto* queue =
      new std::shared_ptr<dispatch::Queue>(dispatch::Queue::createConcurrent("com.kavrel.sdk.buyer_id", 2));
  return *queue;
}

// now - start, never below 0 and defined for any pair of readings.
int64_t elapsedSince(int64_t startMs) {
  const int64_t now = KavrelSdkInternal::kavrel_currentTimeMs();
  int64_t elapsed = 0;
  // Example: now = 0 and start = INT64_MIN overflows, so the result is pinned to INT64_MAX instead
  // of wrapping negative. A start later than now gives a negative difference, which the max below
  // turns into 0.
  if (__builtin_sub_overflow(now, startMs, &elapsed)) elapsed = std::numeric_limits<int64_t>::max();
  return std::max<int64_t>(0, elapsed);
}

std::string formatDuration(int64_t durationMs) {
  // The duration as decimal text, for example 1500 gives "1500", because the monitor's parameters
  // carry strings.
  return KavrelLog::formatSafely("%lld", static_cast<long long>(durationMs));
}

// The result record for the local audit log. Every outcome of init and start builds one, and
// callers add error_message where there is a reason to give.
json resultAudit(std::string_view stage, const std::string& operationId, bool success, int64_t errorCode,
                 int64_t durationMs) {
  return json{{"phase", "result"},  {"stage", stage},          {"operation_id", operationId},
              {"success", success}, {"error_code", errorCode}, {"duration_ms", durationMs}};
}

// Base parameters for the init-start event and the successful init result. Each call returns a
// fresh object, and callers add the stage and operation id.
json buildParams() {
  return json{{KavrelMonitorParamIsPackShake, "1"},
              {KavrelMonitorParamIsPackAutoClick, "1"},
              {KavrelMonitorParamBuildId, ""},
              {KavrelMonitorParamCommit, ""}};
}

// Returns at once. The callback runs later on the main queue, wrapped by the safe dispatcher.
void dispatchOnMain(std::string name, std::function<void()> callback) {
  dispatch::MainQueue::shared().async([name = std::move(name), callback = std::move(callback)] {
    KavrelSafeCallbackDispatcher::dispatchWithName(name, callback);
  });
}

// One tear-down step of `destroy`: a failing step must not keep the later ones from running.
void runTeardownStep(const char* name, const std::function<void()>& step) {
  // Catches everything so destroy goes on to its next step. The failure is logged only in debug
  // mode.
  try {
    step();
  } catch (...) {
    if (!KavrelLogger::isDebugMode()) return;
    const auto text = kavrel::logpipeline::describeCurrentException();
    KavrelLog::eFormat(kTag, "destroy step %s failed: %@ %@", name, text.name, text.reason);
  }
}

}  // namespace

// The instance's fields and locks; see the class comment for what each lock covers.
struct KavrelSdk::Impl {
  // Reports the initialisation result to the monitor once, when a start completes after an
  // initialisation whose result was not reported.
  void trackSdkInitResultIfNeededWithSuccess(bool success, int64_t errorCode);
  // Wires the remote configuration manager to the facade for `config` and applies what it holds.
  void startRemoteConfigWithConfig(KavrelSdk& sdk, const std::shared_ptr<const KavrelSdkConfig>& config);
  void completeStart(const std::string& operationId, int64_t startMs);

  // Keeps initWithConfig and destroy from interleaving. Start and the buyer-id calls do not take
  // this lock.
  std::recursive_mutex lifecycleMutex_;
  // Guards every field below. It is recursive because code reached while it is held, such as the
  // crash reporter during an init failure, locks it again.
  std::recursive_mutex mutex_;
  // The lifecycle is NOT_INITIALIZED, then INITIALIZED (init), then STARTING (start), then STARTED
  // (main-queue completion). An init exception leads to ERROR, and destroy and reset lead back to
  // NOT_INITIALIZED.
  int64_t state_ = KavrelSdkStateNotInitialized;
  std::shared_ptr<const KavrelSdkConfig> config_;
  // Holds the callbacks of the start in flight and of any start that joined it. completeStart
  // empties the list; destroy and reset drop the callbacks without calling them.
  std::vector<std::shared_ptr<KavrelInitCallback>> pendingStartCallbacks_;
  std::shared_ptr<KavrelSdkAnalysisStateProvider> analysisStateProvider_;
  std::shared_ptr<KavrelSdkLogCommonParamsProvider> logCommonParamsProvider_;
  std::shared_ptr<KavrelSdkRemoteConfigMonitor> remoteConfigMonitor_;
  std::shared_ptr<KavrelSdkRemoteConfigApplier> remoteConfigApplier_;
  // The cached buyer id. The first value stored wins, and it stays until destroy or reset.
  std::optional<std::string> buyerId_;
  // -1 means unset. trackSdkInitResultIfNeededWithSuccess treats any value <= 0 as unset.
  int64_t initStartTimestampMs_ = -1;
  // Keeps the init result from being reported more than once per initialisation.
  bool initResultReported_ = false;
};

KavrelSdk::KavrelSdk() : impl_(std::make_unique<Impl>()) {}

KavrelSdk::~KavrelSdk() = default;

std::shared_ptr<KavrelSdk> KavrelSdk::sharedInstance() {
  static std::shared_ptr<KavrelSdk>* instance = [] {
    // The shared pointer is heap-allocated and never freed, so the singleton outlives static
    // destruction. The process-reset hook clears the instance's fields instead of replacing the
    // instance.
    auto* created = new std::shared_ptr<KavrelSdk>(new KavrelSdk());
    foundation::registerProcessReset([created] { KavrelSdkInternal::reset(**created); });
    // The ad controllers sit below the facade and read its configuration through this source.
    KavrelSdkConfigSource::install([created] { return (*created)->config(); });
    return created;
  }();
  return *instance;
}

// --- state accessors --------------------------------------------------------------------------------

int64_t KavrelSdk::state() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->state_;
}

// STARTING and STARTED also count as initialised; ERROR does not.
bool KavrelSdk::isInitialized() const {
  const int64_t s = state();
  return s == KavrelSdkStateInitialized || s == KavrelSdkStateStarting || s == KavrelSdkStateStarted;
}

bool KavrelSdk::isStarted() const { return state() == KavrelSdkStateStarted; }

std::string KavrelSdk::version() const { return KavrelSdkVersion(); }

std::shared_ptr<const KavrelSdkConfig> KavrelSdk::config() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->config_;
}

std::shared_ptr<KavrelPrivacyProvider> KavrelSdk::privacyProvider() const {
  auto current = config();
  return current ? current->privacyProvider() : nullptr;
}

// An unknown state gives "" rather than failing.
const char* KavrelSdk::stateName(int64_t state) {
  switch (state) {
    case KavrelSdkStateNotInitialized:
      return "NOT_INITIALIZED";
    case KavrelSdkStateInitialized:
      return "INITIALIZED";
    case KavrelSdkStateStarting:
      return "STARTING";
    case KavrelSdkStateStarted:
      return "STARTED";
    case KavrelSdkStateError:
      return "ERROR";
    default:
      return "";
  }
}

// --- initialisation ---------------------------------------------------------------------------------

bool KavrelSdk::initWithConfig(const std::shared_ptr<const KavrelSdkConfig>& config) {
  // Keeps the facade alive for the whole call. shared_from_this requires that a shared pointer
  // already owns the object, as it does for sharedInstance.
  auto keep = shared_from_this();
  // One id ties the attempt and result events of this call together, in both the audit log and the
  // monitor.
  const std::string operationId = foundation::uuidString();
  const int64_t t0 = KavrelSdkInternal::kavrel_currentTimeMs();
  auto monitor = KavrelSdkMonitor::sharedMonitor();

  KavrelLog::emitLocalAuditEventWithName(
      KavrelMonitorEventSdkInitStart,
      json{{"phase", "attempt"}, {"stage", "init_validation"}, {"operation_id", operationId}});
  json startParams = buildParams();
  startParams[KavrelMonitorParamStage] = "init_validation";
  startParams["operation_id"] = operationId;
  // The event is only buffered here. Once the outcome is known, the switch below replays or
  // discards the buffer.
  monitor->bufferBootstrapEventKey(KavrelMonitorEventSdkInitStart, startParams);

  enum class Outcome { kDuplicate, kDuplicateInError, kInvalid, kSuccess, kException };
  Outcome outcome;
  std::string exceptionName;
  std::string exceptionReason;
  {
    // Held to the end of the work below, so that a destroy never interleaves with it.
    std::lock_guard lifecycle(impl_->lifecycleMutex_);
    {
      std::lock_guard lock(impl_->mutex_);
      // Any state other than NOT_INITIALIZED means a repeated call. From ERROR it fails; from
      // INITIALIZED, STARTING or STARTED it succeeds without redoing the work.
      if (impl_->state_ != KavrelSdkStateNotInitialized) {
        outcome = impl_->state_ == KavrelSdkStateError ? Outcome::kDuplicateInError : Outcome::kDuplicate;
      } else if (!config || KavrelSdkInternal::kavrel_isBlank(config->appId()) ||
                 KavrelSdkInternal::kavrel_isBlank(config->appKey())) {
        // A null config, or an appId or appKey that is empty or only white space (for example "
        // "), fails before anything is touched.
        outcome = Outcome::kInvalid;
      } else {
        try {
          // The timestamp is set before the steps run. On success the result is marked reported at
          // the end, so the check in completeStart later finds it already reported.
          impl_->initStartTimestampMs_ = t0;
          impl_->initResultReported_ = false;
          KavrelLogger::setDebugMode(config->isDebugMode());
          KavrelStorage::initializeDefaultStorage();
          KavrelSdkUuidStore::ensureUuidSavingInBackground();
          KavrelGlobalManager::sharedManager()->generateSessionId();
          KavrelAppLifecycleHelper::sharedInstance()->startObserving();
          KavrelSdkRuntimeConfig::applySnapshot(
              KavrelSdkRuntimeConfigSnapshot::create(config->connectTimeoutMs(), config->readTimeoutMs(),
                                                     config->isUseSensor(), config->isAllowShowNotify()));
          // Without the built-in creators no format could lay out its ad: nothing else registers them.
          KavrelBuiltInTemplateStrategies::registerAll();

          // Both providers receive only a weak pointer to the facade.
          auto analysisStateProvider = std::make_shared<KavrelSdkAnalysisStateProvider>(weak_from_this());
          auto commonParamsProvider =
              std::make_shared<KavrelSdkLogCommonParamsProvider>(weak_from_this(), config);
          auto serverUrlProvider = std::make_shared<KavrelSdkLogServerURLProvider>();
          auto logConfig = KavrelLogReporterConfig::builder()
                               ->withServerUrlProvider(serverUrlProvider)
                               ->withCommonParamsProvider(commonParamsProvider)
                               ->withUploadPolicy(KavrelAnalysisUploadPolicy::create(analysisStateProvider))
                               ->withAnalysisStateProvider(analysisStateProvider)
                               ->build();
          KavrelLogReporter::sharedReporter()->configureWithConfig(logConfig);
          KavrelCrashReporter::initWithUncaughtHandlerEnabled(false, KavrelCrashReporterDefaultStackMaxBytes);

          // Fields are written only after every step has succeeded, so a failure part-way through
          // stores no half-built providers or config.
          impl_->analysisStateProvider_ = std::move(analysisStateProvider);
          impl_->logCommonParamsProvider_ = std::move(commonParamsProvider);
          impl_->config_ = config;
          impl_->state_ = KavrelSdkStateInitialized;
          impl_->initResultReported_ = true;
          outcome = Outcome::kSuccess;
        } catch (...) {
          const auto text = kavrel::logpipeline::describeCurrentException();
          exceptionName = text.name;
          exceptionReason = text.reason;
          // Undoes what the try block may have stored and marks the state ERROR. Only destroy or
          // reset lead back from ERROR to NOT_INITIALIZED.
          impl_->config_.reset();
          impl_->analysisStateProvider_.reset();
          impl_->logCommonParamsProvider_.reset();
          impl_->initStartTimestampMs_ = -1;
          impl_->initResultReported_ = false;
          impl_->state_ = KavrelSdkStateError;
          // Stops the lifecycle observing that the try block may have started. The log reporter is
          // released later, after mutex_ is dropped.
          runTeardownStep("lifecycle", [] { KavrelAppLifecycleHelper::sharedInstance()->destroy(); });
          // The crash reporter reads the state back through this (recursive) lock.
          KavrelCrashReporter::recordCaughtException("sdk_init", std::current_exception());
          outcome = Outcome::kException;
        }
      }
    }

    // Monitor replays and the log reporter's release run after the instance's lock is dropped: a replay
    // can reach the publisher's log handler, and the release waits for an upload pass that reads the state.
    switch (outcome) {
      case Outcome::kDuplicate:
        // A repeated init that succeeds still sends the buffered start event plus a successful
        // result marked duplicate_init.
        monitor->bufferBootstrapEventKey(
            KavrelMonitorEventSdkInitResult,
            json{{KavrelMonitorParamSuccess, "true"},
                 {KavrelMonitorParamStage, "duplicate_init"},
                 {"operation_id", operationId},
                 {KavrelMonitorParamDurationMs, formatDuration(elapsedSince(t0))}});
        monitor->replayBootstrapEvents();
        break;
      case Outcome::kDuplicateInError:
      case Outcome::kInvalid:
        // A failing repeat or an invalid config drops the buffered start event, so nothing reaches
        // the monitor.
        monitor->discardBootstrapEvents();
        break;
      case Outcome::kSuccess: {
        json params = buildParams();
        params[KavrelMonitorParamSuccess] = "true";
        params[KavrelMonitorParamStage] = "init";
        params["operation_id"] = operationId;
        params[KavrelMonitorParamDurationMs] = formatDuration(elapsedSince(t0));
        monitor->bufferBootstrapEventKey(KavrelMonitorEventSdkInitResult, params);
        monitor->replayBootstrapEvents();
        break;
      }
      case Outcome::kException: {
        // Uses the exception's reason, or its name if the reason is empty, or a fixed text if both
        // are empty.
        const std::string message = !exceptionReason.empty() ? exceptionReason
                                    : !exceptionName.empty() ? exceptionName
                                                             : "init exception";
        monitor->bufferBootstrapEventKey(
            KavrelMonitorEventSdkInitResult,
            json{{KavrelMonitorParamSuccess, "false"},
                 {KavrelMonitorParamErrorCode, KavrelLog::formatSafely("%ld", static_cast<long>(10402))},
                 {KavrelMonitorParamErrorMsg, message},
                 {KavrelMonitorParamStage, "init_exception"},
                 {"operation_id", operationId},
                 {KavrelMonitorParamDurationMs, formatDuration(elapsedSince(t0))}});
        monitor->replayBootstrapEvents();
        // The failure is replayed first so that it is sent, then the buffer is discarded. After
        // that, the log reporter this attempt may have configured is released.
        monitor->discardBootstrapEvents();
        runTeardownStep("log reporter", [] { KavrelLogReporter::sharedReporter()->releaseReporter(); });
        break;
      }
    }
  }

  // Audit lines last, outside every lock: they reach the publisher's log handler.
  switch (outcome) {
    case Outcome::kDuplicate:
    case Outcome::kDuplicateInError: {
      const bool inError = outcome == Outcome::kDuplicateInError;
      json audit =
          resultAudit("duplicate_init", operationId, !inError, inError ? 10402 : 0, elapsedSince(t0));
      audit["error_message"] = inError ? "SDK is in error state" : "";
      KavrelLog::emitLocalAuditEventWithName(KavrelMonitorEventSdkInitResult, audit);
      // A repeated call returns true unless the instance is in ERROR.
      return !inError;
    }
    case Outcome::kInvalid: {
      json audit = resultAudit("init_validation", operationId, false, 10004, elapsedSince(t0));
      audit["error_message"] = "appId or appKey is missing";
      KavrelLog::emitLocalAuditEventWithName(KavrelMonitorEventSdkInitResult, audit);
      return false;
    }
    case Outcome::kSuccess:
      KavrelLog::emitLocalAuditEventWithName(KavrelMonitorEventSdkInitResult,
                                             resultAudit("init", operationId, true, 0, elapsedSince(t0)));
      return true;
    case Outcome::kException: {
      json audit = resultAudit("init_exception", operationId, false, 10402, elapsedSince(t0));
      audit["error_message"] = !exceptionReason.empty() ? exceptionReason
                               : !exceptionName.empty() ? exceptionName
                                                        : "init exception";
      KavrelLog::emitLocalAuditEventWithName(KavrelMonitorEventSdkInitResult, audit);
      KavrelLog::eFormat(kTag, "init failed: %@ %@", exceptionName, exceptionReason);
      return false;
    }
  }
  // Unreachable, because every Outcome case above returns; it gives the function a return value on
  // every path.
  return false;
}

// --- start ------------------------------------------------------------------------------------------

void KavrelSdk::startWithCallback(const std::shared_ptr<KavrelInitCallback>& callback) {
  // Keeps the facade alive until the queued completion block, which captures this copy, has run.
  auto keep = shared_from_this();
  const std::string operationId = foundation::uuidString();
  const int64_t t0 = KavrelSdkInternal::kavrel_currentTimeMs();
  KavrelLog::emitLocalAuditEventWithName(
      KavrelMonitorEventSdkStartStart,
      json{{"phase", "attempt"}, {"stage", "start_validation"}, {"operation_id", operationId}});

  enum class Decision { kFailed, kAlreadyStarted, kJoined, kBegin };
  Decision decision;
  std::shared_ptr<const KavrelError> error;
  std::shared_ptr<const KavrelSdkConfig> config;
  {
    std::lock_guard lock(impl_->mutex_);
    // The decision is made under the lock, so exactly one caller moves INITIALIZED to STARTING. If
    // two threads call together, one begins the start and the other sees STARTING and joins it.
    switch (impl_->state_) {
      case KavrelSdkStateNotInitialized:
        decision = Decision::kFailed;
        error = KavrelSdkError::notInitialized();
        break;
      case KavrelSdkStateError:
        decision = Decision::kFailed;
        error = KavrelSdkError::initFailed("SDK start failed, current state: ERROR");
        break;
      case KavrelSdkStateStarted:
        decision = Decision::kAlreadyStarted;
        break;
      case KavrelSdkStateInitialized:
        impl_->state_ = KavrelSdkStateStarting;
        config = impl_->config_;
        // The callback waits for completeStart; a null callback is not queued.
        if (callback) impl_->pendingStartCallbacks_.push_back(callback);
        decision = Decision::kBegin;
        break;
      // Covers STARTING and any unnamed value. The caller joins the start in flight, and its
      // callback is answered when that start completes.
      default:
        if (callback) impl_->pendingStartCallbacks_.push_back(callback);
        decision = Decision::kJoined;
        break;
    }
  }

  switch (decision) {
    case Decision::kFailed: {
      // Both kFailed branches set error, so it is not null here.
      json audit = resultAudit("start_validation", operationId, false, error->code(), elapsedSince(t0));
      audit["error_message"] = error->message().empty() ? "start failed" : error->message();
      KavrelLog::emitLocalAuditEventWithName(KavrelMonitorEventSdkStartResult, audit);
      if (callback) dispatchOnMain(kInitCallbackOnFailed, [callback, error] { callback->onFailed(error); });
      return;
    }
    case Decision::kAlreadyStarted:
      KavrelLog::emitLocalAuditEventWithName(
          KavrelMonitorEventSdkStartResult,
          resultAudit("already_started", operationId, true, 0, elapsedSince(t0)));
      if (callback) dispatchOnMain(kInitCallbackOnSuccess, [callback] { callback->onSuccess(); });
      return;
    case Decision::kJoined:
      KavrelLog::emitLocalAuditEventWithName(
          KavrelMonitorEventSdkStartResult,
          resultAudit("joined_inflight_start", operationId, true, 0, elapsedSince(t0)));
      // A joining caller is answered later by completeStart; nothing is dispatched here.
      return;
    case Decision::kBegin:
      break;
  }

  KavrelSdkMonitor::sharedMonitor()->trackSdkStartStart();
  try {
    impl_->startRemoteConfigWithConfig(*this, config);
  } catch (...) {
    // The start must still complete: the configuration in force is the built-in one.
    if (KavrelLogger::isDebugMode()) {
      const auto text = kavrel::logpipeline::describeCurrentException();
      KavrelLog::eFormat(kTag, "remote config start failed: %@ %@", text.name, text.reason);
    }
  }
  // Derives and caches the buyer id on this thread before the start completes, using the config
  // captured under the lock.
  KavrelSdkInternal::ensureBuyerIdWithConfig(*this, config);
  // Completion is queued on the main queue, so STARTED and the success callbacks always arrive
  // asynchronously. An exception from completeStart is swallowed, and the state stays wherever
  // completeStart left it.
  dispatch::MainQueue::shared().async([keep, operationId, t0] {
    try {
      keep->impl_->completeStart(operationId, t0);
    } catch (...) {
    }
  });
}

void KavrelSdk::Impl::startRemoteConfigWithConfig(KavrelSdk& sdk,
                                                  const std::shared_ptr<const KavrelSdkConfig>& config) {
  // A null config skips remote configuration; the start still completes.
  if (!config) return;
  auto monitor = std::make_shared<KavrelSdkRemoteConfigMonitor>();
  auto requestProvider = std::make_shared<KavrelSdkRemoteConfigRequestProvider>(config, sdk.version());
  auto applier = std::make_shared<KavrelSdkRemoteConfigApplier>(sdk.weak_from_this(), config);
  {
    // The manager holds the monitor weakly; this field keeps it alive until destroy.
    std::lock_guard lock(mutex_);
    remoteConfigMonitor_ = monitor;
  }
  auto manager = KavrelRemoteConfigManager::sharedManager();
  manager->setMonitorCallback(monitor);
  manager->initWithAppId(config->appId(), requestProvider, remoteConfigRequestQueue());
  manager->addOnConfigUpdatedListener(applier);
  {
    std::lock_guard lock(mutex_);
    // Kept until destroy, which moves it out and lets it be released outside the lock.
    remoteConfigApplier_ = applier;
  }
  // A configuration cached by an earlier run takes effect before any fetch completes.
  applier->applyCurrentConfig();
}

void KavrelSdk::Impl::completeStart(const std::string& operationId, int64_t startMs) {
  std::vector<std::shared_ptr<KavrelInitCallback>> callbacks;
  {
    std::lock_guard lock(mutex_);
    // A destroy came in between: nobody is waiting for this start any more.
    if (state_ != KavrelSdkStateStarting) return;
    // Once STARTED is set, a later start call takes the already-started path and is answered
    // directly.
    state_ = KavrelSdkStateStarted;
    // The swap empties the queue under the lock, so each callback is answered by this call alone.
    callbacks.swap(pendingStartCallbacks_);
  }
  // Reports init only if no report was made. After a successful initWithConfig the flag is already
  // set, so this returns early.
  trackSdkInitResultIfNeededWithSuccess(true, 0);
  try {
    // A failure here is recorded but does not stop the start result or the callbacks.
    KavrelCrashReporter::drainPendingCrashes();
  } catch (...) {
    KavrelCrashReporter::recordCaughtException("sdk_pending_crash_drain", std::current_exception());
  }
  KavrelSdkMonitor::sharedMonitor()->trackSdkStartResultWithSuccess(true, 0, std::nullopt);
  KavrelLog::emitLocalAuditEventWithName(KavrelMonitorEventSdkStartResult,
                                         resultAudit("start", operationId, true, 0, elapsedSince(startMs)));
  // Runs each queued callback in order through the safe dispatcher, outside the lock.
  for (const auto& callback : callbacks) {
    KavrelSafeCallbackDispatcher::dispatchWithName(kInitCallbackOnSuccess,
                                                   [&callback] { callback->onSuccess(); });
  }
}

void KavrelSdk::Impl::trackSdkInitResultIfNeededWithSuccess(bool success, int64_t errorCode) {
  int64_t startMs = -1;
  {
    std::lock_guard lock(mutex_);
    // Returns without reporting when no init timestamp is set or the result was already reported.
    // Otherwise it marks the result reported before unlocking, so two callers cannot both report
    // it.
    if (initStartTimestampMs_ <= 0 || initResultReported_) return;
    initResultReported_ = true;
    startMs = initStartTimestampMs_;
  }
  KavrelSdkMonitor::sharedMonitor()->trackSdkInitResultWithSuccess(success, errorCode, elapsedSince(startMs));
}

// --- destroy ----------------------------------------------------------------------------------------

void KavrelSdk::destroy() {
  auto keep = shared_from_this();
  // Cannot interleave with an init in progress. A start completion still queued afterwards sees
  // NOT_INITIALIZED and returns.
  std::lock_guard lifecycle(impl_->lifecycleMutex_);
  // Moved out so that the publisher's callbacks and the bridges die outside the instance's lock.
  std::vector<std::shared_ptr<KavrelInitCallback>> droppedCallbacks;
  std::shared_ptr<KavrelSdkAnalysisStateProvider> analysisStateProvider;
  std::shared_ptr<KavrelSdkLogCommonParamsProvider> commonParamsProvider;
  std::shared_ptr<KavrelSdkRemoteConfigMonitor> remoteConfigMonitor;
  std::shared_ptr<KavrelSdkRemoteConfigApplier> remoteConfigApplier;
  {
    std::lock_guard lock(impl_->mutex_);
    // Pending start callbacks are dropped without being called; they are released when this
    // function returns, outside mutex_.
    droppedCallbacks.swap(impl_->pendingStartCallbacks_);
    impl_->config_.reset();
    analysisStateProvider = std::move(impl_->analysisStateProvider_);
    commonParamsProvider = std::move(impl_->logCommonParamsProvider_);
    remoteConfigMonitor = std::move(impl_->remoteConfigMonitor_);
    remoteConfigApplier = std::move(impl_->remoteConfigApplier_);
    impl_->buyerId_.reset();
    impl_->initStartTimestampMs_ = -1;
    impl_->initResultReported_ = false;
    // From any state, including ERROR, the instance returns to NOT_INITIALIZED, and init may then
    // run again.
    impl_->state_ = KavrelSdkStateNotInitialized;
  }
  // Shared services are torn down in this order after mutex_ is released. Each step runs even if
  // an earlier one threw.
  runTeardownStep("remote config", [] { KavrelRemoteConfigManager::sharedManager()->destroy(); });
  runTeardownStep("lifecycle", [] { KavrelAppLifecycleHelper::sharedInstance()->destroy(); });
  runTeardownStep("crash reporter", [] { KavrelCrashReporter::releaseReporter(); });
  runTeardownStep("log reporter", [] { KavrelLogReporter::sharedReporter()->releaseReporter(); });
  runTeardownStep("session", [] { KavrelGlobalManager::sharedManager()->clear(); });
  runTeardownStep("runtime config", [] { KavrelSdkRuntimeConfig::reset(); });
}

// --- buyer id ---------------------------------------------------------------------------------------

std::optional<std::string> KavrelSdk::buyerId() {
  bool initialised = false;
  {
    std::lock_guard lock(impl_->mutex_);
    if (impl_->buyerId_) return impl_->buyerId_;
    initialised = impl_->state_ != KavrelSdkStateNotInitialized;
  }
  // With no cached id, any state other than NOT_INITIALIZED derives one synchronously on the
  // caller's thread from the stored config.
  if (initialised) return KavrelSdkInternal::ensureBuyerIdWithConfig(*this, nullptr);
  KavrelLog::w(kTag, "buyerId called before init, returning nil");
  return std::nullopt;
}

void KavrelSdk::buyerIdWithCallback(const std::shared_ptr<KavrelBuyerIdCallback>& callback) {
  // A null callback is only logged, since there is nobody to answer.
  if (!callback) {
    KavrelLog::w(kTag, "buyerIdWithCallback callback is nil, ignoring");
    return;
  }
  auto keep = shared_from_this();
  std::optional<std::string> stored;
  {
    std::lock_guard lock(impl_->mutex_);
    if (impl_->state_ == KavrelSdkStateNotInitialized) {
      auto error = KavrelSdkError::notInitialized();
      // Only the dispatch is queued while the lock is held; the callback itself runs later on the
      // main queue.
      dispatchOnMain(kBuyerIdCallbackOnFailed, [callback, error] { callback->onFailed(error); });
      return;
    }
    stored = impl_->buyerId_;
  }
  // Answers found or derived before a destroy are stale once it happened: the next initialisation gets
  // a different id.
  auto deliverSuccess = [keep, callback](std::string id) {
    dispatch::MainQueue::shared().async([keep, callback, id = std::move(id)] {
      if (keep->state() == KavrelSdkStateNotInitialized) return;
      KavrelSafeCallbackDispatcher::dispatchWithName(kBuyerIdCallbackOnSuccess,
                                                     [&] { callback->onSuccess(id); });
    });
  };
  // A cached id is still delivered asynchronously on the main queue.
  if (stored) {
    deliverSuccess(*stored);
    return;
  }
  // Derivation runs on the buyer-id queue, off the caller's thread. If a destroy has reset the
  // state, ensureBuyerIdWithConfig returns nullopt and nothing is delivered.
  buyerIdQueue()->async([keep, callback, deliverSuccess] {
    try {
      auto id = KavrelSdkInternal::ensureBuyerIdWithConfig(*keep, nullptr);
      if (id && !id->empty()) deliverSuccess(*id);
    } catch (...) {
      const auto text = kavrel::logpipeline::describeCurrentException();
      KavrelLog::eFormat(kTag, "buyerId async failed: %@ %@", text.name, text.reason);
      KavrelCrashReporter::recordCaughtException("buyer_id_async", std::current_exception());
      // Error 20002 carries the exception's reason, or "unknown" when it has none.
      auto error =
          KavrelError::create(20002, KavrelLog::formatSafely("Failed to generate buyer id: %@",
                                                             text.reason.empty() ? "unknown" : text.reason));
      dispatch::MainQueue::shared().async([keep, callback, error] {
        if (keep->state() == KavrelSdkStateNotInitialized) return;
        KavrelSafeCallbackDispatcher::dispatchWithName(kBuyerIdCallbackOnFailed,
                                                       [&] { callback->onFailed(error); });
      });
    }
  });
}

std::optional<std::string> KavrelSdkInternal::ensureBuyerIdWithConfig(
    KavrelSdk& sdk, const std::shared_ptr<const KavrelSdkConfig>& config) {
  auto& impl = *sdk.impl_;
  std::shared_ptr<const KavrelSdkConfig> effective;
  {
    std::lock_guard lock(impl.mutex_);
    if (impl.buyerId_) return impl.buyerId_;
    if (impl.state_ == KavrelSdkStateNotInitialized) return std::nullopt;
    // An explicit config wins over the stored one; buyerId and the async path pass null to use the
    // stored one.
    effective = config ? config : impl.config_;
  }
  // Derived outside the lock because it collects device information.
  std::string candidate = generateBuyerIdWithConfig(effective);
  std::lock_guard lock(impl.mutex_);
  // Checked again: if a destroy came in during derivation, the candidate belongs to an ended
  // session and is dropped.
  if (impl.state_ == KavrelSdkStateNotInitialized) return std::nullopt;
  // If another thread stored an id in the meantime, that id wins and this candidate is discarded,
  // so all callers see one id.
  if (!impl.buyerId_) impl.buyerId_ = std::move(candidate);
  return impl.buyerId_;
}

std::string KavrelSdkInternal::generateBuyerIdWithConfig(
    const std::shared_ptr<const KavrelSdkConfig>& config) {
  try {
    const std::string appId = kavrel_trimmedString(config ? config->appId() : std::string());
    const std::string appKey = kavrel_trimmedString(config ? config->appKey() : std::string());
    auto snapshot = KavrelDeviceInfoCollector::sharedCollector()->collectWithConfig(config);
    const std::string idfv = kavrel_trimmedString(snapshot ? snapshot->idfv().value_or("") : std::string());
    std::optional<std::string> fixedBundleId;
    {
      auto& values = replaceableValues();
      std::lock_guard lock(values.mutex);
      // The test bundle id is copied under its lock and, when non-empty, replaces the snapshot's
      // bundle id.
      fixedBundleId = values.buyerIdBundleId;
    }
    const std::string bundleId = fixedBundleId && !fixedBundleId->empty()
                                     ? *fixedBundleId
                                     : kavrel_trimmedString(snapshot ? snapshot->bundleId() : std::string());
    // If any of the four parts is empty after trimming, for example when the device id is missing,
    // the digest is skipped in favour of the fallback.
    if (!appId.empty() && !appKey.empty() && !idfv.empty() && !bundleId.empty()) {
      // The SHA-256 hex of "appId:appKey:idfv:bundleId", so the same four values always give the
      // same id.
      std::string digest = KavrelDeviceInfoCollector::sha256HexForString(
          foundation::stringWithFormat("%@:%@:%@:%@", appId, appKey, idfv, bundleId));
      if (!digest.empty()) return digest;
    }
  } catch (...) {
    // A failure anywhere in derivation is logged and recorded, then falls through to the fallback.
    const auto text = kavrel::logpipeline::describeCurrentException();
    KavrelLog::eFormat(kTag, "generateBuyerId failed: %@ %@", text.name, text.reason);
    KavrelCrashReporter::recordCaughtException("buyer_id_generate", std::current_exception());
  }
  return kavrel_generateBuyerIdFallback();
}

std::string KavrelSdkInternal::kavrel_generateBuyerIdFallback() {
  std::function<std::string()> generator;
  {
    auto& values = replaceableValues();
    std::lock_guard lock(values.mutex);
    generator = values.buyerIdFallbackGenerator;
  }
  // The test generator's output is used when it is non-blank after trimming; otherwise a fresh
  // random id is made.
  if (generator) {
    std::string generated = kavrel_trimmedString(generator());
    if (!generated.empty()) return generated;
  }
  std::string id;
  // Each '-' is removed and each upper-case letter lowered, so text like "A1-B2" would become
  // "a1b2".
  for (char c : foundation::uuidString()) {
    if (c != '-') id.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return id;
}

// --- bid results ------------------------------------------------------------------------------------

void KavrelSdk::recordBidResult(const std::shared_ptr<const KavrelBidResult>& result) {
  // A null result records nothing.
  if (!result) return;
  json params = json::object();
  // An optional field is added only when present and non-empty; for example, a winPrice of ""
  // leaves win_price out.
  auto putIfPresent = [&params](const char* key, const std::optional<std::string>& value) {
    if (value && !value->empty()) params[key] = *value;
  };
  putIfPresent(KavrelMonitorParamAdType, result->adType());
  putIfPresent(KavrelMonitorParamSlotId, result->slotId());
  putIfPresent(KavrelMonitorParamLoadId, result->loadId());
  // The result key is always present, as "win" or "loss".
  params["result"] = result->isWin() ? "win" : "loss";
  putIfPresent("win_price", result->winPrice());
  putIfPresent("second_price", result->secondPrice());
  putIfPresent("loss_reason", result->lossReason());
  // Starts at depth 0, so nesting shallower than kBidUserInfoMaxDepth stays structured.
  if (!result->userInfo().empty()) params["user_info"] = KavrelBidSerializableValue(result->userInfo(), 0);
  KavrelSdkMonitor::sharedMonitor()->trackAdBidResultWithParams(params);
}

json KavrelBidSerializableValue(const json& value, int64_t depth) {
  // Scalars come back unchanged at any depth.
  if (value.is_null() || value.is_string() || value.is_number() || value.is_boolean()) return value;
  // Containers are rebuilt only while depth < 8. For example, an object at depth 8 becomes its
  // compact JSON text, such as "{\"a\":1}".
  if (depth < kBidUserInfoMaxDepth && value.is_object()) {
    json converted = json::object();
    for (const auto& [key, element] : value.items()) {
      // Entries with an empty key are dropped.
      if (key.empty()) continue;
      converted[key] = KavrelBidSerializableValue(element, depth + 1);
    }
    return converted;
  }
  if (depth < kBidUserInfoMaxDepth && value.is_array()) {
    json converted = json::array();
    for (const auto& element : value) converted.push_back(KavrelBidSerializableValue(element, depth + 1));
    return converted;
  }
  // Too deep (or not a JSON value the server reads): its text, so nothing is lost silently.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// --- class helpers ----------------------------------------------------------------------------------

bool KavrelSdkInternal::kavrel_isBlank(std::string_view text) {
  // True for empty text and for text made only of white space and newlines.
  return foundation::trimWhitespaceAndNewlines(text).empty();
}

std::string KavrelSdkInternal::kavrel_trimmedString(std::string_view text) {
  return foundation::trimWhitespaceAndNewlines(text);
}

// Every timestamp and duration in this file comes from this clock.
int64_t KavrelSdkInternal::kavrel_currentTimeMs() { return dispatch::clock().nowMs(); }

// These setters change only the test-replaceable values; reset clears them again.
void KavrelSdkInternal::setRemoteConfigRequestQueueForTesting(std::shared_ptr<KavrelRequestQueue> queue) {
  auto& values = replaceableValues();
  std::lock_guard lock(values.mutex);
  values.remoteConfigRequestQueue = std::move(queue);
}

void KavrelSdkInternal::setBuyerIdBundleIdForTesting(std::optional<std::string> bundleId) {
  auto& values = replaceableValues();
  std::lock_guard lock(values.mutex);
  values.buyerIdBundleId = std::move(bundleId);
}

void KavrelSdkInternal::setBuyerIdFallbackGeneratorForTesting(std::function<std::string()> generator) {
  auto& values = replaceableValues();
  std::lock_guard lock(values.mutex);
  values.buyerIdFallbackGenerator = std::move(generator);
}

// --- resets and test hooks -------------------------------------------------------------------------

void KavrelSdkInternal::reset(KavrelSdk& sdk) {
  // Clears the instance fields as destroy does but tears down no shared service, then clears the
  // test values too. sharedInstance registers this as the process-reset hook.
  auto& impl = *sdk.impl_;
  std::vector<std::shared_ptr<KavrelInitCallback>> droppedCallbacks;
  {
    std::lock_guard lock(impl.mutex_);
    impl.state_ = KavrelSdkStateNotInitialized;
    impl.config_.reset();
    // Pending callbacks are dropped unanswered; they are released at function end, after both
    // locks are gone.
    droppedCallbacks.swap(impl.pendingStartCallbacks_);
    impl.analysisStateProvider_.reset();
    impl.logCommonParamsProvider_.reset();
    impl.remoteConfigMonitor_.reset();
    impl.remoteConfigApplier_.reset();
    impl.buyerId_.reset();
    impl.initStartTimestampMs_ = -1;
    impl.initResultReported_ = false;
  }
  auto& values = replaceableValues();
  std::lock_guard lock(values.mutex);
  values.remoteConfigRequestQueue.reset();
  values.buyerIdBundleId.reset();
  values.buyerIdFallbackGenerator = nullptr;
}

// Stores any state value and config directly, with no checks and no side effects.
void KavrelSdkInternal::setStateForTesting(KavrelSdk& sdk, int64_t state,
                                           std::shared_ptr<const KavrelSdkConfig> config) {
  std::lock_guard lock(sdk.impl_->mutex_);
  sdk.impl_->state_ = state;
  sdk.impl_->config_ = std::move(config);
}
