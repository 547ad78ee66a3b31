#pragma once

#include <memory>
#include <string>

#include "Sources/Template/KavrelTemplateStrategy.h"

// Builds the banner template, layout "50010" whatever number is asked for, inside the banner container:
// an image variant (the whole banner one picture, extra view "banner_image") and a content variant (icon,
// title, description, call-to-action; extra view "banner_content"), with a close button above both. Bind
// shows the image variant only for the material type "image" and sets the close button's visibility; it
// does nothing without configuration, ad data or components. Stateless; main thread only.
class KavrelBannerTemplateStrategy : public KavrelTemplateStrategy {
 public:
  static void registerDefaultCreator();

  std::shared_ptr<const KavrelTemplateInflateResult> inflateWithContext(
      const KavrelTemplateContext& context, const std::string& orientation,
      const std::string& templateNumber) override;
  void bindInflateResult(const std::shared_ptr<const KavrelTemplateInflateResult>& result,
                         const std::shared_ptr<const KavrelAdDataReading>& adData,
                         const std::shared_ptr<const KavrelTemplateConfig>& config) override;
  std::string adType() const override;
  bool supportsVideo() const override { return false; }
  bool supportsCountdown() const override { return false; }
};
