/*
 * Holds the counters of one slot and of the app, with helpers that keep a slot's rate-limit
 * timestamps and its load-id pairs in step. It also turns both states into the JSON objects kept
 * in storage and reads them back. Only calendar counts and window starts are written; rate-limit
 * timestamps and load-id pairs stay in memory. Reading is lenient: a non-object gives a default
 * state, and a missing or unreadable member reads as 0.
 */
#include "Sources/Core/Frequency/KavrelAdFrequencyState.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.h"

namespace foundation = kavrel::platform::foundation;
using nlohmann::json;

namespace {

// A missing member, or one from which `integerValue` yields no value, counts as 0.
int64_t countMember(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return 0;
  return foundation::integerValue(*it).value_or(0);
}

// Window starts are read as long long values; a missing or unreadable start reads as 0, so the
// roll after loading resets that window.
int64_t startMember(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return 0;
  return foundation::longLongValue(*it).value_or(0);
}

}  // namespace

// Linear scan in insertion order; the first pair with that id wins.
std::optional<int64_t> KavrelAdFrequencySlotState::timestampForLoadId(std::string_view loadId) const {
  for (const auto& [id, timestamp] : rateLimitTimestampsByLoadId) {
    if (id == loadId) return timestamp;
  }
  return std::nullopt;
}

// Keeps each id at most once: an id already present gets the new time in place and keeps its
// position; otherwise the pair is appended.
void KavrelAdFrequencySlotState::mapLoadId(const std::string& loadId, int64_t timestampMs) {
  for (auto& [id, timestamp] : rateLimitTimestampsByLoadId) {
    if (id == loadId) {
      timestamp = timestampMs;
      return;
    }
  }
  rateLimitTimestampsByLoadId.emplace_back(loadId, timestampMs);
}

void KavrelAdFrequencySlotState::removeLoadId(std::string_view loadId) {
  auto it = std::find_if(rateLimitTimestampsByLoadId.begin(), rateLimitTimestampsByLoadId.end(),
                         [&](const auto& entry) { return entry.first == loadId; });
  if (it != rateLimitTimestampsByLoadId.end()) rateLimitTimestampsByLoadId.erase(it);
}

// When two loads share a millisecond, only the pair inserted first is erased, one per dropped
// timestamp.
void KavrelAdFrequencySlotState::removeFirstMappingToTimestamp(int64_t timestampMs) {
  auto it = std::find_if(rateLimitTimestampsByLoadId.begin(), rateLimitTimestampsByLoadId.end(),
                         [&](const auto& entry) { return entry.second == timestampMs; });
  if (it != rateLimitTimestampsByLoadId.end()) rateLimitTimestampsByLoadId.erase(it);
}

// Pops the front timestamp and one pair with that time, so the pairs keep no load that has left
// the window. On an empty window it does nothing.
void KavrelAdFrequencySlotState::dropOldestTimestamp() {
  if (rateLimitTimestamps.empty()) return;
  const int64_t oldest = rateLimitTimestamps.front();
  rateLimitTimestamps.pop_front();
  removeFirstMappingToTimestamp(oldest);
}

// Rate-limit timestamps and load ids are left out, which is why that window restarts empty in a
// new process.
json KavrelAdFrequencySlotState::storedJson() const {
  return json{{"minuteCount", minuteCount},  {"minuteStartMs", minuteStartMs}, {"hourCount", hourCount},
              {"hourStartMs", hourStartMs},  {"dayCount", dayCount},           {"dayStartMs", dayStartMs},
              {"weekCount", weekCount},      {"weekStartMs", weekStartMs},     {"monthCount", monthCount},
              {"monthStartMs", monthStartMs}};
}

KavrelAdFrequencySlotState KavrelAdFrequencySlotState::fromStoredJson(const json& object) {
  KavrelAdFrequencySlotState state;
  if (!object.is_object()) return state;
  state.minuteCount = countMember(object, "minuteCount");
  state.minuteStartMs = startMember(object, "minuteStartMs");
  state.hourCount = countMember(object, "hourCount");
  state.hourStartMs = startMember(object, "hourStartMs");
  state.dayCount = countMember(object, "dayCount");
  state.dayStartMs = startMember(object, "dayStartMs");
  state.weekCount = countMember(object, "weekCount");
  state.weekStartMs = startMember(object, "weekStartMs");
  state.monthCount = countMember(object, "monthCount");
  state.monthStartMs = startMember(object, "monthStartMs");
  return state;
}

json KavrelAdFrequencyGlobalState::storedJson() const {
  json types = json::object();
  for (const auto& [type, typeState] : typeDayStates) {
    types[type] = json{{"dayCount", typeState.dayCount}, {"dayStartMs", typeState.dayStartMs}};
  }
  return json{{"appDayCount", appDayCount},
              {"appDayStartMs", appDayStartMs},
              {"appMonthCount", appMonthCount},
              {"appMonthStartMs", appMonthStartMs},
              {"typeDayStates", std::move(types)}};
}

KavrelAdFrequencyGlobalState KavrelAdFrequencyGlobalState::fromStoredJson(const json& object) {
  KavrelAdFrequencyGlobalState state;
  if (!object.is_object()) return state;
  state.appDayCount = countMember(object, "appDayCount");
  state.appDayStartMs = startMember(object, "appDayStartMs");
  state.appMonthCount = countMember(object, "appMonthCount");
  state.appMonthStartMs = startMember(object, "appMonthStartMs");
  auto types = object.find("typeDayStates");
  if (types != object.end() && types->is_object()) {
    for (const auto& [type, value] : types->items()) {
      // A type entry that isn't an object is skipped rather than read as zeros.
      if (!value.is_object()) continue;
      // Missing per-type members read as 0, like the app-level ones.
      state.typeDayStates[type] = {countMember(value, "dayCount"), startMember(value, "dayStartMs")};
    }
  }
  return state;
}
