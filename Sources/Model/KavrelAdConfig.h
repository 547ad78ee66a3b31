#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Sources/Model/KavrelAdConfigBounds.h"

// The two native type names the display configuration tells apart (the other four are KavrelAdType's).
inline constexpr const char* KavrelAdConfigAdTypeNativeTemplate = "native_template";
inline constexpr const char* KavrelAdConfigAdTypeNativeSelfRender = "native_self_render";

class KavrelAdConfigBuilder;

// The 22 display settings of one ad, shared by the configuration and its builder. Times are in ms unless
// the name says otherwise; the defaults are those of an ad without a type.
struct KavrelAdConfigFields {
  int64_t skipDelayMs = 5000;
  int64_t endCardCloseDelayMs = 0;
  int64_t rewardConditionPercent = 90;
  std::optional<std::string> orientation = "portrait";  // "portrait" or "landscape", stored as given
  bool muted = false;
  bool autoEndCard = true;
  int64_t closeDelayMs = 0;
  int64_t splashDurationMs = 5000;
  bool ctaShow = true;
  int64_t ctaDelayMs = 0;
  bool autoRefreshEnabled = false;
  int64_t refreshIntervalSec = 0;  // 0 means no refresh
  bool showEndCardOnSkip = false;
  bool fullScreenClickable = false;
  bool shakeEnabled = false;
  double shakeThreshold = 15.0;
  int64_t shakeCooldownMs = 1500;
  std::optional<std::string> recommendedLayout = "";
  bool closeButtonRequired = false;
  int64_t viewabilityMinDurationMs = 1000;
  double viewabilityMinRatio = 0.5;   // visible share of the view, 0..1
  std::optional<std::string> adType;  // the type whose defaults and bounds apply
};

// The display configuration of one loaded ad: splash duration, when the skip, close and call-to-action
// controls appear, mute, end card, reward threshold, shake-to-click, banner refresh and the viewability
// rule. Built from a KavrelAdConfigBuilder; building corrects every value outside its bounds for the ad
// type (KavrelAdConfigBounds, which logs each correction in debug mode). Fields the type's rule doesn't
// bound stay as given.
//
// Immutable, shared as std::shared_ptr<const KavrelAdConfig>; safe to read from any thread. Unlike the
// other values, `copy()` makes a new equal object.
class KavrelAdConfig : public std::enable_shared_from_this<KavrelAdConfig> {
 public:
  // A builder with the plain defaults (`builderForAdType(nullopt)`).
  static std::shared_ptr<KavrelAdConfigBuilder> builder();
  // A builder with the plain defaults, then those of `adType` ("reward_video": end-card close 3000 ms,
  // auto end card and end card on skip on; "interstitial": both off).
  static std::shared_ptr<KavrelAdConfigBuilder> builderForAdType(std::optional<std::string> adType);
  static std::shared_ptr<const KavrelAdConfig> defaultConfig();
  static std::shared_ptr<const KavrelAdConfig> defaultConfigForAdType(std::optional<std::string> adType);
  // The builder's 22 values, sanitised for its ad type. Never fails.
  static std::shared_ptr<const KavrelAdConfig> createWithBuilder(const KavrelAdConfigBuilder& builder);
  // The values a builder of `adType` starts with.
  static KavrelAdConfigFields defaultFieldsForAdType(std::optional<std::string> adType);
  // What a builder holding `fields` builds, without making the builder: for a caller that sets the values
  // itself (the answer conversion makes one configuration for every ad). Never fails.
  static std::shared_ptr<const KavrelAdConfig> createWithFields(KavrelAdConfigFields fields);

  KavrelAdConfig(const KavrelAdConfig&) = delete;
  KavrelAdConfig& operator=(const KavrelAdConfig&) = delete;

