#pragma once

#include <memory>
#include <string>

#include "Sources/Template/KavrelTemplateStrategy.h"

// Builds the full-screen splash in two forms of one family. The portrait form (layout "30010", portrait
// orientation) ends in an 80-point white information bar with the app's icon and name; the full form
// (landscape: "30110" when asked for, else "30010") lets the ad fill the screen. Besides the components it
// hands out the image view, the brand area and the shake area with its icon and hint as extra views; the
// splash display code fills the countdown, the skip title and the brand area later.
//
// Bind chooses video or image (a video URL that is not empty, untrimmed, means video), sets the mute and
// call-to-action visibility and loads the picture; it does nothing without ad data or components.
// Stateless; main thread only.
class KavrelSplashTemplateStrategy : public KavrelTemplateStrategy {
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
  bool supportsCountdown() const override { return true; }
};
