/*
 * Makes display configurations in two steps. A builder starts from the plain defaults overlaid
 * with its ad type's defaults and collects values through chained or plain setters. `build` then
 * copies those fields into a new configuration, whose sanitize pass bounds them by the ad type's
 * rule. createWithFields takes the same path without a builder. Configurations are handed out only
 * as shared_ptr to const, so sanitising is the only time their fields change; copy, equality and
 * description just read the stored fields.
 */
#include "Sources/Model/KavrelAdConfig.h"

#include <KavrelAdSDK/KavrelAdType.h>

#include <cmath>

#include "Platform/Foundation/Format.h"

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

// NaN never equals itself. A type whose rule leaves shakeThreshold unbounded keeps a NaN as given,
// and without the isnan branch such a configuration would not equal its own copy.
bool sameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

// --- KavrelAdConfig ---------------------------------------------------------------------------------

std::shared_ptr<KavrelAdConfigBuilder> KavrelAdConfig::builder() { return builderForAdType(std::nullopt); }

std::shared_ptr<KavrelAdConfigBuilder> KavrelAdConfig::builderForAdType(std::optional<std::string> adType) {
  return KavrelAdConfigBuilder::create(std::move(adType));
}

std::shared_ptr<const KavrelAdConfig> KavrelAdConfig::defaultConfig() { return builder()->build(); }

std::shared_ptr<const KavrelAdConfig> KavrelAdConfig::defaultConfigForAdType(
    std::optional<std::string> adType) {
  return builderForAdType(std::move(adType))->build();
}

std::shared_ptr<const KavrelAdConfig> KavrelAdConfig::createWithBuilder(
    const KavrelAdConfigBuilder& builder) {
  // builder.fields_ is copied into the by-value parameter, so the builder is left untouched and
  // may build again.
  return createWithFields(builder.fields_);
}

KavrelAdConfigFields KavrelAdConfig::defaultFieldsForAdType(std::optional<std::string> adType) {
  KavrelAdConfigFields f;
  f.adType = std::move(adType);
  // A nullopt adType compares unequal to every type name, so it keeps the struct defaults. Only
  // these two types change anything, and interstitial only turns two flags off.
  if (f.adType == KavrelAdTypeRewardVideo) {
    f.endCardCloseDelayMs = 3000;
    f.autoEndCard = true;
    f.showEndCardOnSkip = true;
  } else if (f.adType == KavrelAdTypeInterstitial) {
    f.autoEndCard = false;
    f.showEndCardOnSkip = false;
  }
  return f;
}

std::shared_ptr<const KavrelAdConfig> KavrelAdConfig::createWithFields(KavrelAdConfigFields fields) {
  // One allocation for the object and its reference count (every ad of an answer builds one); the local
  // class may call the private constructor.
  struct Shared : KavrelAdConfig {
    explicit Shared(KavrelAdConfigFields&& fields) : KavrelAdConfig(std::move(fields)) {}
  };
  std::shared_ptr<KavrelAdConfig> config = std::make_shared<Shared>(std::move(fields));
  // Sanitising has to happen here, while the pointer is still non-const; once it is returned as
  // pointer-to-const, the fields can no longer change.
  config->sanitize();
  return config;
}

