#pragma once

#include <memory>
#include <optional>
#include <string>

class KavrelTemplateConfigBuilder;

// The display flags of one template: which parts the strategies show and what the engine binds. Every
// flag is true unless a builder turned it off; a false flag hides the part (see each reader).
//
// Immutable after `build()`; shared as `std::shared_ptr<const KavrelTemplateConfig>` (copying returns the
// same object). Any thread may read it; the templates use it on the main thread.
class KavrelTemplateConfig : public std::enable_shared_from_this<KavrelTemplateConfig> {
 public:
  // A new builder with every flag true. Throws KavrelException (name "NSInvalidArgumentException", reason
  // "templateId cannot be null") for a missing template id.
  static std::shared_ptr<KavrelTemplateConfigBuilder> builderWithTemplateId(
      const std::optional<std::string>& templateId);

  const std::string& templateId() const { return templateId_; }
  bool showTopToolbar() const { return showTopToolbar_; }
  bool showMuteButton() const { return showMuteButton_; }
  bool showRewardTip() const { return showRewardTip_; }
  bool showCloseButton() const { return showCloseButton_; }
  bool showAdCard() const { return showAdCard_; }
  bool showAppIcon() const { return showAppIcon_; }
  bool showAppName() const { return showAppName_; }
  bool showAppDesc() const { return showAppDesc_; }
  bool showDownloadButton() const { return showDownloadButton_; }
  bool showAdLabel() const { return showAdLabel_; }
  bool showCtaButton() const { return showCtaButton_; }
  bool showCoverImage() const { return showCoverImage_; }

  std::shared_ptr<const KavrelTemplateConfig> copy() const { return shared_from_this(); }

  explicit KavrelTemplateConfig(const KavrelTemplateConfigBuilder& builder);

 private:
  std::string templateId_;
  bool showTopToolbar_;
  bool showMuteButton_;
  bool showRewardTip_;
  bool showCloseButton_;
  bool showAdCard_;
  bool showAppIcon_;
  bool showAppName_;
  bool showAppDesc_;
  bool showDownloadButton_;
  bool showAdLabel_;
  bool showCtaButton_;
  bool showCoverImage_;
};

// Collects the flags of a KavrelTemplateConfig. Each `with…` sets one flag and answers the same builder.
// Not thread-safe; build on one thread.
class KavrelTemplateConfigBuilder : public std::enable_shared_from_this<KavrelTemplateConfigBuilder> {
 public:
  // Throws like `KavrelTemplateConfig::builderWithTemplateId` for a missing id.
  static std::shared_ptr<KavrelTemplateConfigBuilder> create(const std::optional<std::string>& templateId);

  std::shared_ptr<KavrelTemplateConfigBuilder> withShowTopToolbar(bool show);
  std::shared_ptr<KavrelTemplateConfigBuilder> withShowMuteButton(bool show);
  std::shared_ptr<KavrelTemplateConfigBuilder> withShowRewardTip(bool show);
  std::shared_ptr<KavrelTemplateConfigBuilder> withShowCloseButton(bool show);
  std::shared_ptr<KavrelTemplateConfigBuilder> withShowAdCard(bool show);
  std::shared_ptr<KavrelTemplateConfigBuilder> withShowAppIcon(bool show);
  std::shared_ptr<KavrelTemplateConfigBuilder> withShowAppName(bool show);
  std::shared_ptr<KavrelTemplateConfigBuilder> withShowAppDesc(bool show);
  std::shared_ptr<KavrelTemplateConfigBuilder> withShowDownloadButton(bool show);
  std::shared_ptr<KavrelTemplateConfigBuilder> withShowAdLabel(bool show);
  std::shared_ptr<KavrelTemplateConfigBuilder> withShowCtaButton(bool show);
  std::shared_ptr<KavrelTemplateConfigBuilder> withShowCoverImage(bool show);

  // A new configuration with the id and the twelve flags as they are now.
  std::shared_ptr<const KavrelTemplateConfig> build() const;

  std::string templateId;
  bool showTopToolbar = true;
  bool showMuteButton = true;
  bool showRewardTip = true;
  bool showCloseButton = true;
  bool showAdCard = true;
  bool showAppIcon = true;
  bool showAppName = true;
  bool showAppDesc = true;
  bool showDownloadButton = true;
  bool showAdLabel = true;
  bool showCtaButton = true;
  bool showCoverImage = true;

 private:
  std::shared_ptr<KavrelTemplateConfigBuilder> set(bool KavrelTemplateConfigBuilder::*flag, bool value);
};
