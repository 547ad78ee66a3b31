#pragma once

#include <KavrelAdSDK/KavrelSdk.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/ViewController.h"

namespace kavrel::platform::ui {
class Button;
class Label;
class ScrollView;
class SegmentedControl;
class Switch;
class TextView;
class View;
}  // namespace kavrel::platform::ui

class KavrelBannerDemoHandler;
class KavrelDemoPrivacyProvider;
class KavrelInterstitialDemoHandler;
class KavrelMediaConfig;
class KavrelNativeSelfRenderDemoHandler;
class KavrelNativeTemplateDemoHandler;
class KavrelRewardDemoHandler;
class KavrelSplashDemoHandler;

// One format of the demo: its button (index = tag), the button's title and the format's slot id.
struct KavrelDemoFormat {
  int index;
  const char* title;
  const char* slotId;
};
// The six formats in button order: reward video, interstitial, splash, banner, native self-render,
// native template.
const std::array<KavrelDemoFormat, 6>& KavrelDemoFormats();

// The demo's one screen: reads the bundle's app id and key, lets the tester allow the IDFA and the splash
// shake (kept in the standard user defaults), asks for tracking permission, configures, initialises and
// starts the library, and loads each format from its button through a handler, writing every step into
// the log view. Embedded formats are shown in the ad container.
//
// Main thread only. Owns its controls, its privacy provider and one handler per format; the library holds
// the screen (as its start callback) until it answered.
class ViewController : public kavrel::platform::ui::ViewController, public KavrelInitCallback {
 public:
  // The suite that stands in for the standard user defaults, and the two keys the screen keeps there.
  static constexpr const char* kIdfaEnabledKey = "KavrelDemoIdfaEnabled";
  static constexpr const char* kShakeEnabledKey = "KavrelDemoShakeEnabled";
  static std::string standardDefaultsSuiteName();

  static std::shared_ptr<ViewController> create();
  ~ViewController() override;
  const char* className() const override { return "ViewController"; }

  void viewDidLoad() override;

  // --- actions ---
  void initializeSdk();
  void idfaSwitchChanged(kavrel::platform::ui::Switch& sender);
  void shakeSwitchChanged(kavrel::platform::ui::Switch& sender);
  void loadAd(kavrel::platform::ui::Button& sender);
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();

  // --- KavrelInitCallback ---
  void onSuccess() override;
  void onFailed(const std::shared_ptr<const KavrelError>& error) override;

  // --- state the screen shows ---
  void appendLog(const std::string& text);
  void updateSdkStatus(const std::string& text, bool started);
  void updateIdfaStatus();
  static std::string trackingStatusText(int64_t status);
  // The permission step; `completion` (may be empty) runs on the main thread once the step is done.
  void requestTrackingAuthorizationIfNeededWithCompletion(std::function<void()> completion);

  // --- the screen's parts (null before the view loaded) ---
  const std::shared_ptr<const KavrelMediaConfig>& mediaConfig() const { return mediaConfig_; }
  const std::shared_ptr<KavrelDemoPrivacyProvider>& privacyProvider() const { return privacyProvider_; }
  const std::shared_ptr<kavrel::platform::ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<kavrel::platform::ui::Label>& statusLabel() const { return statusLabel_; }
  const std::shared_ptr<kavrel::platform::ui::Switch>& idfaSwitch() const { return idfaSwitch_; }
  const std::shared_ptr<kavrel::platform::ui::Switch>& shakeSwitch() const { return shakeSwitch_; }
  const std::shared_ptr<kavrel::platform::ui::Label>& idfaStatusLabel() const { return idfaStatusLabel_; }
  const std::shared_ptr<kavrel::platform::ui::Button>& initializeButton() const { return initializeButton_; }
  const std::shared_ptr<kavrel::platform::ui::SegmentedControl>& interstitialModeControl() const {
    return interstitialModeControl_;
  }
  const std::vector<std::shared_ptr<kavrel::platform::ui::Button>>& adButtons() const { return adButtons_; }
  const std::shared_ptr<kavrel::platform::ui::View>& adContainer() const { return adContainer_; }
  const std::shared_ptr<kavrel::platform::ui::TextView>& logView() const { return logView_; }
  const std::shared_ptr<KavrelRewardDemoHandler>& rewardHandler() const { return rewardHandler_; }
  const std::shared_ptr<KavrelInterstitialDemoHandler>& interstitialHandler() const {
    return interstitialHandler_;
  }
  const std::shared_ptr<KavrelSplashDemoHandler>& splashHandler() const { return splashHandler_; }
  const std::shared_ptr<KavrelBannerDemoHandler>& bannerHandler() const { return bannerHandler_; }
  const std::shared_ptr<KavrelNativeSelfRenderDemoHandler>& nativeSelfRenderHandler() const {
    return nativeSelfRenderHandler_;
  }
  const std::shared_ptr<KavrelNativeTemplateDemoHandler>& nativeTemplateHandler() const {
    return nativeTemplateHandler_;
  }
  bool isSdkStarted() const { return started_; }

  ViewController() = default;

 private:
  void buildInterface();
  void clearEmbeddedAds();
  void destroyAllHandlers();
  std::shared_ptr<ViewController> self();

  std::shared_ptr<const KavrelMediaConfig> mediaConfig_;
  std::shared_ptr<KavrelDemoPrivacyProvider> privacyProvider_;
  std::shared_ptr<kavrel::platform::ui::ScrollView> scrollView_;
  std::shared_ptr<kavrel::platform::ui::Label> statusLabel_;
  std::shared_ptr<kavrel::platform::ui::Switch> idfaSwitch_;
  std::shared_ptr<kavrel::platform::ui::Switch> shakeSwitch_;
  std::shared_ptr<kavrel::platform::ui::Label> idfaStatusLabel_;
  std::shared_ptr<kavrel::platform::ui::Button> initializeButton_;
  std::shared_ptr<kavrel::platform::ui::SegmentedControl> interstitialModeControl_;
  std::vector<std::shared_ptr<kavrel::platform::ui::Button>> adButtons_;
  std::shared_ptr<kavrel::platform::ui::View> adContainer_;
  std::shared_ptr<kavrel::platform::ui::TextView> logView_;
  std::shared_ptr<KavrelRewardDemoHandler> rewardHandler_;
  std::shared_ptr<KavrelInterstitialDemoHandler> interstitialHandler_;
  std::shared_ptr<KavrelSplashDemoHandler> splashHandler_;
  std::shared_ptr<KavrelBannerDemoHandler> bannerHandler_;
  std::shared_ptr<KavrelNativeSelfRenderDemoHandler> nativeSelfRenderHandler_;
  std::shared_ptr<KavrelNativeTemplateDemoHandler> nativeTemplateHandler_;
  bool started_ = false;
  std::vector<std::shared_ptr<void>> observers_;
};
