#pragma once

#include <memory>
#include <string>

#include "Sources/Template/KavrelTemplateStrategy.h"

// Builds a native template ad inside the host's container in one of four layouts: "40010" (media on top,
// information below, and the layout for any number it does not know), "40020" (media left, centred text
// right, no icon or source), "40030" (header row, texts, and a row of up to three images handed out as
// the extra views native_image_1..3) and "40040" (40010 with a hairline border and the call-to-action
// beside the icon). The orientation only names the root view.
//
// Bind sets visibility only: video or image parts, the configuration's flags, the icon (hidden without an
// icon URL), the source (hidden without a source) and, in 40030, how many images show. The ad-choice
// badge stays hidden: a native ad carries no ad-choice mark of its own. Bind does nothing without ad data
// or components; without configuration every flag counts as shown. Stateless; main thread only.
class KavrelNativeTemplateStrategy : public KavrelTemplateStrategy {
 public:
  static void registerDefaultCreator();

  std::shared_ptr<const KavrelTemplateInflateResult> inflateWithContext(
      const KavrelTemplateContext& context, const std::string& orientation,
      const std::string& templateNumber) override;
  void bindInflateResult(const std::shared_ptr<const KavrelTemplateInflateResult>& result,
                         const std::shared_ptr<const KavrelAdDataReading>& adData,
                         const std::shared_ptr<const KavrelTemplateConfig>& config) override;
  std::string adType() const override;
  bool supportsVideo() const override { return true; }
  bool supportsCountdown() const override { return false; }
};
