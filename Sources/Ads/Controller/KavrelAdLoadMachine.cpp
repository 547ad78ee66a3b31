/*
 * Implements the load state machine: every field sits behind one recursive mutex, and each load is
 * named by a fresh UUID. `beginLoad` opens a load, and `setCurrentLoadTask` and
 * `scheduleLoadTimeout` attach its task and time-out to that load. Whichever of
 * `completeLoadSuccess`, `completeLoadFailure` or `destroy` first passes the settle check sets
 * `loadCallbackHandled` and takes the task and time-out out of the fields. Cancellation always
 * runs after the lock is released, while the `underLock` hook runs inside the same locked step as
 * the state change.
 */
#include "Sources/Ads/Controller/KavrelAdLoadMachine.h"

#include <KavrelAdSDK/KavrelAdMeta.h>

#include <exception>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/TaskHandle.h"
#include "Platform/Foundation/UUID.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Loading/KavrelAdLoadTask.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Tracking/KavrelAdFlowContext.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;

namespace {

constexpr const char* kTag = "AdController";

// Example: given "A" with current "A" matches; given "" or a missing current id never matches, so
// an empty id settles nothing.
bool sameLoad(const std::optional<std::string>& given, const std::optional<std::string>& current) {
  return given && !given->empty() && current && *given == *current;
}

// Nothing when there is no task or the task has no flow context.
std::optional<std::string> requestIdOfTask(const std::shared_ptr<KavrelAdLoadTask>& task) {
  if (!task) return std::nullopt;
  auto context = task->flowContext();
  return context ? context->requestId() : std::nullopt;
}

}  // namespace

KavrelAdLoadMachine::KavrelAdLoadMachine(std::string slotId, KavrelAdLoadStates states)
    : slotId_(std::move(slotId)), states_(states) {
  // Starts at the format's idle value, not at the Fields default of 0.
  fields_.state = states_.idle;
}

void KavrelAdLoadMachine::cancel(const std::shared_ptr<dispatch::CancellableBlock>& block,
                                 const std::shared_ptr<KavrelAdLoadTask>& task) {
  if (block) block->cancel();
  if (task) task->cancel();
}

// --- state -----------------------------------------------------------------------------------------

int64_t KavrelAdLoadMachine::state() const {
  return withLock([](const Fields& f) { return f.state; });
}

bool KavrelAdLoadMachine::isDestroyed() const { return state() == states_.destroyed; }

// Unlike `setState`, this can leave the destroyed state when `from` is the destroyed value.
bool KavrelAdLoadMachine::compareAndSetState(int64_t from, int64_t to) {
  return withLock([&](Fields& f) {
    if (f.state != from) return false;
    f.state = to;
    return true;
  });
}

bool KavrelAdLoadMachine::setState(int64_t state) {
  return withLock([&](Fields& f) {
    // Destroyed is final for `setState`.
    if (f.state == states_.destroyed) return false;
    f.state = state;
    return true;
  });
}

// --- one load --------------------------------------------------------------------------------------

std::optional<std::string> KavrelAdLoadMachine::beginLoad(const UnderLock& underLock) {
  return withLock([&](Fields& f) -> std::optional<std::string> {
    // Every other state refuses, including loaded, so a format must return to idle before a second
    // load.
    if (f.state != states_.idle) return std::nullopt;
    f.state = states_.loading;
    f.loadId = foundation::uuidString();
    f.requestId.reset();
    f.adId.reset();
    f.loadedAds.clear();
    // The old task and time-out are dropped without being cancelled; if the old time-out still
    // fires, it carries the old id and is refused.
    f.currentLoadTask.reset();
    f.loadTimeoutBlock.reset();
    f.loadCallbackHandled = false;
    if (underLock) underLock();
    return f.loadId;
  });
}

bool KavrelAdLoadMachine::shouldHandleLoadCallbackLocked(const std::optional<std::string>& loadId) const {
  return fields_.state == states_.loading && !fields_.loadCallbackHandled && sameLoad(loadId, fields_.loadId);
}

void KavrelAdLoadMachine::setCurrentLoadTask(const std::shared_ptr<KavrelAdLoadTask>& task,
                                             const std::optional<std::string>& loadId) {
  if (!task) return;
  // Moved into this local, it is released at scope end, outside the lock.
  std::shared_ptr<KavrelAdLoadTask> previous;  // released, not cancelled, after the lock
  const bool kept = withLock([&](Fields& f) {
    if (!shouldHandleLoadCallbackLocked(loadId)) return false;
    previous = std::move(f.currentLoadTask);
    f.currentLoadTask = task;
    return true;
  });
  // A task that arrived too late is cancelled outside the lock.
  if (!kept) task->cancel();
}

bool KavrelAdLoadMachine::completeLoadSuccess(AdList ads, const std::optional<std::string>& loadId,
                                              const UnderLock& underLock) {
  // Refused before the lock without marking the load settled, so a later failure or time-out can
  // still settle it.
  if (ads.empty() || !ads.front()) return false;
  std::shared_ptr<dispatch::CancellableBlock> timeout;
  std::shared_ptr<KavrelAdLoadTask> task;  // dropped, not cancelled: its load is over
  const bool accepted = withLock([&](Fields& f) {
    if (!shouldHandleLoadCallbackLocked(loadId)) return false;
    f.loadCallbackHandled = true;
    timeout = std::move(f.loadTimeoutBlock);
    f.requestId = ads.front()->requestId();
    f.adId = ads.front()->adId();
    f.loadedAds = std::move(ads);
    task = std::move(f.currentLoadTask);
    f.state = states_.loaded;
    if (underLock) underLock();
    return true;
  });
  // Only the time-out is cancelled; the task finished its work and is just released.
  if (timeout) timeout->cancel();
  return accepted;
}