  int64_t skipDelayMs() const { return fields_.skipDelayMs; }
  int64_t endCardCloseDelayMs() const { return fields_.endCardCloseDelayMs; }
  int64_t rewardConditionPercent() const { return fields_.rewardConditionPercent; }
  const std::optional<std::string>& orientation() const { return fields_.orientation; }
  bool isMuted() const { return fields_.muted; }
  bool isAutoEndCard() const { return fields_.autoEndCard; }
  int64_t closeDelayMs() const { return fields_.closeDelayMs; }
  int64_t splashDurationMs() const { return fields_.splashDurationMs; }
  bool isCtaShow() const { return fields_.ctaShow; }
  int64_t ctaDelayMs() const { return fields_.ctaDelayMs; }
  bool isAutoRefreshEnabled() const { return fields_.autoRefreshEnabled; }
  int64_t refreshIntervalSec() const { return fields_.refreshIntervalSec; }
  bool isShowEndCardOnSkip() const { return fields_.showEndCardOnSkip; }
  bool isFullScreenClickable() const { return fields_.fullScreenClickable; }
  bool isShakeEnabled() const { return fields_.shakeEnabled; }
  double shakeThreshold() const { return fields_.shakeThreshold; }
  int64_t shakeCooldownMs() const { return fields_.shakeCooldownMs; }
  const std::optional<std::string>& recommendedLayout() const { return fields_.recommendedLayout; }
  bool isCloseButtonRequired() const { return fields_.closeButtonRequired; }
  int64_t viewabilityMinDurationMs() const { return fields_.viewabilityMinDurationMs; }
  double viewabilityMinRatio() const { return fields_.viewabilityMinRatio; }
  const std::optional<std::string>& adType() const { return fields_.adType; }

  // A new configuration, built from a builder of the same type holding every value of this one; it equals
  // this one and logs nothing (sanitising is idempotent).
  std::shared_ptr<const KavrelAdConfig> copy() const;
  // "AdConfig{skipDelayMs=…, …, viewabilityMinRatio=…}" with every field but the ad type.
  std::string description() const;
  // Field by field, the ad type included (two NaN doubles count as equal).
  bool operator==(const KavrelAdConfig& other) const;

 private:
  explicit KavrelAdConfig(KavrelAdConfigFields&& fields) : fields_(std::move(fields)) {}
  void sanitize();

  KavrelAdConfigFields fields_;
};

// Collects the values of one KavrelAdConfig. Mutable; used by one thread. `build` may be called again.
class KavrelAdConfigBuilder : public std::enable_shared_from_this<KavrelAdConfigBuilder> {
 public:
  // The plain defaults, then those of `adType` (see KavrelAdConfig::builderForAdType).
  static std::shared_ptr<KavrelAdConfigBuilder> create(std::optional<std::string> adType = std::nullopt);

  KavrelAdConfigBuilder(const KavrelAdConfigBuilder&) = delete;
  KavrelAdConfigBuilder& operator=(const KavrelAdConfigBuilder&) = delete;

  // Chained setters: each stores the value as given and returns this builder.
  std::shared_ptr<KavrelAdConfigBuilder> withSkipDelayMs(int64_t value);
  std::shared_ptr<KavrelAdConfigBuilder> withEndCardCloseDelayMs(int64_t value);
  std::shared_ptr<KavrelAdConfigBuilder> withRewardConditionPercent(int64_t value);
  std::shared_ptr<KavrelAdConfigBuilder> withOrientation(std::optional<std::string> value);
  std::shared_ptr<KavrelAdConfigBuilder> withMuted(bool value);
  std::shared_ptr<KavrelAdConfigBuilder> withAutoEndCard(bool value);
  std::shared_ptr<KavrelAdConfigBuilder> withCloseDelayMs(int64_t value);
  std::shared_ptr<KavrelAdConfigBuilder> withSplashDurationMs(int64_t value);
  std::shared_ptr<KavrelAdConfigBuilder> withCtaShow(bool value);
  std::shared_ptr<KavrelAdConfigBuilder> withCtaDelayMs(int64_t value);
  std::shared_ptr<KavrelAdConfigBuilder> withAutoRefreshEnabled(bool value);
  std::shared_ptr<KavrelAdConfigBuilder> withRefreshIntervalSec(int64_t value);
  std::shared_ptr<KavrelAdConfigBuilder> withShowEndCardOnSkip(bool value);
  std::shared_ptr<KavrelAdConfigBuilder> withFullScreenClickable(bool value);
  std::shared_ptr<KavrelAdConfigBuilder> withShakeEnabled(bool value);
  std::shared_ptr<KavrelAdConfigBuilder> withShakeThreshold(double value);
  std::shared_ptr<KavrelAdConfigBuilder> withShakeCooldownMs(int64_t value);
  std::shared_ptr<KavrelAdConfigBuilder> withRecommendedLayout(std::optional<std::string> value);
  std::shared_ptr<KavrelAdConfigBuilder> withCloseButtonRequired(bool value);
  std::shared_ptr<KavrelAdConfigBuilder> withViewabilityMinDurationMs(int64_t value);
  std::shared_ptr<KavrelAdConfigBuilder> withViewabilityMinRatio(double value);

