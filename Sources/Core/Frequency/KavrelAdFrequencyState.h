#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The counters the frequency manager keeps, and the JSON form in which the calendar counters survive in
// storage. These are plain mutable values: the manager owns every instance and guards it with its lock;
// nothing else holds them.

// One slot's counters. A window's count belongs to the window starting at its `...StartMs` (0 before the
// first use); the rate-limit list and its load-id map live in memory only.
struct KavrelAdFrequencySlotState {
  // The most timestamps the rate-limit list keeps; the oldest go first.
  static constexpr size_t kMaxRateLimitTimestamps = 100;

  int64_t minuteCount = 0;
  int64_t minuteStartMs = 0;
  int64_t hourCount = 0;
  int64_t hourStartMs = 0;
  int64_t dayCount = 0;
  int64_t dayStartMs = 0;
  int64_t weekCount = 0;
  int64_t weekStartMs = 0;
  int64_t monthCount = 0;
  int64_t monthStartMs = 0;
  // Times (ms since 1970) of the loads in the sliding window, in recording order.
  std::deque<int64_t> rateLimitTimestamps;
  // Load id to the timestamp it recorded, in insertion order (lookups by value take the first match).
  std::vector<std::pair<std::string, int64_t>> rateLimitTimestampsByLoadId;

  // The timestamp `loadId` recorded, if any.
  std::optional<int64_t> timestampForLoadId(std::string_view loadId) const;
  // Maps `loadId` to `timestampMs`, replacing an earlier mapping of the same id in place.
  void mapLoadId(const std::string& loadId, int64_t timestampMs);
  void removeLoadId(std::string_view loadId);
  // Removes the first mapping (in insertion order) whose timestamp equals `timestampMs`.
  void removeFirstMappingToTimestamp(int64_t timestampMs);
  // Removes the oldest list entry and the first mapping pointing at it. Nothing when the list is empty.
  void dropOldestTimestamp();

  // The ten-member stored object (counts and starts only).
  nlohmann::json storedJson() const;
  // A new state from a stored object: each count read with integerValue, each start with longLongValue
  // (a string "7" gives 7, true gives 1); a missing member or one that can't be read gives 0.
  static KavrelAdFrequencySlotState fromStoredJson(const nlohmann::json& object);
};

// One ad type's counter for the current day.
struct KavrelAdFrequencyTypeDayState {
  int64_t dayCount = 0;
  int64_t dayStartMs = 0;
};

// The app-wide counters: loads per day and month, and per ad type per day.
struct KavrelAdFrequencyGlobalState {
  int64_t appDayCount = 0;
  int64_t appDayStartMs = 0;
  int64_t appMonthCount = 0;
  int64_t appMonthStartMs = 0;
  std::map<std::string, KavrelAdFrequencyTypeDayState, std::less<>> typeDayStates;

  // The five-member stored object; "typeDayStates" holds {"dayCount", "dayStartMs"} per type.
  nlohmann::json storedJson() const;
  // A new state from a stored object, read as leniently as the slot state. Type states come only from a
  // "typeDayStates" object, one per member whose value is an object; anything else there adds none.
  static KavrelAdFrequencyGlobalState fromStoredJson(const nlohmann::json& object);
};