bool KavrelAdLoadMachine::completeLoadFailure(const std::optional<std::string>& loadId,
                                              const UnderLock& underLock) {
  std::shared_ptr<dispatch::CancellableBlock> timeout;
  std::shared_ptr<KavrelAdLoadTask> task;
  const bool accepted = withLock([&](Fields& f) {
    if (!shouldHandleLoadCallbackLocked(loadId)) return false;
    f.loadCallbackHandled = true;
    task = std::move(f.currentLoadTask);
    timeout = std::move(f.loadTimeoutBlock);
    f.loadedAds.clear();
    // Uses the task already moved out; with no task (time-out or failure before
    // `setCurrentLoadTask`), the request id becomes nothing.
    f.requestId = requestIdOfTask(task);
    f.adId.reset();
    // A failure returns to idle, so `beginLoad` can start the next load directly.
    f.state = states_.idle;
    if (underLock) underLock();
    return true;
  });
  cancel(timeout, task);
  return accepted;
}

void KavrelAdLoadMachine::scheduleLoadTimeout(
    int64_t timeoutMs, std::function<void(const std::string& loadId, int64_t timeoutMs)> handler) {
  if (timeoutMs <= 0 || !handler) return;
  // Read under its own lock; the load may settle before the block is installed, hence the recheck
  // below.
  const auto loadId = this->loadId();
  if (!loadId || loadId->empty()) return;

  auto block = dispatch::CancellableBlock::create([handler = std::move(handler), id = *loadId, timeoutMs] {
    // Exceptions are caught and logged so they do not leave the queued block.
    try {
      handler(id, timeoutMs);
    } catch (const std::exception& e) {
      KavrelLog::e(kTag, "Load timeout handler failed", e);
    } catch (...) {
      KavrelLog::e(kTag, "Load timeout handler failed");
    }
  });
  std::shared_ptr<dispatch::CancellableBlock> dropped;
  withLock([&](Fields& f) {
    // The same settle conditions as `shouldHandleLoadCallbackLocked`, with the id compared as
    // captured above.
    if (f.state == states_.loading && !f.loadCallbackHandled && f.loadId == loadId) {
      dropped = std::move(f.loadTimeoutBlock);
      f.loadTimeoutBlock = block;
    } else {
      // A block that was not installed is cancelled and never submitted.
      dropped = block;
      block.reset();
    }
  });
  if (dropped) dropped->cancel();
  // The queued lambda holds the block, so it stays alive after the machine drops or replaces it.
  if (block) dispatch::MainQueue::shared().asyncAfter(timeoutMs, [block] { (*block)(); });
}

KavrelAdLoadMachine::DestroySnapshot KavrelAdLoadMachine::destroy(const UnderLock& underLock) {
  DestroySnapshot snapshot;
  std::shared_ptr<dispatch::CancellableBlock> timeout;
  std::shared_ptr<KavrelAdLoadTask> task;
  withLock([&](Fields& f) {
    snapshot.previousState = f.state;
    snapshot.loadId = f.loadId;
    auto running = requestIdOfTask(f.currentLoadTask);
    // A running task's id is preferred because the stored one may belong to an earlier load.
    snapshot.requestId = running ? running : f.requestId;
    snapshot.loadedAds = f.loadedAds;
    f.state = states_.destroyed;
    task = std::move(f.currentLoadTask);
    timeout = std::move(f.loadTimeoutBlock);
    // Marks the load settled, so any result or time-out that arrives later is refused.
    f.loadCallbackHandled = true;
    // The ads are cleared here but returned in the snapshot; the ids stay readable after destroy.
    f.loadedAds.clear();
    if (underLock) underLock();
  });
  cancel(timeout, task);
  return snapshot;
}

// --- reads -----------------------------------------------------------------------------------------

std::optional<std::string> KavrelAdLoadMachine::loadId() const {
  return withLock([](const Fields& f) { return f.loadId; });
}

std::optional<std::string> KavrelAdLoadMachine::requestId() const {
  return withLock([](const Fields& f) { return f.requestId; });
}

std::optional<std::string> KavrelAdLoadMachine::adId() const {
  return withLock([](const Fields& f) { return f.adId; });
}

KavrelAdLoadMachine::AdList KavrelAdLoadMachine::loadedAds() const {
  return withLock([](const Fields& f) { return f.loadedAds; });
}

std::shared_ptr<const KavrelAdResponseData> KavrelAdLoadMachine::loadedAd() const {
  return withLock([](const Fields& f) { return f.loadedAds.empty() ? nullptr : f.loadedAds.front(); });
}

std::shared_ptr<const KavrelAdMeta> KavrelAdLoadMachine::adMeta(bool withEcpm) const {
  return withLock([&](const Fields& f) {
    std::optional<double> ecpm;
    if (withEcpm && !f.loadedAds.empty() && f.loadedAds.front()) {
      // Filled only with `withEcpm` and a non-null first ad that reports an ecpm; otherwise the
      // meta carries none.
      if (auto value = f.loadedAds.front()->ecpm()) ecpm = static_cast<double>(*value);
    }
    return KavrelAdMeta::create(f.requestId, f.loadId, f.adId, slotId_, ecpm);
  });
}
