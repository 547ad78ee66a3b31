#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The server's display settings of one ad exactly as they stand after the per-type bounds of the
// response conversion: every field is absent when the server did not send it, and nothing is defaulted
// here (readers that want a default read the ad's KavrelAdConfig). The formats read this where they must
// tell a value that was not sent from one that was. Part of KavrelAdResponseData.
// Immutable; any thread. Copying returns the same object.
class KavrelAdResponseConfig : public std::enable_shared_from_this<KavrelAdResponseConfig> {
 public:
  // Every stored field, in order. Times are ms unless the name says otherwise.
  struct Fields {
    std::optional<int64_t> splashDurationMs;
    std::optional<bool> fullScreenClickable;
    std::optional<bool> shakeEnabled;
    std::optional<double> shakeThreshold;
    std::optional<int64_t> shakeCooldownMs;
    std::optional<bool> ctaShow;
    std::optional<int64_t> ctaDelayMs;
    std::optional<bool> autoRefreshEnabled;
    std::optional<int64_t> refreshIntervalSec;
    std::optional<int64_t> skipDelayMs;
    std::optional<bool> muted;
    std::optional<bool> autoEndcard;
    std::optional<bool> showEndcardOnSkip;
    std::optional<std::string> recommendedLayout;
    std::optional<bool> closeButtonRequired;
    std::optional<bool> closeOnClick;
    std::optional<int64_t> closeDelayMs;
    std::optional<int64_t> endcardCloseDelayMs;
    std::optional<int64_t> rewardConditionPercent;
    std::optional<std::string> orientation;  // "portrait" or "landscape" as sent
    std::optional<int64_t> viewabilityMinDurationMs;
    std::optional<double> viewabilityMinRatio;
  };

  // Stores the fields as given. Never fails.
  static std::shared_ptr<const KavrelAdResponseConfig> create(Fields fields);

  KavrelAdResponseConfig(const KavrelAdResponseConfig&) = delete;
  KavrelAdResponseConfig& operator=(const KavrelAdResponseConfig&) = delete;

  const std::optional<int64_t>& splashDurationMs() const { return fields_.splashDurationMs; }
  const std::optional<bool>& fullScreenClickable() const { return fields_.fullScreenClickable; }
  const std::optional<bool>& shakeEnabled() const { return fields_.shakeEnabled; }
  const std::optional<double>& shakeThreshold() const { return fields_.shakeThreshold; }
  const std::optional<int64_t>& shakeCooldownMs() const { return fields_.shakeCooldownMs; }
  const std::optional<bool>& ctaShow() const { return fields_.ctaShow; }
  const std::optional<int64_t>& ctaDelayMs() const { return fields_.ctaDelayMs; }
  const std::optional<bool>& autoRefreshEnabled() const { return fields_.autoRefreshEnabled; }
  const std::optional<int64_t>& refreshIntervalSec() const { return fields_.refreshIntervalSec; }
  const std::optional<int64_t>& skipDelayMs() const { return fields_.skipDelayMs; }
  const std::optional<bool>& muted() const { return fields_.muted; }
  const std::optional<bool>& autoEndcard() const { return fields_.autoEndcard; }
  const std::optional<bool>& showEndcardOnSkip() const { return fields_.showEndcardOnSkip; }
  const std::optional<std::string>& recommendedLayout() const { return fields_.recommendedLayout; }
  const std::optional<bool>& closeButtonRequired() const { return fields_.closeButtonRequired; }
  const std::optional<bool>& closeOnClick() const { return fields_.closeOnClick; }
  const std::optional<int64_t>& closeDelayMs() const { return fields_.closeDelayMs; }
  const std::optional<int64_t>& endcardCloseDelayMs() const { return fields_.endcardCloseDelayMs; }
  const std::optional<int64_t>& rewardConditionPercent() const { return fields_.rewardConditionPercent; }
  const std::optional<std::string>& orientation() const { return fields_.orientation; }
  const std::optional<int64_t>& viewabilityMinDurationMs() const { return fields_.viewabilityMinDurationMs; }
  const std::optional<double>& viewabilityMinRatio() const { return fields_.viewabilityMinRatio; }

  std::shared_ptr<const KavrelAdResponseConfig> copy() const { return shared_from_this(); }

 private:
  explicit KavrelAdResponseConfig(Fields&& fields) : fields_(std::move(fields)) {}

  const Fields fields_;
};
