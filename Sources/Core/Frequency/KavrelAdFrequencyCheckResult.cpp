/*
 * Creates frequency-check results through one factory that fills a newly allocated object and
 * hands it out as const. The allowed and blocked shorthands are thin wrappers over that factory.
 */
#include "Sources/Core/Frequency/KavrelAdFrequencyCheckResult.h"

std::shared_ptr<const KavrelAdFrequencyCheckResult> KavrelAdFrequencyCheckResult::create(
    bool allowed, std::optional<std::string> blockedDimension, int64_t currentCount, int64_t maxCount) {
  // new is used because the constructor is private. The fields are set while the pointer is still
  // non-const, and cannot be changed after it is returned.
  std::shared_ptr<KavrelAdFrequencyCheckResult> result(new KavrelAdFrequencyCheckResult());
  result->allowed_ = allowed;
  result->blockedDimension_ = std::move(blockedDimension);
  result->currentCount_ = currentCount;
  result->maxCount_ = maxCount;
  return result;
}

std::shared_ptr<const KavrelAdFrequencyCheckResult> KavrelAdFrequencyCheckResult::allowedResult() {
  return create(true, std::nullopt, 0, 0);
}

std::shared_ptr<const KavrelAdFrequencyCheckResult> KavrelAdFrequencyCheckResult::blockedWithDimension(
    std::string blockedDimension, int64_t currentCount, int64_t maxCount) {
  return create(false, std::move(blockedDimension), currentCount, maxCount);
}