void KavrelAdConfig::sanitize() {
  using Bounds = KavrelAdConfigBounds;
  // The viewability pair is bounded for every type, self-render included, before the type's own
  // rule runs.
  auto& f = fields_;
  f.viewabilityMinDurationMs =
      Bounds::nonNegativeIntegerForField("viewability_min_duration_ms", f.viewabilityMinDurationMs);
  f.viewabilityMinRatio = Bounds::ratioForField("viewability_min_ratio", f.viewabilityMinRatio);

  // Each lambda bounds one field in place and runs only in the branches that call it. A field a
  // branch doesn't call keeps the value it was built with; for example, a reward_video config
  // keeps a negative splashDurationMs.
  auto skipDelay = [&] {
    f.skipDelayMs = Bounds::nonNegativeIntegerForField("skip_delay_ms", f.skipDelayMs);
  };
  auto endCardCloseDelay = [&] {
    f.endCardCloseDelayMs =
        Bounds::nonNegativeIntegerForField("endcard_close_delay_ms", f.endCardCloseDelayMs);
  };
  auto rewardCondition = [&] {
    f.rewardConditionPercent = Bounds::percentForField("reward_condition_percent", f.rewardConditionPercent);
  };
  auto closeDelay = [&] {
    f.closeDelayMs = Bounds::nonNegativeLongLongForField("close_delay_ms", f.closeDelayMs);
  };
  auto splashDuration = [&] {
    f.splashDurationMs = Bounds::nonNegativeIntegerForField("splash_duration_ms", f.splashDurationMs);
  };
  auto ctaDelay = [&] { f.ctaDelayMs = Bounds::nonNegativeIntegerForField("cta_delay_ms", f.ctaDelayMs); };
  auto shakeThreshold = [&] {
    // A NaN or infinite threshold falls back to the struct default of 15.0 instead of being
    // clamped.
    f.shakeThreshold = Bounds::nonNegativeFloatForField("shake_threshold", f.shakeThreshold, 15.0);
  };
  auto shakeCooldown = [&] {
    f.shakeCooldownMs = Bounds::nonNegativeIntegerForField("shake_cooldown_ms", f.shakeCooldownMs);
  };

  // A missing type and an unknown one take the same (last) rule.
  const std::string_view type = f.adType ? std::string_view(*f.adType) : std::string_view();
  // Example: a reward_video config with rewardConditionPercent 150 and skipDelayMs -1 builds with
  // 100 and 0, and logs both corrections.
  if (type == KavrelAdTypeRewardVideo) {
    skipDelay();
    endCardCloseDelay();
    rewardCondition();
    ctaDelay();
  } else if (type == KavrelAdTypeInterstitial) {
    skipDelay();
    closeDelay();
    endCardCloseDelay();
    ctaDelay();
  } else if (type == KavrelAdTypeSplash) {
    splashDuration();
    ctaDelay();
    shakeThreshold();
    shakeCooldown();
  } else if (type == KavrelAdTypeBanner) {
    // Only banners use the rule that lifts a small positive interval to the minimum; the last
    // branch merely clamps negatives to 0.
    f.refreshIntervalSec = Bounds::bannerRefreshIntervalForValue(f.refreshIntervalSec);
  } else if (type == KavrelAdConfigAdTypeNativeTemplate) {
    ctaDelay();
    closeDelay();
  } else if (type == KavrelAdConfigAdTypeNativeSelfRender) {
    // The self-render format draws its own controls: nothing of the display settings is bounded here.
  } else {
    skipDelay();
    endCardCloseDelay();
    rewardCondition();
    closeDelay();
    splashDuration();
    ctaDelay();
    f.refreshIntervalSec = Bounds::nonNegativeIntegerForField("refresh_interval_sec", f.refreshIntervalSec);
    shakeThreshold();
    shakeCooldown();
  }
}

std::shared_ptr<const KavrelAdConfig> KavrelAdConfig::copy() const {
  // The type defaults are then replaced wholesale, so the copy matches the original in every
  // field, adType included.
  auto builder = builderForAdType(fields_.adType);
  builder->fields_ = fields_;
  return builder->build();
}

std::string KavrelAdConfig::description() const {
  const auto& f = fields_;
  // Booleans go through boolText to print as true/false. adType isn't printed, so two
  // configurations that differ only in type give the same text.
  return kavrel::platform::foundation::stringWithFormat(
      "AdConfig{skipDelayMs=%ld, endCardCloseDelayMs=%ld, rewardConditionPercent=%ld, orientation='%@', "
      "muted=%@, autoEndCard=%@, closeDelayMs=%lld, splashDurationMs=%ld, ctaShow=%@, ctaDelayMs=%ld, "
      "autoRefreshEnabled=%@, refreshIntervalSec=%ld, showEndCardOnSkip=%@, fullScreenClickable=%@, "
      "shakeEnabled=%@, shakeThreshold=%g, shakeCooldownMs=%ld, recommendedLayout='%@', "
      "closeButtonRequired=%@, viewabilityMinDurationMs=%ld, viewabilityMinRatio=%g}",
      f.skipDelayMs, f.endCardCloseDelayMs, f.rewardConditionPercent, f.orientation, boolText(f.muted),
      boolText(f.autoEndCard), f.closeDelayMs, f.splashDurationMs, boolText(f.ctaShow), f.ctaDelayMs,
      boolText(f.autoRefreshEnabled), f.refreshIntervalSec, boolText(f.showEndCardOnSkip),
      boolText(f.fullScreenClickable), boolText(f.shakeEnabled), f.shakeThreshold, f.shakeCooldownMs,
      f.recommendedLayout, boolText(f.closeButtonRequired), f.viewabilityMinDurationMs,
      f.viewabilityMinRatio);
}

