#pragma once

#include <memory>
#include <string>

#include "Sources/Template/KavrelTemplateStrategy.h"
#include "Sources/Template/Strategies/KavrelTemplateStrategySupport.h"

namespace kavrel::platform::ui {
class ImageView;
}

// Builds the interstitial template: layout "20010" (portrait) or "20110" (landscape), whatever number is
// asked for. The root ("kavrel_interstitial_<orientation>_<layout>") holds the card
// "kavrel_interstitial_card". When the context's view controller is a KavrelInterstitialDisplayContext in
// "half_screen" or "dialog" mode the card is centred over a dimmed backdrop and sized by the context's
// ratios (width clamped to [0.5, 1], height to [0.3, 1]); otherwise the card fills the root. The media image
// view is the extra view KavrelTemplateExtraInterstitialMediaImage. Bind shows the video parts for a video
// ad and the media image otherwise; without a configuration every optional part shows, without ad data or
// components nothing changes. Stateless; main thread only.
class KavrelInterstitialTemplateStrategy : public KavrelTemplateStrategy {
 public:
  // Makes the factory create this strategy for "interstitial".
  static void registerDefaultCreator();

  // Null for an empty context or orientation.
  std::shared_ptr<const KavrelTemplateInflateResult> inflateWithContext(
      const KavrelTemplateContext& context, const std::string& orientation,
      const std::string& templateNumber) override;
  void bindInflateResult(const std::shared_ptr<const KavrelTemplateInflateResult>& result,
                         const std::shared_ptr<const KavrelAdDataReading>& adData,
                         const std::shared_ptr<const KavrelTemplateConfig>& config) override;
  std::string adType() const override;
  bool supportsVideo() const override { return true; }
  bool supportsCountdown() const override { return true; }

 private:
  using View = kavrel::platform::ui::View;
  using ImageView = kavrel::platform::ui::ImageView;
  // Each builder returns the media image view.
  std::shared_ptr<ImageView> buildPortrait20010(const std::shared_ptr<View>& card,
                                                KavrelTemplateComponents& components, bool isFullscreen,
                                                KavrelConstraintList& out);
  std::shared_ptr<ImageView> buildFullscreenPortrait20010(const std::shared_ptr<View>& card,
                                                          KavrelTemplateComponents& components,
                                                          KavrelConstraintList& out);
  std::shared_ptr<ImageView> buildLandscape20110(const std::shared_ptr<View>& card,
                                                 KavrelTemplateComponents& components, bool isFullscreen,
                                                 KavrelConstraintList& out);
  std::shared_ptr<View> mediaArea(KavrelTemplateComponents& components, bool includeCloseButton,
                                  KavrelConstraintList& out);
  static std::shared_ptr<ImageView> mediaImageFromMediaArea(const std::shared_ptr<View>& mediaArea);
};
