/*
 * Runs one ad load for a format subclass from its start to its settlement, and leaves the state,
 * the ids and the race between competing results to the load machine. `runLoad` begins the load,
 * checks the configuration and the gate, schedules the time-out and passes the request to the
 * format. The loader blocks and the time-out return through `handleLoadSuccess` and
 * `handleLoadFailure`, which act only when the machine accepts that load id. `destroyLoad` settles
 * the load silently and reports one that was interrupted, and `postPublisherCallback` sends
 * publisher code to the main queue.
 */
#include "Sources/Ads/Controller/KavrelAdLoadController.h"

#include <KavrelAdSDK/KavrelError.h>
#include <KavrelAdSDK/KavrelSdkError.h>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Sources/Ads/Controller/KavrelSdkConfigSource.h"
#include "Sources/Core/Dispatcher/KavrelSafeCallbackDispatcher.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyCheckResult.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyManager.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigKeys.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"

namespace dispatch = kavrel::platform::dispatch;

namespace {

// Used only when every remote time-out read in `loadTimeoutMs` is 0 or less.
constexpr int64_t kDefaultLoadTimeoutMs = 5000;
// The monitor code of a load cut short by `destroyLoad`.
constexpr int64_t kDestroyedErrorCode = -999;

}  // namespace

KavrelAdLoadController::KavrelAdLoadController(std::string slotId, KavrelAdLoadStates states)
    : machine_(std::move(slotId), states) {}

KavrelAdLoadController::~KavrelAdLoadController() = default;

int64_t KavrelAdLoadController::currentTimestampMs() { return dispatch::clock().nowMs(); }

KavrelAdLoadSuccessBlock KavrelAdLoadController::singleAdSuccess(KavrelAdLoadListSuccessBlock success) {
  // A null ad still makes a list of one null entry, which `completeLoadSuccess` refuses, so it
  // never reaches the format.
  return [success = std::move(success)](const std::shared_ptr<const KavrelAdResponseData>& ad) {
    if (success) success(KavrelAdLoadMachine::AdList{ad});
  };
}

std::shared_ptr<const KavrelSdkConfig> KavrelAdLoadController::sdkConfig() const {
  return KavrelSdkConfigSource::currentConfig();
}

int64_t KavrelAdLoadController::loadTimeoutMs() const {
  auto remote = KavrelRemoteConfigManager::sharedManager();
  // The slot getter falls back to the top-level value itself, but answers its default when the slot's
  // own value is unusable; the top level is then read on its own.
  if (const int64_t slot = remote->adSlotRequestTimeoutForSlotId(slotId(), 0); slot > 0) return slot;
  // Example: a slot value of 0 and a top-level value of 3000 give 3000; both at 0 with the format
  // key at 8000 give 8000.
  if (const int64_t top = remote->longLongForKey(KavrelRemoteConfigKeyRequestTimeout, 0); top > 0) return top;
  if (const auto key = formatTimeoutKey()) {
    if (const int64_t own = remote->longLongForKey(*key, 0); own > 0) return own;
  }
  return kDefaultLoadTimeoutMs;
}

// --- the pipeline ----------------------------------------------------------------------------------

bool KavrelAdLoadController::runLoad() {
  // Keeps the controller alive to the end of the pipeline even if the caller drops it; it throws
  // if no shared_ptr owns the controller.
  auto self = shared_from_this();
  // The Began hook runs inside the machine's locked step, so the format's per-load fields reset
  // together with the move to loading.
  const auto begun = machine_.beginLoad([this] { loadStepLocked(KavrelAdLoadStep::Began); });
  if (!begun) return false;
  const std::string loadId = *begun;  // every later step of this load carries this copy
  didBeginLoad(loadId);
  const std::string adType = monitorAdType();
  KavrelAdLifecycleMonitor::trackLoadStartWithAdType(adType, slotId(), loadId);

  auto config = sdkConfig();
  // The load has already begun, so it must be settled through the failure path; `runLoad` still
  // returns true.
  if (!config) {
    handleLoadFailure(KavrelSdkError::notInitialized(), loadId);
    return true;
  }
  // This refusal skips `handleLoadFailure`, so there is no frequency recovery and no second
  // monitor report, and the publisher callback is triggered from the caller's thread.
  if (auto refusal = loadGateError(loadId)) {
    // The gate reported the refusal and recorded nothing, so there is nothing to recover.
    if (machine_.completeLoadFailure(loadId, [this] { loadStepLocked(KavrelAdLoadStep::Failed); })) {
      didAcceptLoadFailure(loadId);
      notifyLoadFailed(refusal);
    }
    return true;
  }

  // Weak, so a pending time-out or loader result does not keep a dropped controller alive.
  std::weak_ptr<KavrelAdLoadController> weak = self;
  // It is scheduled before the request, so a loader that never answers still settles the load; it
  // is tied to the load id current at this moment.
  machine_.scheduleLoadTimeout(loadTimeoutMs(), [weak](const std::string& id, int64_t timeoutMs) {
    if (auto controller = weak.lock()) controller->handleLoadTimeout(id, timeoutMs);
  });
  // Each block carries its own load id, so a late result of an earlier load fails the machine's id
  // check and is dropped.
  auto task = requestAd(
      config, loadId,
      [weak, loadId](const KavrelAdLoadMachine::AdList& ads) {
        if (auto controller = weak.lock()) controller->handleLoadSuccess(ads, loadId);
      },
      [weak, loadId](int64_t code, const std::string& message) {
        if (auto controller = weak.lock())
          controller->handleLoadFailure(KavrelError::create(code, message), loadId);
      });
  // If the load was already settled (for example by destroy or the time-out), the machine cancels
  // this task instead of keeping it.
  machine_.setCurrentLoadTask(task, loadId);
  return true;
}

