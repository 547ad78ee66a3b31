#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Sources/Core/Frequency/KavrelAdFrequencyState.h"

class KavrelAdFrequencyCheckResult;
class KavrelAdFrequencyGlobalConfig;
class KavrelFreqControlConfig;
class KavrelRemoteConfigManager;

// Decides whether an ad load may start and counts the loads that do: per slot within a sliding
// rate-limit window and per calendar minute, hour, day, week and month; per app per calendar day and
// month; per ad type per calendar day. Every format's controller asks once per load
// (`tryRecordLoadForSlotId`) and, after a recoverable failure, takes the load back
// (`recoverLoadForSlotId`). Calendar counters survive restarts in the library's storage; the rate-limit
// window restarts empty in every process.
//
// Threads: any thread (the controllers call from the main queue). One re-entrant lock guards every field
// and state; the check, record, undo and storage writes of one call all run inside it, so a check and its
// record are never split by another caller. Lock order: this lock, then the storage's class lock. The
// remote configuration's getters are read outside the lock; log lines are written after it is released.
//
// Owns: its global caps, every slot state and the global state. Holds nothing weakly; the remote
// configuration manager is only read during the call that passes it.
//
// No method fails or throws: an empty slot id or ad type gives an allowed result with nothing recorded, or
// an undo that does nothing; storage problems only cost persistence, the in-memory decision stands.
class KavrelAdFrequencyManager : public std::enable_shared_from_this<KavrelAdFrequencyManager> {
 public:
  // The process-wide manager, created once. Tests reset it between cases (memory forgotten, default caps).
  static std::shared_ptr<KavrelAdFrequencyManager> sharedInstance();
  static std::shared_ptr<KavrelAdFrequencyManager> sharedManager() { return sharedInstance(); }

  // A manager with the given app-wide caps (null means none), no slot state, a new global state, and the
  // stored global state not yet read.
  static std::shared_ptr<KavrelAdFrequencyManager> create(
      std::shared_ptr<const KavrelAdFrequencyGlobalConfig> globalConfig = nullptr);

  ~KavrelAdFrequencyManager();
  KavrelAdFrequencyManager(const KavrelAdFrequencyManager&) = delete;
  KavrelAdFrequencyManager& operator=(const KavrelAdFrequencyManager&) = delete;

  // Takes the app-wide caps from `remoteConfigManager` and the slot's caps from its slot entry
  // ("freq_control", else the default of 3 loads in 5 seconds), then checks and records as the overload
  // below. A null manager means no caps at all: the load is allowed and still counted. Returns the check
  // result (never null); the load is counted exactly when it is allowed.
  std::shared_ptr<const KavrelAdFrequencyCheckResult> tryRecordLoadForSlotId(
      std::string_view slotId, std::string_view adType, std::string_view loadId,
      const std::shared_ptr<KavrelRemoteConfigManager>& remoteConfigManager, int64_t timestampMs);
  // Checks every cap (`slotConfig` null means no slot caps) with the app-wide caps in force; when none
  // blocks, records the load under `loadId` and writes both storage entries. Returns the blocking result
  // (nothing counted) or a new allowed result. Empty slot id or type: allowed, nothing recorded.
  std::shared_ptr<const KavrelAdFrequencyCheckResult> tryRecordLoadForSlotId(
      std::string_view slotId, std::string_view adType, std::string_view loadId,
      const std::shared_ptr<const KavrelFreqControlConfig>& slotConfig, int64_t timestampMs);

  // The check alone, in the order rate limit, app day, app month, type day, slot minute … month; the first
  // cap that blocks is returned. Records nothing, though it may roll windows and drop expired rate-limit
  // entries. Never null.
  std::shared_ptr<const KavrelAdFrequencyCheckResult> checkLoadAllowedForSlotId(
      std::string_view slotId, std::string_view adType,
      const std::shared_ptr<const KavrelFreqControlConfig>& slotConfig, int64_t timestampMs);
  // Whether that check allows the load.
  bool isLoadAllowedForSlotId(std::string_view slotId, std::string_view adType,
                              const std::shared_ptr<const KavrelFreqControlConfig>& slotConfig,
                              int64_t timestampMs);

  // Records a load without any check and writes both storage entries. Nothing for an empty slot id or type.
  void recordLoadForSlotId(std::string_view slotId, std::string_view adType, std::string_view loadId,
                           int64_t timestampMs);
  // Takes one recorded load back: with a load id, the load that id recorded (nothing when the id is
  // unknown, so a load is taken back at most once); without one, the slot's latest rate-limit entry. Every
  // counter above 0 goes down by one, without rolling windows first. Nothing for an empty slot id or type.
  // Returns whether it took anything back (storage is written only then).
  bool unrecordLoadForSlotId(std::string_view slotId, std::string_view adType, std::string_view loadId);

  // Takes the caps from `remoteConfigManager`, then undoes the load when the slot's caps ask for recovery
  // and `errorCode` is a recoverable load failure. Returns true only when a recorded load was taken back;
  // false when the recovery doesn't apply or there was nothing to take back (nothing changes then).
  bool recoverLoadForSlotId(std::string_view slotId, std::string_view adType, std::string_view loadId,
                            const std::shared_ptr<KavrelRemoteConfigManager>& remoteConfigManager,
                            int64_t errorCode);

