#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kavrel::platform::ui {
class View;
}
class KavrelAppInfo;

// The interfaces through which a template engine reports taps and reward progress to its format. The
// engine holds the adopting object weakly (the compliance row's handler excepted, which keeps it) and
// calls it on the main thread; calls to an object that is gone are dropped. Operations the engine never
// sends are kept so that one adapter can serve every path of its format.

// Reward-video template.
class KavrelRewardVideoTemplateCallback {
 public:
  virtual ~KavrelRewardVideoTemplateCallback() = default;
  // A close button that is neither the skip/status control nor the status label.
  virtual void onCloseClick() = 0;
  // The skip/status control; the values describe the reward progress at the tap.
  virtual void onSkipClick(int64_t currentPlayedSeconds, int64_t remainingSecondsToReward,
                           int64_t totalDurationSeconds, bool rewardEarned) = 0;
  // The mute button, after the mute state was toggled.
  virtual void onMuteToggle(const std::shared_ptr<kavrel::platform::ui::View>& sender) = 0;
  virtual void onDownloadClick() = 0;
  // The ad card, only when the ad is clickable over the full screen.
  virtual void onAdCardClick() = 0;
  // The ad-choice badge.
  virtual void onAdLogoClick() = 0;
  // The whole seconds left to the reward changed.
  virtual void onCountdownTick(int64_t remainingSeconds) = 0;
  virtual void onRewardEarned() = 0;
  virtual void onAdChoiceClick() = 0;  // never sent
  virtual void onComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                                     const std::string& elementType) = 0;
  virtual void onCompliancePrivacyClick(const std::string& url) = 0;     // never sent
  virtual void onCompliancePermissionClick(const std::string& url) = 0;  // never sent
};

// End card shown after a reward or interstitial video.
class KavrelEndCardTemplateCallback {
 public:
  virtual ~KavrelEndCardTemplateCallback() = default;
  virtual void onCloseClick() = 0;
  // The call-to-action button, and the cover image when the ad is clickable over the full screen.
  virtual void onCtaClick() = 0;
  virtual void onAdChoiceClick() = 0;
  virtual void onComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                                     const std::string& elementType) = 0;
  virtual void onCompliancePrivacyClick(const std::string& url) = 0;     // never sent
  virtual void onCompliancePermissionClick(const std::string& url) = 0;  // never sent
};

class KavrelInterstitialTemplateCallback {
 public:
  virtual ~KavrelInterstitialTemplateCallback() = default;
  virtual void onCloseClick() = 0;
  virtual void onCtaClick() = 0;
  // The ad card, only when the ad is clickable over the full screen.
  virtual void onAdCardClick() = 0;
  virtual void onMuteToggle(const std::shared_ptr<kavrel::platform::ui::View>& sender) = 0;
  virtual void onAdChoiceClick() = 0;
  virtual void onComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                                     const std::string& elementType) = 0;
  virtual void onCompliancePrivacyClick(const std::string& url) = 0;     // never sent
  virtual void onCompliancePermissionClick(const std::string& url) = 0;  // never sent
};

class KavrelBannerTemplateCallback {
 public:
  virtual ~KavrelBannerTemplateCallback() = default;
  // The call-to-action button or the cover image.
  virtual void onCtaClick() = 0;
  virtual void onCloseClick() = 0;
  virtual void onComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                                     const std::string& elementType) = 0;
  virtual void onCompliancePrivacyClick(const std::string& url) = 0;     // never sent
  virtual void onCompliancePermissionClick(const std::string& url) = 0;  // never sent
};

class KavrelSplashTemplateCallback {
 public:
  virtual ~KavrelSplashTemplateCallback() = default;
  // The close (skip) button.
  virtual void onSkipClick() = 0;
  // The call-to-action button when allowed, and the cover image or video when the creative is clickable.
  virtual void onAdClick() = 0;
  // A compliance element other than privacy and permission.
  virtual void onComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                                     const std::string& elementType) = 0;
  // The privacy element, with the app info's privacy URL.
  virtual void onCompliancePrivacyClick(const std::string& url) = 0;
  // The permission element, with the app info's permission URL.
  virtual void onCompliancePermissionClick(const std::string& url) = 0;
  virtual void onCountdownFinish() = 0;  // never sent: the splash display runs its own countdown
};

class KavrelNativeTemplateCallback {
 public:
  virtual ~KavrelNativeTemplateCallback() = default;
  virtual void onAdClick() = 0;     // never sent: the native renderer binds clicks
  virtual void onCloseClick() = 0;  // never sent
  // The ad-choice badge, before the privacy page opens.
  virtual void onAdChoiceClick(const std::shared_ptr<const KavrelAppInfo>& appInfo) = 0;
};
