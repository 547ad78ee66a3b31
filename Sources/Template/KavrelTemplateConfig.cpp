/*
 * Builds immutable template configurations through a chainable builder. The builder starts with
 * the id and twelve flags, all true. Each `with…` call flips one flag through a shared
 * member-pointer setter and returns the same builder. `build` copies the current values into a new
 * config, whose constructor reads the builder's public fields. A missing id throws when the
 * builder is created, so every built config has one.
 */
#include "Sources/Template/KavrelTemplateConfig.h"

#include "Sources/Core/Errors/KavrelException.h"

std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfig::builderWithTemplateId(
    const std::optional<std::string>& templateId) {
  // Delegating keeps one validation, so both entry points throw the same exception for a missing
  // id.
  return KavrelTemplateConfigBuilder::create(templateId);
}

// Values are copied at build time, so later changes to the builder do not reach a config that was
// already built.
KavrelTemplateConfig::KavrelTemplateConfig(const KavrelTemplateConfigBuilder& builder)
    : templateId_(builder.templateId),
      showTopToolbar_(builder.showTopToolbar),
      showMuteButton_(builder.showMuteButton),
      showRewardTip_(builder.showRewardTip),
      showCloseButton_(builder.showCloseButton),
      showAdCard_(builder.showAdCard),
      showAppIcon_(builder.showAppIcon),
      showAppName_(builder.showAppName),
      showAppDesc_(builder.showAppDesc),
      showDownloadButton_(builder.showDownloadButton),
      showAdLabel_(builder.showAdLabel),
      showCtaButton_(builder.showCtaButton),
      showCoverImage_(builder.showCoverImage) {}

std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::create(
    const std::optional<std::string>& templateId) {
  // Only an absent optional throws here.
  if (!templateId) throw KavrelException("NSInvalidArgumentException", "templateId cannot be null");
  // The builder must be owned by a shared_ptr, because `set` calls `shared_from_this`, which needs
  // an existing owner.
  auto builder = std::make_shared<KavrelTemplateConfigBuilder>();
  builder->templateId = *templateId;
  return builder;
}

// A pointer to a bool member lets all twelve setters share this body. Returning the same builder
// lets calls chain on one object, as in `b->withShowAdCard(false)->withShowMuteButton(false)`,
// where both flags end up false.
std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::set(
    bool KavrelTemplateConfigBuilder::*flag, bool value) {
  // Writes the chosen flag on this builder only.
  this->*flag = value;
  return shared_from_this();
}

std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::withShowTopToolbar(bool show) {
  return set(&KavrelTemplateConfigBuilder::showTopToolbar, show);
}
std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::withShowMuteButton(bool show) {
  return set(&KavrelTemplateConfigBuilder::showMuteButton, show);
}
std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::withShowRewardTip(bool show) {
  return set(&KavrelTemplateConfigBuilder::showRewardTip, show);
}
std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::withShowCloseButton(bool show) {
  return set(&KavrelTemplateConfigBuilder::showCloseButton, show);
}
std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::withShowAdCard(bool show) {
  return set(&KavrelTemplateConfigBuilder::showAdCard, show);
}
std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::withShowAppIcon(bool show) {
  return set(&KavrelTemplateConfigBuilder::showAppIcon, show);
}
std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::withShowAppName(bool show) {
  return set(&KavrelTemplateConfigBuilder::showAppName, show);
}
std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::withShowAppDesc(bool show) {
  return set(&KavrelTemplateConfigBuilder::showAppDesc, show);
}
std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::withShowDownloadButton(bool show) {
  return set(&KavrelTemplateConfigBuilder::showDownloadButton, show);
}
std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::withShowAdLabel(bool show) {
  return set(&KavrelTemplateConfigBuilder::showAdLabel, show);
}
std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::withShowCtaButton(bool show) {
  return set(&KavrelTemplateConfigBuilder::showCtaButton, show);
}
std::shared_ptr<KavrelTemplateConfigBuilder> KavrelTemplateConfigBuilder::withShowCoverImage(bool show) {
  return set(&KavrelTemplateConfigBuilder::showCoverImage, show);
}

// Each call makes a new config from the current flags, so one builder can produce several configs.
// The config is created through make_shared so that its `copy()` can call `shared_from_this`.
std::shared_ptr<const KavrelTemplateConfig> KavrelTemplateConfigBuilder::build() const {
  return std::make_shared<const KavrelTemplateConfig>(*this);
}
