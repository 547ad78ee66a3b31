#pragma once

#include <memory>
#include <string>

#include "Sources/Template/KavrelTemplateStrategy.h"

// Builds the end card shown after a reward or interstitial video, layout "90010" whatever number is asked
// for: a cover picture, a close button, the compact install card and a bottom bar with the ad mark and the
// compliance row. The card's labels and button are also the `titleText`, `descriptionText` and
// `ctaButton`. Bind sets the cover's and the close button's visibility; it does nothing without
// configuration, ad data or components. Stateless; main thread only.
class KavrelEndCardTemplateStrategy : public KavrelTemplateStrategy {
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
