#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// The app-wide frequency caps: loads per app per calendar day and month, and loads per ad type per
// calendar day. A limit of 0 or below sets no cap.
//
// Immutable, shared as std::shared_ptr<const KavrelAdFrequencyGlobalConfig>; copying gives back the same
// object. Safe to read from any thread. Owns its copy of the per-type table.
class KavrelAdFrequencyGlobalConfig : public std::enable_shared_from_this<KavrelAdFrequencyGlobalConfig> {
 public:
  using TypeDayLimits = std::map<std::string, int64_t, std::less<>>;

  // A configuration holding the values as given (the table is copied). Never fails.
  static std::shared_ptr<const KavrelAdFrequencyGlobalConfig> create(int64_t appDayLimit,
                                                                     int64_t appMonthLimit,
                                                                     TypeDayLimits typeDayLimits = {});
  // No caps: -1, -1 and an empty table. A new object on each call.
  static std::shared_ptr<const KavrelAdFrequencyGlobalConfig> defaultConfig();

  KavrelAdFrequencyGlobalConfig(const KavrelAdFrequencyGlobalConfig&) = delete;
  KavrelAdFrequencyGlobalConfig& operator=(const KavrelAdFrequencyGlobalConfig&) = delete;

  int64_t appDayLimit() const { return appDayLimit_; }
  int64_t appMonthLimit() const { return appMonthLimit_; }
  const TypeDayLimits& typeDayLimits() const { return typeDayLimits_; }

  // The day cap of `adType`: its table entry, or -1 for an empty type or one the table doesn't hold.
  int64_t dayLimitForAdType(std::string_view adType) const;

  // The same object.
  std::shared_ptr<const KavrelAdFrequencyGlobalConfig> copy() const { return shared_from_this(); }

 private:
  KavrelAdFrequencyGlobalConfig() = default;

  int64_t appDayLimit_ = -1;
  int64_t appMonthLimit_ = -1;
  TypeDayLimits typeDayLimits_;
};
