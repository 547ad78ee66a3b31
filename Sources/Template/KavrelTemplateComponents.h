#pragma once

#include <memory>

namespace kavrel::platform::ui {
class View;
class Label;
}  // namespace kavrel::platform::ui

// The named views of one inflated template. A strategy sets the components its layout has and leaves the
// others null; the engine and the formats reach views only through these names, never by identifier.
// A plain mutable record holding its views strongly; main thread only.
struct KavrelTemplateComponents {
  using View = kavrel::platform::ui::View;

  std::shared_ptr<View> videoPlayer;  // container holding the video player view, at any depth
  std::shared_ptr<View> videoCover;
  std::shared_ptr<View> muteButton;
  std::shared_ptr<View> closeButton;  // close or skip control
  std::shared_ptr<View> downloadButton;
  std::shared_ptr<View> rewardTip;
  std::shared_ptr<View> rewardStatus;
  std::shared_ptr<View> appName;
  std::shared_ptr<View> appDesc;
  std::shared_ptr<View> appSource;
  std::shared_ptr<View> adLabel;
  std::shared_ptr<View> appIcon;
  std::shared_ptr<View> ctaButton;
  std::shared_ptr<View> coverImage;
  std::shared_ptr<View> titleText;
  std::shared_ptr<View> descriptionText;
  std::shared_ptr<View> topToolbar;
  std::shared_ptr<View> adCard;
  std::shared_ptr<View> adChoiceView;
  std::shared_ptr<View> complianceInfoView;
  std::shared_ptr<View> rewardSkipButton;
  std::shared_ptr<View> rewardBottomBar;
  std::shared_ptr<View> rewardAdInfoContainer;
  std::shared_ptr<View> rewardComplianceContainer;
  std::shared_ptr<View> rewardAdIcon;
  std::shared_ptr<View> rewardAdLabel;
  std::shared_ptr<View> interstitialBottomBar;
  std::shared_ptr<View> interstitialAdInfoContainer;
  std::shared_ptr<View> interstitialComplianceContainer;
  std::shared_ptr<View> interstitialAdIcon;
  std::shared_ptr<View> interstitialAdLabel;
  std::shared_ptr<kavrel::platform::ui::Label> countdownLabel;  // written by the splash display code
  std::shared_ptr<View> whiteInfoArea;
};
