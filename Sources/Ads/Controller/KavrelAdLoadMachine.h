#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::platform::dispatch {
class CancellableBlock;
}
class KavrelAdLoadTask;
class KavrelAdMeta;
class KavrelAdResponseData;

// The state values a format gives the four states the load machine itself moves between. A format's
// other states (showing, completed, refreshing) are its own business.
struct KavrelAdLoadStates {
  int64_t idle = 0;
  int64_t loading = 1;
  int64_t loaded = 2;
  int64_t destroyed = 5;
};

// The load half of every ad controller, written once: a state under one lock, a fresh load id per load,
// the rule that decides whether a loader result, the time-out or destroy still settles the current load
// (only the first one for the current load id while loading), the running load task, the pending load
// time-out, and the ids and ads of the load that succeeded.
//
// The single-ad formats keep one ad in the list; the native formats keep the whole batch.
//
// Threads: any thread. One recursive lock, the controller's lock, guards every field; formats guard their
// own fields with it through `withLock` (so a format's check and the machine's change are one step).
// Nothing is called out while it is held: tasks and time-out blocks are cancelled after it is released,
// and the `underLock` steps a format passes must only touch its own fields.
//
// Owns the running task and the time-out block (cancelling them is up to the settling operations and
// `destroy`); holds the loaded ads strongly.
class KavrelAdLoadMachine {
 public:
  using AdList = std::vector<std::shared_ptr<const KavrelAdResponseData>>;
  using UnderLock = std::function<void()>;

  // The fields, open to `withLock`.
  struct Fields {
    int64_t state = 0;
    std::optional<std::string> loadId;
    // After a success the loaded ad's request id; after a failure that of the task's last attempt.
    std::optional<std::string> requestId;
    std::optional<std::string> adId;
    AdList loadedAds;
    // Kept only while the load it belongs to runs.
    std::shared_ptr<KavrelAdLoadTask> currentLoadTask;
    std::shared_ptr<kavrel::platform::dispatch::CancellableBlock> loadTimeoutBlock;
    // True once the current load was settled; a settled load accepts no further result.
    bool loadCallbackHandled = false;
  };

  // What `destroy` found, for the reports that follow it.
  struct DestroySnapshot {
    int64_t previousState = 0;
    std::optional<std::string> loadId;
    // The running task's request id when there is one, else the stored one.
    std::optional<std::string> requestId;
    AdList loadedAds;
  };

  // A machine in `states.idle` for `slotId` (kept as given).
  KavrelAdLoadMachine(std::string slotId, KavrelAdLoadStates states);
  KavrelAdLoadMachine(const KavrelAdLoadMachine&) = delete;
  KavrelAdLoadMachine& operator=(const KavrelAdLoadMachine&) = delete;

  const std::string& slotId() const { return slotId_; }
  const KavrelAdLoadStates& states() const { return states_; }

  // Runs `body` with the lock held, on the fields. The lock is recursive: `body` may call the other
  // operations, but must not call out of the controller.
  template <typename Body>
  decltype(auto) withLock(Body&& body) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return body(fields_);
  }
  template <typename Body>
  decltype(auto) withLock(Body&& body) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return body(static_cast<const Fields&>(fields_));
  }

  // --- state ---
  int64_t state() const;
  bool isDestroyed() const;
  // If the state is `from`, sets `to` and returns true; else false.
  bool compareAndSetState(int64_t from, int64_t to);
  // Sets the state unless it is destroyed (which is final); returns whether it did.
  bool setState(int64_t state);

  // --- one load ---
  // Moves idle to loading with a new load id (an upper-case UUID), clearing the ids and ads of an earlier
  // load and dropping (not cancelling) its task and time-out; `underLock` runs inside the same step.
  // Returns the new load id, or nothing when the state was not idle (nothing changes).
  std::optional<std::string> beginLoad(const UnderLock& underLock = {});
  // True when the state is loading, the load is not settled and `loadId` is the current, non-empty one.
  // The lock must be held (inside `withLock`).
  bool shouldHandleLoadCallbackLocked(const std::optional<std::string>& loadId) const;
  // Keeps `task` as the current task only while the load of `loadId` is the current one and still runs,
  // so that a task of an earlier load can't replace the current load's; otherwise cancels it after the
  // lock. The previous task is released without being cancelled. A null task does nothing.
  void setCurrentLoadTask(const std::shared_ptr<KavrelAdLoadTask>& task,
                          const std::optional<std::string>& loadId);
  // Settles the load of `loadId` as a success with `ads` (an empty list, or a null first ad, is no result
  // and is refused): ids from the first ad, the ads kept, the task dropped, the state loaded; the time-out
  // is cancelled after the lock. Returns whether it settled the load.
  bool completeLoadSuccess(AdList ads, const std::optional<std::string>& loadId,
                           const UnderLock& underLock = {});
  // Settles the load of `loadId` as a failure: the request id of the task's last attempt kept, ads and ad
  // id cleared, the state idle; the time-out and then the task are cancelled after the lock (stopping a
  // request still in flight). Returns whether it settled the load.
  bool completeLoadFailure(const std::optional<std::string>& loadId, const UnderLock& underLock = {});
  // Submits `handler` (with the load id and `timeoutMs`) to the main queue after `timeoutMs` as the
  // current load's time-out, replacing an earlier one (which is cancelled). Nothing when `timeoutMs` is 0
  // or less, the handler is empty, there is no current load id, or the load is settled or not running.
  // The handler runs on the main queue; it must settle through `completeLoadFailure`, so a time-out that
  // loses the race to a result does nothing. What it throws is caught.
  void scheduleLoadTimeout(int64_t timeoutMs,
                           std::function<void(const std::string& loadId, int64_t timeoutMs)> handler);

  // Sets the destroyed state from any state, settles the load, takes the task and the time-out out and
  // clears the ads; `underLock` runs inside the same step. After the lock the time-out, then the task, is
  // cancelled. Returns what was there before; a second call finds `previousState` destroyed.
  DestroySnapshot destroy(const UnderLock& underLock = {});

  // --- reads (each under the lock) ---
  std::optional<std::string> loadId() const;
  std::optional<std::string> requestId() const;
  std::optional<std::string> adId() const;
  AdList loadedAds() const;
  // The first loaded ad, or null.
  std::shared_ptr<const KavrelAdResponseData> loadedAd() const;
  // The request id, load id, ad id and slot id, and with `withEcpm` the first loaded ad's ecpm.
  std::shared_ptr<const KavrelAdMeta> adMeta(bool withEcpm) const;

 private:
  static void cancel(const std::shared_ptr<kavrel::platform::dispatch::CancellableBlock>& block,
                     const std::shared_ptr<KavrelAdLoadTask>& task);

  const std::string slotId_;
  const KavrelAdLoadStates states_;
  mutable std::recursive_mutex mutex_;
  Fields fields_;
};
