/*
 * Enforces ad-load frequency caps. Each slot has a sliding rate window and minute-to-month
 * counters, and the app has day, month and per-type day counters; all of them live in memory and
 * are mirrored to KavrelStorage as JSON. A load goes through tryRecordLoadForSlotId, which
 * restores the stored global state once, then checks the rate limit, the global caps and the slot
 * windows in that order. On success it counts the load and writes both the slot entry and the
 * global entry. unrecordLoadForSlotId and the recovery helper take a load back after a qualifying
 * failure. All state sits behind one recursive mutex held through LockScope, which nested helpers
 * take again and which holds back log output until the outermost scope unlocks.
 */
#include "Sources/Core/Frequency/KavrelAdFrequencyManager.h"

#include <KavrelAdSDK/KavrelSdkError.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyCalendar.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyCheckResult.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyGlobalConfig.h"
#include "Sources/Core/Frequency/KavrelFreqControlConfig.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Core/Storage/KavrelStorage.h"

namespace foundation = kavrel::platform::foundation;
using nlohmann::json;
using CheckResult = std::shared_ptr<const KavrelAdFrequencyCheckResult>;

namespace {

constexpr const char* kSubTag = "KavrelAdFrequencyManager";
// Slot entries are stored under this prefix followed by the slot id.
constexpr const char* kStorageKeyPrefix = "freq_v2_";
constexpr const char* kGlobalStorageKey = "freq_v2_global";
// Not in the slot-id alphabet (letters, digits, "_" and "-"): a slot named "global" is stored behind it so
// that its entry and the global entry never share a key. Ids already starting with it get it once more,
// which keeps the mapping from ids to keys one-to-one.
constexpr char kEscapedSlotMarker = '~';

// The ad types whose day caps the app-wide configuration carries, as the controllers name them.
constexpr const char* kFrequencyAdTypes[] = {"splash", "reward_video",       "interstitial",
                                             "banner", "native_self_render", "native_template"};

// Bounds for the saturating helpers below, which keep counters and window arithmetic from
// wrapping.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Overflow can only go the way b points: kMax + 1 stays kMax, and kMin + (-1) stays kMin.
int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t result = 0;
  if (__builtin_add_overflow(a, b, &result)) return b > 0 ? kMax : kMin;
  return result;
}

// Subtracting a negative value overflows upward: saturatingSub(kMin, 1) gives kMin and
// saturatingSub(kMax, -1) gives kMax.
int64_t saturatingSub(int64_t a, int64_t b) {
  int64_t result = 0;
  if (__builtin_sub_overflow(a, b, &result)) return b < 0 ? kMax : kMin;
  return result;
}

// An overflowing product takes its sign from the operands, so a huge window in seconds times 1000
// saturates at kMax.
int64_t saturatingMul(int64_t a, int64_t b) {
  int64_t result = 0;
  if (__builtin_mul_overflow(a, b, &result)) return ((a < 0) != (b < 0)) ? kMin : kMax;
  return result;
}

// Returns whether it lowered the count.
bool decrementIfPositive(int64_t& count) {
  // Counters lowered through here never go below zero, so taking a load back from an empty window
  // leaves it at 0.
  if (count <= 0) return false;
  --count;
  return true;
}

// "abc" gives "freq_v2_abc", "global" gives "freq_v2_~global", and "~x" gives "freq_v2_~~x".
std::string slotStorageKey(std::string_view slotId) {
  std::string key = kStorageKeyPrefix;
  if (slotId == "global" || (!slotId.empty() && slotId.front() == kEscapedSlotMarker)) {
    key += kEscapedSlotMarker;
  }
  key += slotId;
  return key;
}

// The stored text as a JSON object, or nothing. Text that isn't JSON is logged (by the caller's logger).
template <typename Log>
std::optional<json> parseStoredObject(const std::string& text, Log&& log) {
  // Empty text, which is what a missing key reads as, returns nothing without a log line. Valid
  // JSON that isn't an object is also dropped without a log line.
  if (text.empty()) return std::nullopt;
  foundation::Error error;
  auto parsed = foundation::parseJson(text, &error);
  if (parsed && parsed->is_object()) return parsed;
  if (!parsed) log(error.description.empty() ? std::string("unknown") : error.description);
  return std::nullopt;
}

}  // namespace