  // Plain setters, for callers that don't chain.
  void setSkipDelayMs(int64_t value) { fields_.skipDelayMs = value; }
  void setEndCardCloseDelayMs(int64_t value) { fields_.endCardCloseDelayMs = value; }
  void setRewardConditionPercent(int64_t value) { fields_.rewardConditionPercent = value; }
  void setOrientation(std::optional<std::string> value) { fields_.orientation = std::move(value); }
  void setMuted(bool value) { fields_.muted = value; }
  void setAutoEndCard(bool value) { fields_.autoEndCard = value; }
  void setCloseDelayMs(int64_t value) { fields_.closeDelayMs = value; }
  void setSplashDurationMs(int64_t value) { fields_.splashDurationMs = value; }
  void setCtaShow(bool value) { fields_.ctaShow = value; }
  void setCtaDelayMs(int64_t value) { fields_.ctaDelayMs = value; }
  void setAutoRefreshEnabled(bool value) { fields_.autoRefreshEnabled = value; }
  void setRefreshIntervalSec(int64_t value) { fields_.refreshIntervalSec = value; }
  void setShowEndCardOnSkip(bool value) { fields_.showEndCardOnSkip = value; }
  void setFullScreenClickable(bool value) { fields_.fullScreenClickable = value; }
  void setShakeEnabled(bool value) { fields_.shakeEnabled = value; }
  void setShakeThreshold(double value) { fields_.shakeThreshold = value; }
  void setShakeCooldownMs(int64_t value) { fields_.shakeCooldownMs = value; }
  void setRecommendedLayout(std::optional<std::string> value) {
    fields_.recommendedLayout = std::move(value);
  }
  void setCloseButtonRequired(bool value) { fields_.closeButtonRequired = value; }
  void setViewabilityMinDurationMs(int64_t value) { fields_.viewabilityMinDurationMs = value; }
  void setViewabilityMinRatio(double value) { fields_.viewabilityMinRatio = value; }

  // The values as they stand (not yet sanitised).
  int64_t skipDelayMs() const { return fields_.skipDelayMs; }
  int64_t endCardCloseDelayMs() const { return fields_.endCardCloseDelayMs; }
  int64_t rewardConditionPercent() const { return fields_.rewardConditionPercent; }
  const std::optional<std::string>& orientation() const { return fields_.orientation; }
  bool isMuted() const { return fields_.muted; }
  bool isAutoEndCard() const { return fields_.autoEndCard; }
  int64_t closeDelayMs() const { return fields_.closeDelayMs; }
  int64_t splashDurationMs() const { return fields_.splashDurationMs; }
  bool isCtaShow() const { return fields_.ctaShow; }
  int64_t ctaDelayMs() const { return fields_.ctaDelayMs; }
  bool isAutoRefreshEnabled() const { return fields_.autoRefreshEnabled; }
  int64_t refreshIntervalSec() const { return fields_.refreshIntervalSec; }
  bool isShowEndCardOnSkip() const { return fields_.showEndCardOnSkip; }
  bool isFullScreenClickable() const { return fields_.fullScreenClickable; }
  bool isShakeEnabled() const { return fields_.shakeEnabled; }
  double shakeThreshold() const { return fields_.shakeThreshold; }
  int64_t shakeCooldownMs() const { return fields_.shakeCooldownMs; }
  const std::optional<std::string>& recommendedLayout() const { return fields_.recommendedLayout; }
  bool isCloseButtonRequired() const { return fields_.closeButtonRequired; }
  int64_t viewabilityMinDurationMs() const { return fields_.viewabilityMinDurationMs; }
  double viewabilityMinRatio() const { return fields_.viewabilityMinRatio; }
  const std::optional<std::string>& adType() const { return fields_.adType; }
  const KavrelAdConfigFields& fields() const { return fields_; }

  // A new configuration from these values (KavrelAdConfig::createWithBuilder).
  std::shared_ptr<const KavrelAdConfig> build() const;

 private:
  friend class KavrelAdConfig;
  KavrelAdConfigBuilder() = default;

  KavrelAdConfigFields fields_;
};