  // Replaces the app-wide caps with those of `remoteConfigManager` (its getters are read outside the
  // lock); a null manager installs the default caps (none).
  void applyGlobalConfigFromRemoteConfigManager(
      const std::shared_ptr<KavrelRemoteConfigManager>& remoteConfigManager);
  // The app-wide caps in force. Never null.
  std::shared_ptr<const KavrelAdFrequencyGlobalConfig> globalConfig() const;

  // Forgets every in-memory state; the next operation reads the stored global state again.
  void releaseMemory();

  // --- calendar windows: the start (ms since 1970) of the window holding a time, local calendar ---
  int64_t minuteStartForTimestampMs(int64_t timestampMs) const;
  int64_t hourStartForTimestampMs(int64_t timestampMs) const;
  int64_t dayStartForTimestampMs(int64_t timestampMs) const;
  int64_t weekStartForTimestampMs(int64_t timestampMs) const;
  int64_t monthStartForTimestampMs(int64_t timestampMs) const;

  // --- persistence; each takes the lock itself (it is re-entrant) ---
  // Writes the slot's entry. Nothing when the storage is closed or the slot id is empty.
  void persistSlotStateForSlotId(std::string_view slotId, const KavrelAdFrequencySlotState& state);
  // Writes the global entry. Nothing when the storage is closed.
  void persistGlobalState();
  // A new state from the slot's stored entry with its windows rolled to `timestampMs`; nothing when the
  // storage is closed, the slot id is empty, or the entry is missing or not a JSON object.
  std::optional<KavrelAdFrequencySlotState> loadSlotStateForSlotId(std::string_view slotId,
                                                                   int64_t timestampMs);
  // Replaces the global state with the stored one (windows rolled to `timestampMs`) when there is one;
  // otherwise the in-memory state stays.
  void restoreGlobalStateAtTimestampMs(int64_t timestampMs);
  // Runs the global restore once per manager (again after `releaseMemory`); while the storage is closed
  // nothing is marked, so a later call tries again.
  void ensurePersistenceRestoredLockedAtTimestampMs(int64_t timestampMs);
  // Rolls each slot window (minute … month) whose stored start isn't the start for `timestampMs`: its
  // count becomes 0 and its start the new one. Moving back in time resets too.
  void resetSlotPeriodsIfNeeded(KavrelAdFrequencySlotState& state, int64_t timestampMs) const;
  // Rolls the app day (with every type's day) and the app month to `timestampMs`.
  void resetGlobalPeriodsIfNeededAtTimestampMs(int64_t timestampMs);

  // --- test hooks: copies of the in-memory states ---
  std::optional<KavrelAdFrequencySlotState> slotStateForTesting(std::string_view slotId) const;
  KavrelAdFrequencyGlobalState globalStateForTesting() const;

 private:
  struct PrivateTag {};

 public:
  KavrelAdFrequencyManager(PrivateTag, std::shared_ptr<const KavrelAdFrequencyGlobalConfig> globalConfig);

 private:
  class LockScope;
  struct PendingLine {
    int64_t level;
    std::string message;
  };

  // Lock held for all of these.
  std::shared_ptr<const KavrelAdFrequencyCheckResult> checkLocked(
      std::string_view slotId, std::string_view adType,
      const std::shared_ptr<const KavrelFreqControlConfig>& slotConfig, int64_t timestampMs);
  std::shared_ptr<const KavrelAdFrequencyCheckResult> checkRateLimitLocked(
      std::string_view slotId, const KavrelFreqControlConfig* slotConfig, int64_t timestampMs);
  std::shared_ptr<const KavrelAdFrequencyCheckResult> checkGlobalCapsLocked(std::string_view adType,
                                                                            int64_t timestampMs);
  std::shared_ptr<const KavrelAdFrequencyCheckResult> checkSlotWindowsLocked(
      std::string_view slotId, const KavrelFreqControlConfig* slotConfig, int64_t timestampMs);
  void recordLocked(std::string_view slotId, std::string_view adType, std::string_view loadId,
                    int64_t timestampMs);
  // The slot's state: in memory, else from storage, else new; kept in memory from then on.
  KavrelAdFrequencySlotState& slotStateLocked(std::string_view slotId, int64_t timestampMs);
  // Queues a line for after the lock is released (debug mode only).
  template <typename... Args>
  void logLocked(int64_t level, std::string_view format, const Args&... args);

  mutable std::recursive_mutex mutex_;
  mutable int lockDepth_ = 0;
  mutable std::vector<PendingLine> pendingLines_;
  bool persistenceRestored_ = false;
  std::shared_ptr<const KavrelAdFrequencyGlobalConfig> globalConfig_;
  std::unordered_map<std::string, KavrelAdFrequencySlotState> slotStates_;
  KavrelAdFrequencyGlobalState globalState_;
};

// Decides whether a failed load is taken back. Class methods only; stateless, any thread.
class KavrelAdFrequencyRecovery {
 public:
  KavrelAdFrequencyRecovery() = delete;

  // Calls `unrecordLoadForSlotId` on `manager` when the manager is there, `slotConfig` is there with
  // `recoverOnFailure` set, and `errorCode` is one after which a load is recovered (a show failure of 30101
  // or a network-level failure), and returns what it answered. Otherwise returns false and changes nothing.
  static bool recoverIfNeededWithManager(const std::shared_ptr<KavrelAdFrequencyManager>& manager,
                                         std::string_view slotId, std::string_view adType,
                                         std::string_view loadId,
                                         const std::shared_ptr<const KavrelFreqControlConfig>& slotConfig,
                                         int64_t errorCode);
};