// Holds the manager's lock; lines logged meanwhile are written once the outermost scope has released it,
// so a publisher's log handler never runs under the lock.
class KavrelAdFrequencyManager::LockScope {
 public:
  // Counts the nesting depth, so that only the outermost scope drains the pending log lines.
  explicit LockScope(const KavrelAdFrequencyManager& manager) : manager_(manager), lock_(manager.mutex_) {
    ++manager_.lockDepth_;
  }
  ~LockScope() {
    std::vector<PendingLine> lines;
    // The lines are swapped out while the lock is still held, so no other thread can append during
    // the move. Inner scopes leave the lines for the outermost one.
    if (--manager_.lockDepth_ == 0) lines.swap(manager_.pendingLines_);
    lock_.unlock();
    for (const auto& line : lines) KavrelLog::logLevel(line.level, kSubTag, line.message);
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  const KavrelAdFrequencyManager& manager_;
  // The mutex is recursive because public methods hold a scope while calling helpers that open
  // their own.
  std::unique_lock<std::recursive_mutex> lock_;
};

template <typename... Args>
void KavrelAdFrequencyManager::logLocked(int64_t level, std::string_view format, const Args&... args) {
  // Lines that can't be logged are not even formatted. The caller must hold a LockScope, since the
  // line is written only when the outermost scope ends.
  if (!KavrelLog::isLoggable(level)) return;
  pendingLines_.push_back({level, KavrelLog::formatSafely(format, args...)});
}

// --- creation ---------------------------------------------------------------------------------------

std::shared_ptr<KavrelAdFrequencyManager> KavrelAdFrequencyManager::sharedInstance() {
  // Built once, on the first call, under the language's thread-safe static initialisation. The
  // heap-allocated shared_ptr is never deleted, so the instance is not destroyed along with other
  // statics. The reset hook clears the in-memory counts and puts the uncapped configuration back;
  // stored entries stay in place.
  static const std::shared_ptr<KavrelAdFrequencyManager>* shared = [] {
    auto* manager = new std::shared_ptr<KavrelAdFrequencyManager>(create());
    foundation::registerProcessReset([manager] {
      (*manager)->releaseMemory();
      // releaseMemory takes and releases the lock on its own, and this scope then takes it again
      // for the config swap.
      LockScope scope(**manager);
      (*manager)->globalConfig_ = KavrelAdFrequencyGlobalConfig::defaultConfig();
    });
    return manager;
  }();
  return *shared;
}

std::shared_ptr<KavrelAdFrequencyManager> KavrelAdFrequencyManager::create(
    std::shared_ptr<const KavrelAdFrequencyGlobalConfig> globalConfig) {
  // PrivateTag opens the constructor to make_shared only. Every manager therefore lives in a
  // shared_ptr, which the shared_from_this call in recoverLoadForSlotId requires.
  return std::make_shared<KavrelAdFrequencyManager>(PrivateTag{}, std::move(globalConfig));
}

// A null configuration means no caps.
KavrelAdFrequencyManager::KavrelAdFrequencyManager(
    PrivateTag, std::shared_ptr<const KavrelAdFrequencyGlobalConfig> globalConfig)
    : globalConfig_(globalConfig ? std::move(globalConfig) : KavrelAdFrequencyGlobalConfig::defaultConfig()) {
}

KavrelAdFrequencyManager::~KavrelAdFrequencyManager() = default;

// --- public operations ------------------------------------------------------------------------------

CheckResult KavrelAdFrequencyManager::tryRecordLoadForSlotId(
    std::string_view slotId, std::string_view adType, std::string_view loadId,
    const std::shared_ptr<KavrelRemoteConfigManager>& remoteConfigManager, int64_t timestampMs) {
  // The global caps are refreshed from the remote config on every call. Without a remote manager
  // the caps fall back to none and slotConfig is null, so every load passes.
  applyGlobalConfigFromRemoteConfigManager(remoteConfigManager);
  std::shared_ptr<const KavrelFreqControlConfig> slotConfig =
      remoteConfigManager ? remoteConfigManager->slotFreqControlForSlotId(slotId) : nullptr;
  return tryRecordLoadForSlotId(slotId, adType, loadId, slotConfig, timestampMs);
}

CheckResult KavrelAdFrequencyManager::tryRecordLoadForSlotId(
    std::string_view slotId, std::string_view adType, std::string_view loadId,
    const std::shared_ptr<const KavrelFreqControlConfig>& slotConfig, int64_t timestampMs) {
  // A load without a slot or a type is neither checked nor counted.
  if (slotId.empty() || adType.empty()) return KavrelAdFrequencyCheckResult::allowedResult();
  LockScope scope(*this);
  ensurePersistenceRestoredLockedAtTimestampMs(timestampMs);
  auto result = checkLocked(slotId, adType, slotConfig, timestampMs);
  // A blocked load is not counted and nothing is written to storage.
  if (!result->isAllowed()) return result;
  recordLocked(slotId, adType, loadId, timestampMs);
  // slotStateLocked finds the state that recordLocked just updated, so the stored slot entry
  // matches memory.
  persistSlotStateForSlotId(slotId, slotStateLocked(slotId, timestampMs));
  persistGlobalState();
  return KavrelAdFrequencyCheckResult::allowedResult();
}

CheckResult KavrelAdFrequencyManager::checkLoadAllowedForSlotId(
    std::string_view slotId, std::string_view adType,
    const std::shared_ptr<const KavrelFreqControlConfig>& slotConfig, int64_t timestampMs) {
  // Counts nothing and writes nothing to storage. checkLocked may still change memory, though: it
  // restores the global state, loads the slot entry, drops expired rate timestamps and rolls the
  // windows.
  if (slotId.empty() || adType.empty()) return KavrelAdFrequencyCheckResult::allowedResult();
  LockScope scope(*this);
  return checkLocked(slotId, adType, slotConfig, timestampMs);
}

bool KavrelAdFrequencyManager::isLoadAllowedForSlotId(
    std::string_view slotId, std::string_view adType,
    const std::shared_ptr<const KavrelFreqControlConfig>& slotConfig, int64_t timestampMs) {
  return checkLoadAllowedForSlotId(slotId, adType, slotConfig, timestampMs)->isAllowed();
}

// Counts without checking, so the counts may pass their limits.
void KavrelAdFrequencyManager::recordLoadForSlotId(std::string_view slotId, std::string_view adType,
                                                   std::string_view loadId, int64_t timestampMs) {
  if (slotId.empty() || adType.empty()) return;
  LockScope scope(*this);
  ensurePersistenceRestoredLockedAtTimestampMs(timestampMs);
  recordLocked(slotId, adType, loadId, timestampMs);
  persistSlotStateForSlotId(slotId, slotStateLocked(slotId, timestampMs));
  persistGlobalState();
}

bool KavrelAdFrequencyManager::unrecordLoadForSlotId(std::string_view slotId, std::string_view adType,
                                                     std::string_view loadId) {
  if (slotId.empty() || adType.empty()) return false;
  LockScope scope(*this);
  // No timestamp is passed in, so the clock's current time decides which global windows are
  // current if a restore happens here.
  ensurePersistenceRestoredLockedAtTimestampMs(kavrel::platform::dispatch::clock().nowMs());

  // Memory only: a load this process never recorded has nothing to take back from storage.
  auto it = slotStates_.find(std::string(slotId));
  KavrelAdFrequencySlotState* state = it == slotStates_.end() ? nullptr : &it->second;
  bool removed = false;
  if (state != nullptr) {
    // With a load id, only that load is taken back. An id with no mapping returns false and
    // changes nothing, the global counts included.
    if (!loadId.empty()) {
      auto timestamp = state->timestampForLoadId(loadId);
      if (!timestamp) return false;
      state->removeLoadId(loadId);
      auto& list = state->rateLimitTimestamps;
      // Erases a single entry equal to the mapped timestamp, the first from the front, even when
      // several loads share that timestamp.
      for (auto entry = list.begin(); entry != list.end(); ++entry) {
        if (*entry == *timestamp) {
          list.erase(entry);
          break;
        }
      }
      removed = true;
    } else if (!state->rateLimitTimestamps.empty()) {
      const int64_t latest = state->rateLimitTimestamps.back();
      state->rateLimitTimestamps.pop_back();
      state->removeFirstMappingToTimestamp(latest);
      removed = true;
    }
    // Each window count loses one where it is above zero, whichever window the taken-back load was
    // first counted in.
    removed |= decrementIfPositive(state->minuteCount);
    removed |= decrementIfPositive(state->hourCount);
    removed |= decrementIfPositive(state->dayCount);
    removed |= decrementIfPositive(state->weekCount);
    removed |= decrementIfPositive(state->monthCount);
  } else if (!loadId.empty()) {
    return false;
  }

  removed |= decrementIfPositive(globalState_.appDayCount);
  removed |= decrementIfPositive(globalState_.appMonthCount);
  auto type = globalState_.typeDayStates.find(adType);
  if (type != globalState_.typeDayStates.end()) removed |= decrementIfPositive(type->second.dayCount);
  // If nothing was lowered, for example because all counts are 0 and there are no timestamps, the
  // call returns false and nothing is written.
  if (!removed) return false;

  if (state != nullptr) persistSlotStateForSlotId(slotId, *state);
  persistGlobalState();
  return true;
}

bool KavrelAdFrequencyManager::recoverLoadForSlotId(
    std::string_view slotId, std::string_view adType, std::string_view loadId,
    const std::shared_ptr<KavrelRemoteConfigManager>& remoteConfigManager, int64_t errorCode) {
  applyGlobalConfigFromRemoteConfigManager(remoteConfigManager);
  std::shared_ptr<const KavrelFreqControlConfig> slotConfig =
      remoteConfigManager ? remoteConfigManager->slotFreqControlForSlotId(slotId) : nullptr;
  // Recovery receives this manager's own shared_ptr and calls unrecordLoadForSlotId only for a
  // qualifying error.
  return KavrelAdFrequencyRecovery::recoverIfNeededWithManager(shared_from_this(), slotId, adType, loadId,
                                                               slotConfig, errorCode);
}

void KavrelAdFrequencyManager::applyGlobalConfigFromRemoteConfigManager(
    const std::shared_ptr<KavrelRemoteConfigManager>& remoteConfigManager) {
  // The configuration is built before the lock is taken, so the remote-config calls run unlocked
  // and only the swap happens under the lock.
  std::shared_ptr<const KavrelAdFrequencyGlobalConfig> config;
  if (!remoteConfigManager) {
    config = KavrelAdFrequencyGlobalConfig::defaultConfig();
  } else {
    KavrelAdFrequencyGlobalConfig::TypeDayLimits typeDayLimits;
    // Every listed type gets an entry, even one the remote config leaves uncapped.
    for (const char* type : kFrequencyAdTypes) {
      typeDayLimits[type] = remoteConfigManager->freqTypeDayLimitForAdType(type);
    }
    config = KavrelAdFrequencyGlobalConfig::create(remoteConfigManager->freqGlobalDayLimit(),
                                                   remoteConfigManager->freqGlobalMonthLimit(),
                                                   std::move(typeDayLimits));
  }
  LockScope scope(*this);
  globalConfig_ = std::move(config);
}

std::shared_ptr<const KavrelAdFrequencyGlobalConfig> KavrelAdFrequencyManager::globalConfig() const {
  LockScope scope(*this);
  // The object is immutable, so the returned pointer stays usable after the lock is released.
  return globalConfig_;
}

void KavrelAdFrequencyManager::releaseMemory() {
  LockScope scope(*this);
  // Clears memory only; storage keeps its entries. Resetting persistenceRestored_ makes the next
  // operation reload the global entry, and each slot reloads when it is next used.
  slotStates_.clear();
  globalState_ = KavrelAdFrequencyGlobalState();
  persistenceRestored_ = false;
}

// --- checks and record (lock held) ------------------------------------------------------------------

CheckResult KavrelAdFrequencyManager::checkLocked(
    std::string_view slotId, std::string_view adType,
    const std::shared_ptr<const KavrelFreqControlConfig>& slotConfig, int64_t timestampMs) {
  ensurePersistenceRestoredLockedAtTimestampMs(timestampMs);
  // The first block wins in this order. With the app day cap and the slot minute cap both reached,
  // global_app_day is reported.
  auto result = checkRateLimitLocked(slotId, slotConfig.get(), timestampMs);
  if (!result->isAllowed()) return result;
  result = checkGlobalCapsLocked(adType, timestampMs);
  if (!result->isAllowed()) return result;
  result = checkSlotWindowsLocked(slotId, slotConfig.get(), timestampMs);
  if (!result->isAllowed()) return result;
  return KavrelAdFrequencyCheckResult::allowedResult();
}

CheckResult KavrelAdFrequencyManager::checkRateLimitLocked(std::string_view slotId,
                                                           const KavrelFreqControlConfig* slotConfig,
                                                           int64_t timestampMs) {
  // No config, or a window or maximum of 0 or below, turns the rate limit off.
  if (slotConfig == nullptr || slotConfig->rateLimitWindowSeconds() <= 0 ||
      slotConfig->rateLimitMaxRequests() <= 0) {
    return KavrelAdFrequencyCheckResult::allowedResult();
  }
  auto& state = slotStateLocked(slotId, timestampMs);
  const int64_t windowMs = saturatingMul(slotConfig->rateLimitWindowSeconds(), 1000);
  const int64_t oldestKept = saturatingSub(timestampMs, windowMs);
  // Drops entries from the front while they are older than the window, which needs the timestamps
  // in ascending order; one exactly at the edge is kept. With a 60 s window at 100000 ms and
  // entries 30000, 40000 and 50000, only 30000 is dropped, so a maximum of 2 blocks with count 2.
  while (!state.rateLimitTimestamps.empty() && state.rateLimitTimestamps.front() < oldestKept) {
    state.dropOldestTimestamp();
  }
  const auto count = static_cast<int64_t>(state.rateLimitTimestamps.size());
  if (count < slotConfig->rateLimitMaxRequests()) return KavrelAdFrequencyCheckResult::allowedResult();
  return KavrelAdFrequencyCheckResult::blockedWithDimension(KavrelAdFrequencyDimensionRateLimit, count,
                                                            slotConfig->rateLimitMaxRequests());
}

CheckResult KavrelAdFrequencyManager::checkGlobalCapsLocked(std::string_view adType, int64_t timestampMs) {
  // The day and month are rolled before comparing, so yesterday's count never blocks today.
  resetGlobalPeriodsIfNeededAtTimestampMs(timestampMs);
  const auto& config = *globalConfig_;
  // A limit of 1 or more is a cap, and the load is blocked once the count has reached it: count 5
  // against limit 5 blocks.
  if (config.appDayLimit() >= 1 && globalState_.appDayCount >= config.appDayLimit()) {
    return KavrelAdFrequencyCheckResult::blockedWithDimension(KavrelAdFrequencyDimensionGlobalAppDay,
                                                              globalState_.appDayCount, config.appDayLimit());
  }
  if (config.appMonthLimit() >= 1 && globalState_.appMonthCount >= config.appMonthLimit()) {
    return KavrelAdFrequencyCheckResult::blockedWithDimension(
        KavrelAdFrequencyDimensionGlobalAppMonth, globalState_.appMonthCount, config.appMonthLimit());
  }
  const int64_t typeLimit = config.dayLimitForAdType(adType);
  if (typeLimit >= 1) {
    auto type = globalState_.typeDayStates.find(adType);
    // A type with no entry yet has counted nothing today, so it passes.
    if (type != globalState_.typeDayStates.end() && type->second.dayCount >= typeLimit) {
      return KavrelAdFrequencyCheckResult::blockedWithDimension(KavrelAdFrequencyDimensionGlobalTypeDay,
                                                                type->second.dayCount, typeLimit);
    }
  }
  return KavrelAdFrequencyCheckResult::allowedResult();
}

CheckResult KavrelAdFrequencyManager::checkSlotWindowsLocked(std::string_view slotId,
                                                             const KavrelFreqControlConfig* slotConfig,
                                                             int64_t timestampMs) {
  // Without a slot config no window is checked, and the slot state is not even loaded.
  if (slotConfig == nullptr) return KavrelAdFrequencyCheckResult::allowedResult();
  auto& state = slotStateLocked(slotId, timestampMs);
  // The windows are rolled before their counts are copied into the table below, so the table holds
  // the current windows' counts.
  resetSlotPeriodsIfNeeded(state, timestampMs);
  const struct {
    const char* dimension;
    int64_t count;
    int64_t limit;
  } windows[] = {
      {KavrelAdFrequencyDimensionSlotMinute, state.minuteCount, slotConfig->minuteLimit()},
      {KavrelAdFrequencyDimensionSlotHour, state.hourCount, slotConfig->hourLimit()},
      {KavrelAdFrequencyDimensionSlotDay, state.dayCount, slotConfig->dayLimit()},
      {KavrelAdFrequencyDimensionSlotWeek, state.weekCount, slotConfig->weekLimit()},
      {KavrelAdFrequencyDimensionSlotMonth, state.monthCount, slotConfig->monthLimit()},
  };
  for (const auto& window : windows) {
    if (window.limit >= 1 && window.count >= window.limit) {
      return KavrelAdFrequencyCheckResult::blockedWithDimension(window.dimension, window.count, window.limit);
    }
  }
  return KavrelAdFrequencyCheckResult::allowedResult();
}

void KavrelAdFrequencyManager::recordLocked(std::string_view slotId, std::string_view adType,
                                            std::string_view loadId, int64_t timestampMs) {
  auto& state = slotStateLocked(slotId, timestampMs);
  // Timestamps are appended in call order, which keeps the oldest at the front when callers pass
  // increasing times.
  state.rateLimitTimestamps.push_back(timestampMs);
  if (!loadId.empty()) state.mapLoadId(std::string(loadId), timestampMs);
  // Caps the list length by dropping from the oldest end.
  while (state.rateLimitTimestamps.size() > KavrelAdFrequencySlotState::kMaxRateLimitTimestamps) {
    state.dropOldestTimestamp();
  }

  // Each window is rolled before counting, so a load in a new minute starts that window at 1.
  resetSlotPeriodsIfNeeded(state, timestampMs);
  // The load is counted in every window whether or not the slot has a config.
  for (int64_t* count :
       {&state.minuteCount, &state.hourCount, &state.dayCount, &state.weekCount, &state.monthCount}) {
    *count = saturatingAdd(*count, 1);
  }

  resetGlobalPeriodsIfNeededAtTimestampMs(timestampMs);
  globalState_.appDayCount = saturatingAdd(globalState_.appDayCount, 1);
  globalState_.appMonthCount = saturatingAdd(globalState_.appMonthCount, 1);
  auto type = globalState_.typeDayStates.find(adType);
  if (type == globalState_.typeDayStates.end()) {
    // A type seen for the first time starts at 0 in today's window and then receives its first
    // count.
    type = globalState_.typeDayStates
               .emplace(std::string(adType),
                        KavrelAdFrequencyTypeDayState{0, dayStartForTimestampMs(timestampMs)})
               .first;
  }
  type->second.dayCount = saturatingAdd(type->second.dayCount, 1);
}

KavrelAdFrequencySlotState& KavrelAdFrequencyManager::slotStateLocked(std::string_view slotId,
                                                                      int64_t timestampMs) {
  std::string key(slotId);
  auto it = slotStates_.find(key);
  // Memory is looked up first. Otherwise the stored entry, already rolled to the timestamp, is
  // used, or an empty state when nothing is stored or storage is not ready.
  if (it != slotStates_.end()) return it->second;
  auto stored = loadSlotStateForSlotId(slotId, timestampMs);
  return slotStates_.emplace(std::move(key), stored ? std::move(*stored) : KavrelAdFrequencySlotState())
      .first->second;
}

// --- calendar windows -------------------------------------------------------------------------------

int64_t KavrelAdFrequencyManager::minuteStartForTimestampMs(int64_t timestampMs) const {
  return KavrelAdFrequencyCalendar::minuteStartForTimestampMs(timestampMs);
}

int64_t KavrelAdFrequencyManager::hourStartForTimestampMs(int64_t timestampMs) const {
  return KavrelAdFrequencyCalendar::hourStartForTimestampMs(timestampMs);
}

int64_t KavrelAdFrequencyManager::dayStartForTimestampMs(int64_t timestampMs) const {
  return KavrelAdFrequencyCalendar::dayStartForTimestampMs(timestampMs);
}

int64_t KavrelAdFrequencyManager::weekStartForTimestampMs(int64_t timestampMs) const {
  return KavrelAdFrequencyCalendar::weekStartForTimestampMs(timestampMs);
}

int64_t KavrelAdFrequencyManager::monthStartForTimestampMs(int64_t timestampMs) const {
  return KavrelAdFrequencyCalendar::monthStartForTimestampMs(timestampMs);
}

void KavrelAdFrequencyManager::resetSlotPeriodsIfNeeded(KavrelAdFrequencySlotState& state,
                                                        int64_t timestampMs) const {
  // Any change of window start resets the count, including a start earlier than the stored one. A
  // minute window from 10:05:00 seen at 10:06:12 restarts at 10:06:00 with count 0.
  auto roll = [](int64_t& count, int64_t& startMs, int64_t windowStart) {
    if (windowStart == startMs) return;
    count = 0;
    startMs = windowStart;
  };
  roll(state.minuteCount, state.minuteStartMs, minuteStartForTimestampMs(timestampMs));
  roll(state.hourCount, state.hourStartMs, hourStartForTimestampMs(timestampMs));
  roll(state.dayCount, state.dayStartMs, dayStartForTimestampMs(timestampMs));
  roll(state.weekCount, state.weekStartMs, weekStartForTimestampMs(timestampMs));
  roll(state.monthCount, state.monthStartMs, monthStartForTimestampMs(timestampMs));
}

void KavrelAdFrequencyManager::resetGlobalPeriodsIfNeededAtTimestampMs(int64_t timestampMs) {
  // Takes its own scope so the restore path can call it. On a new day, every per-type count resets
  // along with the app day count.
  LockScope scope(*this);
  const int64_t dayStart = dayStartForTimestampMs(timestampMs);
  if (dayStart != globalState_.appDayStartMs) {
    globalState_.appDayCount = 0;
    globalState_.appDayStartMs = dayStart;
    for (auto& [type, typeState] : globalState_.typeDayStates) typeState = {0, dayStart};
  }
  const int64_t monthStart = monthStartForTimestampMs(timestampMs);
  if (monthStart != globalState_.appMonthStartMs) {
    globalState_.appMonthCount = 0;
    globalState_.appMonthStartMs = monthStart;
  }
}

// --- persistence ------------------------------------------------------------------------------------

void KavrelAdFrequencyManager::persistSlotStateForSlotId(std::string_view slotId,
                                                         const KavrelAdFrequencySlotState& state) {
  LockScope scope(*this);
  // Before storage is initialised nothing is written and nothing is logged.
  if (!KavrelStorage::isInitialized() || slotId.empty()) return;
  const std::string text = foundation::serializeJson(state.storedJson());
  if (text.empty()) {
    logLocked(KavrelLogger::kLevelError, "serialize frequency state failed: %@", "unknown");
    return;
  }
  // putString takes the value first and the key second.
  KavrelStorage::edit()->putString(text, slotStorageKey(slotId))->apply();
  logLocked(KavrelLogger::kLevelDebug, "persist slot frequency: %@", slotId);
}

void KavrelAdFrequencyManager::persistGlobalState() {
  LockScope scope(*this);
  if (!KavrelStorage::isInitialized()) return;
  const std::string text = foundation::serializeJson(globalState_.storedJson());
  if (text.empty()) {
    logLocked(KavrelLogger::kLevelError, "serialize frequency state failed: %@", "unknown");
    return;
  }
  KavrelStorage::edit()->putString(text, kGlobalStorageKey)->apply();
  logLocked(KavrelLogger::kLevelDebug, "persist global frequency");
}

std::optional<KavrelAdFrequencySlotState> KavrelAdFrequencyManager::loadSlotStateForSlotId(
    std::string_view slotId, int64_t timestampMs) {
  LockScope scope(*this);
  // An empty or unparsable entry gives nothing, so the caller starts the slot from an empty state.
  if (!KavrelStorage::isInitialized() || slotId.empty()) return std::nullopt;
  auto object =
      parseStoredObject(KavrelStorage::stringForKey(slotStorageKey(slotId), ""), [&](const std::string& why) {
        logLocked(KavrelLogger::kLevelError, "parse frequency state failed: %@", why);
      });
  if (!object) return std::nullopt;
  auto state = KavrelAdFrequencySlotState::fromStoredJson(*object);
  // Counts from windows that ended while the state sat in storage are zeroed here.
  resetSlotPeriodsIfNeeded(state, timestampMs);
  logLocked(KavrelLogger::kLevelDebug, "restore slot frequency: %@", slotId);
  return state;
}

void KavrelAdFrequencyManager::restoreGlobalStateAtTimestampMs(int64_t timestampMs) {
  LockScope scope(*this);
  if (!KavrelStorage::isInitialized()) return;
  auto object =
      parseStoredObject(KavrelStorage::stringForKey(kGlobalStorageKey, ""), [&](const std::string& why) {
        logLocked(KavrelLogger::kLevelError, "parse frequency state failed: %@", why);
      });
  if (!object) return;
  // Replaces the in-memory global state as a whole. ensurePersistenceRestoredLockedAtTimestampMs
  // runs this once, before the first check or record.
  globalState_ = KavrelAdFrequencyGlobalState::fromStoredJson(*object);
  resetGlobalPeriodsIfNeededAtTimestampMs(timestampMs);
  logLocked(KavrelLogger::kLevelDebug, "restore global frequency: typeCount=%lu",
            globalState_.typeDayStates.size());
}

void KavrelAdFrequencyManager::ensurePersistenceRestoredLockedAtTimestampMs(int64_t timestampMs) {
  LockScope scope(*this);
  // Slot entries are not read here; slotStateLocked loads each one on first use.
  if (persistenceRestored_ || !KavrelStorage::isInitialized()) return;
  restoreGlobalStateAtTimestampMs(timestampMs);
  // Set once storage is initialised, even when no global entry was found. While storage is not
  // ready, every call tries again.
  persistenceRestored_ = true;
}

// --- test hooks -------------------------------------------------------------------------------------

std::optional<KavrelAdFrequencySlotState> KavrelAdFrequencyManager::slotStateForTesting(
    std::string_view slotId) const {
  // Returns copies, so tests cannot change the live state.
  LockScope scope(*this);
  auto it = slotStates_.find(std::string(slotId));
  if (it == slotStates_.end()) return std::nullopt;
  return it->second;
}

KavrelAdFrequencyGlobalState KavrelAdFrequencyManager::globalStateForTesting() const {
  LockScope scope(*this);
  return globalState_;
}

// --- recovery ---------------------------------------------------------------------------------------

bool KavrelAdFrequencyRecovery::recoverIfNeededWithManager(
    const std::shared_ptr<KavrelAdFrequencyManager>& manager, std::string_view slotId,
    std::string_view adType, std::string_view loadId,
    const std::shared_ptr<const KavrelFreqControlConfig>& slotConfig, int64_t errorCode) {
  // All three must hold: a manager, a slot config with recoverOnFailure set, and a recoverable
  // code. 20201 (network failure) qualifies, while 20401 (no fill) leaves the load counted.
  if (!manager || !slotConfig || !slotConfig->recoverOnFailure()) return false;
  if (!KavrelSdkError::shouldRecoverFrequencyOnLoadFailure(errorCode)) return false;
  return manager->unrecordLoadForSlotId(slotId, adType, loadId);
}
