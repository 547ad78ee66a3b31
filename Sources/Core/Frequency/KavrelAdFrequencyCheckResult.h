#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The caps a frequency check may name, in the order the check tests them.
inline constexpr const char* KavrelAdFrequencyDimensionRateLimit = "rate_limit";
inline constexpr const char* KavrelAdFrequencyDimensionGlobalAppDay = "global_app_day";
inline constexpr const char* KavrelAdFrequencyDimensionGlobalAppMonth = "global_app_month";
inline constexpr const char* KavrelAdFrequencyDimensionGlobalTypeDay = "global_type_day";
inline constexpr const char* KavrelAdFrequencyDimensionSlotMinute = "slot_minute";
inline constexpr const char* KavrelAdFrequencyDimensionSlotHour = "slot_hour";
inline constexpr const char* KavrelAdFrequencyDimensionSlotDay = "slot_day";
inline constexpr const char* KavrelAdFrequencyDimensionSlotWeek = "slot_week";
inline constexpr const char* KavrelAdFrequencyDimensionSlotMonth = "slot_month";

// The outcome of a frequency check: allowed, or the cap that blocked with its count (before this load)
// and its limit. The controllers turn a block into the frequency-limited load error.
//
// Immutable, shared as std::shared_ptr<const KavrelAdFrequencyCheckResult>; copying gives back the same
// object. Safe to read from any thread.
class KavrelAdFrequencyCheckResult : public std::enable_shared_from_this<KavrelAdFrequencyCheckResult> {
 public:
  // A result holding the values as given. Never fails.
  static std::shared_ptr<const KavrelAdFrequencyCheckResult> create(
      bool allowed, std::optional<std::string> blockedDimension, int64_t currentCount, int64_t maxCount);
  // Allowed, no dimension, 0 and 0. A new object on each call.
  static std::shared_ptr<const KavrelAdFrequencyCheckResult> allowedResult();
  // Not allowed, with the three values.
  static std::shared_ptr<const KavrelAdFrequencyCheckResult> blockedWithDimension(
      std::string blockedDimension, int64_t currentCount, int64_t maxCount);

  KavrelAdFrequencyCheckResult(const KavrelAdFrequencyCheckResult&) = delete;
  KavrelAdFrequencyCheckResult& operator=(const KavrelAdFrequencyCheckResult&) = delete;

  bool isAllowed() const { return allowed_; }
  // The blocking cap (one of the dimension names above); nothing when allowed.
  const std::optional<std::string>& blockedDimension() const { return blockedDimension_; }
  // The blocking window's count before this load; 0 when allowed.
  int64_t currentCount() const { return currentCount_; }
  // The blocking window's limit; 0 when allowed.
  int64_t maxCount() const { return maxCount_; }

  // The same object.
  std::shared_ptr<const KavrelAdFrequencyCheckResult> copy() const { return shared_from_this(); }

 private:
  KavrelAdFrequencyCheckResult() = default;

  bool allowed_ = true;
  std::optional<std::string> blockedDimension_;
  int64_t currentCount_ = 0;
  int64_t maxCount_ = 0;
};
