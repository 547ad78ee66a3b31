/*
 * Builds an immutable bid outcome from the given fields. The user info is stored as a JSON object
 * behind a pointer to const, so it cannot change after creation.
 */
#include <KavrelAdSDK/KavrelBidResult.h>

#include <nlohmann/json.hpp>

// The destructor is defined in this file, which includes the full json header, so the json member
// is destroyed where its type is complete.
KavrelBidResult::~KavrelBidResult() = default;

std::shared_ptr<const KavrelBidResult> KavrelBidResult::create(
    std::optional<std::string> adType, std::optional<std::string> slotId, std::optional<std::string> loadId,
    bool win, std::optional<std::string> winPrice, std::optional<std::string> secondPrice,
    std::optional<std::string> lossReason, const nlohmann::json& userInfo) {
  std::shared_ptr<KavrelBidResult> result(new KavrelBidResult());
  result->win_ = win;
  result->adType_ = std::move(adType);
  result->slotId_ = std::move(slotId);
  result->loadId_ = std::move(loadId);
  result->winPrice_ = std::move(winPrice);
  result->secondPrice_ = std::move(secondPrice);
  result->lossReason_ = std::move(lossReason);
  // Any userInfo that is not a JSON object (null, an array, a string) is replaced by an empty
  // object, so the stored value is always an object.
  result->userInfo_ =
      std::make_unique<const nlohmann::json>(userInfo.is_object() ? userInfo : nlohmann::json::object());
  return result;
}
