#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// The publisher's report of a bidding outcome, handed to the facade's recordBidResult. The strings are
// kept exactly as given (not trimmed or validated). Immutable, shared as
// std::shared_ptr<const KavrelBidResult>; copying gives back the same object. Safe to read from any
// thread.
class KavrelBidResult : public std::enable_shared_from_this<KavrelBidResult> {
 public:
  // A new record holding copies of the arguments; `userInfo` that is not a JSON object (null included)
  // becomes an empty object. Never fails.
  static std::shared_ptr<const KavrelBidResult> create(
      std::optional<std::string> adType, std::optional<std::string> slotId, std::optional<std::string> loadId,
      bool win, std::optional<std::string> winPrice, std::optional<std::string> secondPrice,
      std::optional<std::string> lossReason, const nlohmann::json& userInfo);

  ~KavrelBidResult();
  KavrelBidResult(const KavrelBidResult&) = delete;
  KavrelBidResult& operator=(const KavrelBidResult&) = delete;

  bool isWin() const { return win_; }
  const std::optional<std::string>& adType() const { return adType_; }
  const std::optional<std::string>& slotId() const { return slotId_; }
  const std::optional<std::string>& loadId() const { return loadId_; }
  const std::optional<std::string>& winPrice() const { return winPrice_; }
  const std::optional<std::string>& secondPrice() const { return secondPrice_; }
  const std::optional<std::string>& lossReason() const { return lossReason_; }
  // The publisher's extra values: always a JSON object.
  const nlohmann::json& userInfo() const { return *userInfo_; }

  // The same object.
  std::shared_ptr<const KavrelBidResult> copy() const { return shared_from_this(); }

 private:
  KavrelBidResult() = default;

  bool win_ = false;
  std::optional<std::string> adType_;
  std::optional<std::string> slotId_;
  std::optional<std::string> loadId_;
  std::optional<std::string> winPrice_;
  std::optional<std::string> secondPrice_;
  std::optional<std::string> lossReason_;
  std::unique_ptr<const nlohmann::json> userInfo_;
};