bool KavrelAdConfig::operator==(const KavrelAdConfig& other) const {
  const auto& a = fields_;
  const auto& b = other.fields_;
  // Any field added to KavrelAdConfigFields has to be added here too, or equality will ignore it.
  return a.skipDelayMs == b.skipDelayMs && a.endCardCloseDelayMs == b.endCardCloseDelayMs &&
         a.rewardConditionPercent == b.rewardConditionPercent && a.orientation == b.orientation &&
         a.muted == b.muted && a.autoEndCard == b.autoEndCard && a.closeDelayMs == b.closeDelayMs &&
         a.splashDurationMs == b.splashDurationMs && a.ctaShow == b.ctaShow && a.ctaDelayMs == b.ctaDelayMs &&
         a.autoRefreshEnabled == b.autoRefreshEnabled && a.refreshIntervalSec == b.refreshIntervalSec &&
         a.showEndCardOnSkip == b.showEndCardOnSkip && a.fullScreenClickable == b.fullScreenClickable &&
         a.shakeEnabled == b.shakeEnabled && sameDouble(a.shakeThreshold, b.shakeThreshold) &&
         a.shakeCooldownMs == b.shakeCooldownMs && a.recommendedLayout == b.recommendedLayout &&
         a.closeButtonRequired == b.closeButtonRequired &&
         a.viewabilityMinDurationMs == b.viewabilityMinDurationMs &&
         sameDouble(a.viewabilityMinRatio, b.viewabilityMinRatio) && a.adType == b.adType;
}

// --- KavrelAdConfigBuilder --------------------------------------------------------------------------

std::shared_ptr<KavrelAdConfigBuilder> KavrelAdConfigBuilder::create(std::optional<std::string> adType) {
  // Builders are made only here, inside a shared_ptr, so shared_from_this() in the chained setters
  // always has an owner.
  struct Shared : KavrelAdConfigBuilder {};
  std::shared_ptr<KavrelAdConfigBuilder> builder = std::make_shared<Shared>();
  // Example: create("reward_video") starts with endCardCloseDelayMs 3000, where create() gives 0.
  builder->fields_ = KavrelAdConfig::defaultFieldsForAdType(std::move(adType));
  return builder;
}

std::shared_ptr<const KavrelAdConfig> KavrelAdConfigBuilder::build() const {
  return KavrelAdConfig::createWithBuilder(*this);
}

// Each expansion defines one chained setter, which moves the value into the field unchecked
// (bounds apply only at build) and returns this builder.
#define KAVREL_AD_CONFIG_SETTER(Name, field, Type)                                       \
  std::shared_ptr<KavrelAdConfigBuilder> KavrelAdConfigBuilder::with##Name(Type value) { \
    fields_.field = std::move(value);                                                    \
    return shared_from_this();                                                           \
  }

KAVREL_AD_CONFIG_SETTER(SkipDelayMs, skipDelayMs, int64_t)
KAVREL_AD_CONFIG_SETTER(EndCardCloseDelayMs, endCardCloseDelayMs, int64_t)
KAVREL_AD_CONFIG_SETTER(RewardConditionPercent, rewardConditionPercent, int64_t)
KAVREL_AD_CONFIG_SETTER(Orientation, orientation, std::optional<std::string>)
KAVREL_AD_CONFIG_SETTER(Muted, muted, bool)
KAVREL_AD_CONFIG_SETTER(AutoEndCard, autoEndCard, bool)
KAVREL_AD_CONFIG_SETTER(CloseDelayMs, closeDelayMs, int64_t)
KAVREL_AD_CONFIG_SETTER(SplashDurationMs, splashDurationMs, int64_t)
KAVREL_AD_CONFIG_SETTER(CtaShow, ctaShow, bool)
KAVREL_AD_CONFIG_SETTER(CtaDelayMs, ctaDelayMs, int64_t)
KAVREL_AD_CONFIG_SETTER(AutoRefreshEnabled, autoRefreshEnabled, bool)
KAVREL_AD_CONFIG_SETTER(RefreshIntervalSec, refreshIntervalSec, int64_t)
KAVREL_AD_CONFIG_SETTER(ShowEndCardOnSkip, showEndCardOnSkip, bool)
KAVREL_AD_CONFIG_SETTER(FullScreenClickable, fullScreenClickable, bool)
KAVREL_AD_CONFIG_SETTER(ShakeEnabled, shakeEnabled, bool)
KAVREL_AD_CONFIG_SETTER(ShakeThreshold, shakeThreshold, double)
KAVREL_AD_CONFIG_SETTER(ShakeCooldownMs, shakeCooldownMs, int64_t)
KAVREL_AD_CONFIG_SETTER(RecommendedLayout, recommendedLayout, std::optional<std::string>)
KAVREL_AD_CONFIG_SETTER(CloseButtonRequired, closeButtonRequired, bool)
KAVREL_AD_CONFIG_SETTER(ViewabilityMinDurationMs, viewabilityMinDurationMs, int64_t)
KAVREL_AD_CONFIG_SETTER(ViewabilityMinRatio, viewabilityMinRatio, double)

#undef KAVREL_AD_CONFIG_SETTER