void KavrelAdLoadController::handleLoadSuccess(const KavrelAdLoadMachine::AdList& ads,
                                               const std::string& loadId) {
  auto self = shared_from_this();
  // Only the first settling call for this id passes; any later result, time-out or call after
  // destroy returns here silently.
  if (!machine_.completeLoadSuccess(ads, loadId, [this] { loadStepLocked(KavrelAdLoadStep::Succeeded); }))
    return;
  didAcceptLoadSuccess(ads, loadId);
  // `ads.front()` is non-null, because the machine refuses an empty list or a null first ad.
  KavrelAdLifecycleMonitor::trackLoadSuccessWithAdType(monitorAdType(), slotId(), loadId, ads.front());
  notifyLoaded(ads);
}

void KavrelAdLoadController::handleLoadFailure(const std::shared_ptr<const KavrelError>& error,
                                               const std::string& loadId) {
  auto self = shared_from_this();
  // A null error is replaced, so the `code()` and `message()` reads below always have an object.
  auto failure = error ? error : KavrelSdkError::loadNetworkError("Unknown error");
  if (!machine_.completeLoadFailure(loadId, [this] { loadStepLocked(KavrelAdLoadStep::Failed); })) return;
  didAcceptLoadFailure(loadId);
  // Order: undo the frequency record, then the monitor report, then the publisher.
  recoverFrequency(loadId, failure->code());
  KavrelAdLifecycleMonitor::trackLoadFailureWithAdType(monitorAdType(), slotId(), loadId,
                                                       machine_.requestId(), failure->code(),
                                                       failure->message(), std::string("load"));
  notifyLoadFailed(failure);
}

void KavrelAdLoadController::handleLoadTimeout(const std::string& loadId, int64_t timeoutMs) {
  // The time-out goes through the same failure path, so it races with the loader results under the
  // same first-wins rule.
  handleLoadFailure(KavrelSdkError::loadTimeout(timeoutMs), loadId);
}

std::shared_ptr<const KavrelError> KavrelAdLoadController::loadGateError(const std::string& loadId) {
  const std::string adType = monitorAdType();
  auto remote = KavrelRemoteConfigManager::sharedManager();
  // The slot check comes first; a disabled slot never reaches the frequency manager, so nothing is
  // recorded.
  if (!remote->isAdSlotEnabled(slotId())) {
    auto error = KavrelSdkError::slotDisabled();
    KavrelAdLifecycleMonitor::trackLoadFailureWithAdType(adType, slotId(), loadId, error->code(),
                                                         error->message());
    return error;
  }
  auto result = KavrelAdFrequencyManager::sharedManager()->tryRecordLoadForSlotId(
      slotId(), adType, loadId, remote, currentTimestampMs());
  // A null result from the frequency manager counts as allowed.
  if (result && !result->isAllowed()) {
    KavrelAdLifecycleMonitor::trackLoadFrequencyLimitedWithAdType(adType, slotId(), loadId, result);
    return KavrelAdLifecycleMonitor::frequencyLimitedErrorForResult(result);
  }
  return nullptr;
}

void KavrelAdLoadController::recoverFrequency(const std::string& loadId, int64_t errorCode) {
  KavrelAdFrequencyManager::sharedManager()->recoverLoadForSlotId(
      slotId(), monitorAdType(), loadId, KavrelRemoteConfigManager::sharedManager(), errorCode);
}

KavrelAdLoadMachine::DestroySnapshot KavrelAdLoadController::destroyLoad() {
  // Unlike `shared_from_this`, this does not throw when no owner remains.
  auto keep = weak_from_this().lock();  // null only while the last owner is letting go
  auto snapshot = machine_.destroy([this] { loadStepLocked(KavrelAdLoadStep::Destroyed); });
  // A report is made only when a running load with a real id was interrupted; a repeated destroy
  // sees the destroyed state and reports nothing.
  if (snapshot.previousState == machine_.states().loading && snapshot.loadId && !snapshot.loadId->empty()) {
    KavrelAdLifecycleMonitor::trackLoadFailureWithAdType(
        monitorAdType(), slotId(), snapshot.loadId, snapshot.requestId, kDestroyedErrorCode,
        destroyedWhileLoadingMessage(), std::string("destroyed"));
  }
  return snapshot;
}

void KavrelAdLoadController::postPublisherCallback(std::string name,
                                                   std::function<void(KavrelAdLoadController& self)> call,
                                                   bool evenIfDestroyed) {
  // An empty call queues nothing.
  if (!call) return;
  std::weak_ptr<KavrelAdLoadController> weak = weak_from_this();
  dispatch::MainQueue::shared().async(
      [weak, name = std::move(name), call = std::move(call), evenIfDestroyed] {
        // Held until the call returns: the publisher may drop or destroy the ad from inside it.
        auto self = weak.lock();
        if (!self) return;
        // Checked when the block runs, so a destroy between posting and running suppresses a call
        // that does not opt in.
        if (!evenIfDestroyed && self->isDestroyed()) return;
        // Capturing by reference is sound here: `self` and `call` live until the dispatcher
        // returns.
        KavrelSafeCallbackDispatcher::dispatchWithName(name, [&] { call(*self); });
      });
}
