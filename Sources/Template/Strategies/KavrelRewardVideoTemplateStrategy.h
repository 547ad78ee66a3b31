#pragma once

#include <memory>
#include <string>

#include "Sources/Template/KavrelTemplateStrategy.h"
#include "Sources/Template/Strategies/KavrelTemplateStrategySupport.h"

// Builds the reward-video template: layout "10010" (portrait: media area under a top toolbar with mute,
// reward tip and skip, a hidden compact install card above a thin bottom bar with the ad mark and the
// compliance row) or "10110" (landscape: media on the left 60 %, a centred card on the right). The root's
// identifier is "kavrel_reward_video_<orientation>_<layout>". The skip button is both `rewardSkipButton`
// and `closeButton`. Bind only sets visibility from the configuration (without one every part shows and
// the card stays as built; without ad data nothing changes). Stateless; main thread only.
class KavrelRewardVideoTemplateStrategy : public KavrelTemplateStrategy {
 public:
  // Makes the factory create this strategy for "reward_video".
  static void registerDefaultCreator();

  // Null for an empty context or orientation. "landscape" builds 10110; anything else 10010, whatever
  // number is asked for.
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
  void buildPortrait10010(const std::shared_ptr<View>& root, KavrelTemplateComponents& components);
  void buildLandscape10110(const std::shared_ptr<View>& root, KavrelTemplateComponents& components);
  std::shared_ptr<View> rewardMediaArea(KavrelTemplateComponents& components, KavrelConstraintList& out,
                                        kavrel::platform::ui::ContentMode coverMode);
  std::shared_ptr<View> rewardTopToolbar(KavrelTemplateComponents& components, KavrelConstraintList& out);
  std::shared_ptr<View> rewardAdCard(bool centered, KavrelTemplateComponents& components,
                                     KavrelConstraintList& out);
  std::shared_ptr<View> rewardScrim(double alpha);
  void addToolbarConstraints(const std::shared_ptr<View>& root, const std::shared_ptr<View>& toolbar,
                             KavrelConstraintList& out);
};
