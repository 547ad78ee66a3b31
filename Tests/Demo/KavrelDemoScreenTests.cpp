/*
 * Drives the demo's view controller in a real window against a scripted tracking double. Each test
 * writes or omits the media config plist in its own bundle directory, builds the screen with
 * show(), presses controls through tap() or startSdk(), and then checks the log view, labels,
 * switches, user defaults and the shared library instance. SetUp must run before show(), because
 * the bundle path, tracking managers and remote-config queue are process-wide hooks the screen
 * reads. TearDown releases the UI, then destroys the shared library so the next test starts
 * uninitialised.
 */
#include <KavrelAdSDK/KavrelSdk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Demo/KavrelDemoPrivacyProvider.h"
#include "Demo/KavrelMediaConfig.h"
#include "Demo/ViewController.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Services/TrackingServices.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/TextView.h"
#include "Platform/UI/Window.h"
#include "Sdk/SdkTestSupport.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Sdk/KavrelSdkInternal.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

namespace ui = kavrel::platform::ui;
namespace services = kavrel::platform::services;
namespace foundation = kavrel::platform::foundation;
using Strings = std::vector<std::string>;

// Wraps raw XML entries in a property-list dict without escaping them, so callers write &lt; and
// &gt; for literal angle brackets, as the placeholder case does.
std::string plist(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
         "</dict></plist>\n";
}

// The demo's screen in a visible window, with its bundle in a fresh directory, the tracking prompt of
// the platform double and a library whose remote configuration never leaves the process.
class DemoScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = env_.dataRoot() / "KavrelDemo.app";
    std::filesystem::create_directories(bundle_);
    // Set before any show(), so the config the screen loads comes from this per-test directory.
    foundation::Bundle::setMainBundlePath(bundle_);
    // One scripted object is registered for both roles, so a test answers the prompt and supplies
    // the identifier through the same double.
    services::setTrackingAuthorizationManager(tracking_);
    services::setAdvertisingIdentifierManager(tracking_);
    KavrelSdkInternal::setRemoteConfigRequestQueueForTesting(requestQueue_);
  }
  void TearDown() override {
    // The UI goes first, then the process-wide library instance, which otherwise outlives the
    // test; waiting for the log reporter keeps its pending releases from reaching the next test.
    window_.reset();
    screen_.reset();
    KavrelSdk::sharedInstance()->destroy();
    KavrelLogReporter::waitForReleases();
  }

  // The temporary stream closes at the end of the statement, so the file is complete before the
  // screen is built.
  void writeConfig(const std::string& body) { std::ofstream(bundle_ / "KavrelMediaConfig.plist") << body; }
  void show() {
    // Calling show() a second time replaces the controller and window, which the switch test uses
    // as a new launch that reads back saved defaults.
    screen_ = ViewController::create();
    window_ = ui::Window::create();
    window_->setRootViewController(screen_);
    window_->makeKeyAndVisible();
    // Lets main-queue work queued while the view loads finish before a test asserts on labels.
    env_.runUntilIdle();
  }
  // The log's lines without their time stamps.
  Strings logLines() const {
    Strings lines;
    std::istringstream in(screen_->logView()->text());
    for (std::string line; std::getline(in, line);) {
      // Example: "[t] SDK ready" gives "SDK ready"; a line without "] " is kept whole, but it
      // still fails the check that it starts with '['.
      const auto close = line.find("] ");
      EXPECT_EQ(line.rfind('[', 0), 0u) << line;
      lines.push_back(close == std::string::npos ? line : line.substr(close + 2));
    }
    return lines;
  }
  void tap(const std::shared_ptr<ui::View>& view) {
    // Layout and scrolling come first so the target is on screen; ui::tap must report that the
    // view itself took the touch, otherwise the view tree is dumped.
    window_->layoutIfNeeded();
    screen_->scrollView()->scrollRectToVisible(
        view->convertRectToView(view->bounds(), screen_->scrollView().get()));
    // An ASSERT inside this helper returns only from tap(), so the calling test goes on after the
    // failure is recorded.
    ASSERT_EQ(ui::tap(view), view) << ui::dumpViewTree(window_);
    env_.runUntilIdle();
  }
  // Initialises and starts the library from the primary button; the prompt gets `answer`.
  void startSdk(int64_t answer = services::kTrackingAuthorizationAuthorized) {
    tap(screen_->initializeButton());
    // When the status is already decided, as in the denied test, no prompt appears and `answer` is
    // ignored.
    if (tracking_->isPromptShowing()) tracking_->answerPrompt(answer);
    env_.runUntilIdle();
  }

  kavrel::test::TestEnvironment env_;
  std::filesystem::path bundle_;
  // Starts undecided so that the first initialise or IDFA toggle shows the prompt.
  std::shared_ptr<services::ScriptedTrackingServices> tracking_ =
      std::make_shared<services::ScriptedTrackingServices>(services::kTrackingAuthorizationNotDetermined,
                                                           "6D92078A-8246-4BA4-AE5B-76104861E7DC");
  std::shared_ptr<KavrelRequestQueue> requestQueue_ =
      KavrelRequestQueue::create(std::make_shared<kavrel::test::sdk::HoldingExecutor>(), 1);
  std::shared_ptr<ViewController> screen_;
  std::shared_ptr<ui::Window> window_;
};

// Each case names which keys are missing; a placeholder, a missing file, a non-string value and a
// file that is not a property list all count as missing, and nothing reaches the prompt or the
// library.
TEST_F(DemoScreenTest, MissingOrPlaceholderCredentialsStopThePrimaryButtonWithTheKeysToFill) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no bundle file", std::nullopt, "请在 KavrelMediaConfig.plist 填写 AppId、AppKey。"},
      {"placeholder id, no key", plist("<key>AppId</key><string> &lt;YOUR_APP_ID&gt;</string>"),
       "请在 KavrelMediaConfig.plist 填写 AppId、AppKey。"},
      {"key not a string, blank",
       plist("<key>AppId</key><string>app</string><key>AppKey</key><integer>7</integer>"),
       "请在 KavrelMediaConfig.plist 填写 AppKey。"},
      {"not a property list", std::string("AppId=app"), "请在 KavrelMediaConfig.plist 填写 AppId、AppKey。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the previous case's file from leaking into this one; when no file exists this is a
    // no-op.
    std::filesystem::remove(bundle_ / "KavrelMediaConfig.plist");
    if (c.file) writeConfig(*c.file);
    show();
    tap(screen_->initializeButton());
    // An exact one-line log shows that each show() starts with an empty log view.
    EXPECT_EQ(logLines(), Strings{c.message});
    EXPECT_EQ(screen_->statusLabel()->text(), "SDK 状态：配置不完整");
    EXPECT_TRUE(screen_->initializeButton()->isEnabled());
    EXPECT_FALSE(tracking_->isPromptShowing());
    EXPECT_FALSE(KavrelSdk::sharedInstance()->isInitialized());
  }
}

TEST_F(DemoScreenTest, BundleValuesAreTrimmedAndOnlyStringsCount) {
  // The leading newline, space and tab and the trailing space are all dropped, giving "app-1" and
  // "key-1".
  writeConfig(plist("<key>AppId</key><string>\n app-1\t</string><key>AppKey</key><string> key-1 </string>"));
  auto config = KavrelMediaConfig::loadFromMainBundle();
  EXPECT_EQ(config->appId(), "app-1");
  EXPECT_EQ(config->appKey(), "key-1");
  EXPECT_EQ(config->startupValidationMessage(), std::nullopt);
  // A whole value in angle brackets is a placeholder, while a lone '<' inside text is an ordinary
  // value.
  EXPECT_TRUE(KavrelMediaConfig::isMissingValue("<AppKey>"));
  EXPECT_FALSE(KavrelMediaConfig::isMissingValue("a<b"));
}

TEST_F(DemoScreenTest, StartsWithTheDefaultsAndEveryFormatButtonDisabled) {
  show();
  EXPECT_EQ(screen_->title(), "Kavrel iOS SDK Demo");
  EXPECT_EQ(screen_->statusLabel()->text(), "SDK 状态：未初始化");
  EXPECT_TRUE(screen_->idfaSwitch()->isOn());
  EXPECT_TRUE(screen_->shakeSwitch()->isOn());
  EXPECT_EQ(screen_->idfaStatusLabel()->text(), "IDFA：已开启，等待 ATT 授权");
  EXPECT_EQ(screen_->interstitialModeControl()->selectedSegmentIndex(), 0);
  ASSERT_EQ(screen_->adButtons().size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    // Button i carries tag i and the title of format i, so a tag indexes KavrelDemoFormats().
    EXPECT_EQ(screen_->adButtons()[i]->tag(), static_cast<int>(i));
    EXPECT_EQ(screen_->adButtons()[i]->currentTitle(), std::string(KavrelDemoFormats()[i].title));
    EXPECT_FALSE(screen_->adButtons()[i]->isEnabled());
  }
  window_->layoutIfNeeded();
  EXPECT_EQ(screen_->adContainer()->bounds().height(), 260);
  EXPECT_EQ(screen_->logView()->bounds().height(), 220);
  EXPECT_EQ(screen_->adContainer()->bounds().width(), 390 - 36);
}

TEST_F(DemoScreenTest, AFormatButtonBeforeTheStartOnlyLogsTheHint) {
  writeConfig(plist("<key>AppId</key><string>app-1</string><key>AppKey</key><string>key-1</string>"));
  show();
  // A disabled button takes no tap; its action, sent anyway, finds the library not started.
  window_->layoutIfNeeded();
  ui::tap(screen_->adButtons()[0]);
  EXPECT_TRUE(logLines().empty());
  screen_->adButtons()[0]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  EXPECT_EQ(logLines(), Strings{"SDK 尚未启动，请先点击“初始化 SDK”并等待成功回调。"});
  // The hint path creates no reward handler.
  EXPECT_EQ(screen_->rewardHandler(), nullptr);
}

TEST_F(DemoScreenTest, PromptAnsweredThenInitialisedAndStarted) {
  writeConfig(plist("<key>AppId</key><string>app-1</string><key>AppKey</key><string>key-1</string>"));
  show();
  // While the prompt is open, both the initialise button and the shake switch are disabled and the
  // library is not yet configured.
  tap(screen_->initializeButton());
  EXPECT_TRUE(tracking_->isPromptShowing());
  EXPECT_FALSE(screen_->initializeButton()->isEnabled());
  EXPECT_FALSE(screen_->shakeSwitch()->isEnabled());
  EXPECT_FALSE(KavrelSdk::sharedInstance()->isInitialized()) << "configured before the prompt was answered";
  tracking_->answerPrompt(services::kTrackingAuthorizationAuthorized);
  env_.runUntilIdle();
  // The order runs from prompt request, to answer, to local initialisation with the shake setting,
  // to start.
  EXPECT_EQ(logLines(),
            (Strings{"IDFA 开关已开启，正在请求 ATT 授权。", "ATT 授权结果：已授权。",
                     "SDK 本地初始化成功，开屏摇一摇权限：开启。", "SDK 启动成功，可以加载广告。"}));
  EXPECT_EQ(screen_->statusLabel()->text(), "SDK 状态：已启动");
  EXPECT_EQ(screen_->statusLabel()->textColor(), ui::Color::systemGreenColor());
  EXPECT_EQ(screen_->idfaStatusLabel()->text(), "IDFA：已开启，ATT 已授权");
  for (const auto& button : screen_->adButtons()) EXPECT_TRUE(button->isEnabled());
  // After start only the initialise button comes back; the shake switch stays locked to the value
  // used at initialisation.
  EXPECT_TRUE(screen_->initializeButton()->isEnabled());
  EXPECT_FALSE(screen_->shakeSwitch()->isEnabled()) << "the sensor setting stays the initialised one";
  auto config = KavrelSdk::sharedInstance()->config();
  ASSERT_NE(config, nullptr);
  EXPECT_TRUE(config->isDebugMode());
  EXPECT_TRUE(config->isUseSensor());
  EXPECT_EQ(config->appCategory(), 7);
  // The provider hands over the identifier the double was built with, because tracking was
  // authorised.
  EXPECT_EQ(screen_->privacyProvider()->idfa(), "6D92078A-8246-4BA4-AE5B-76104861E7DC");
}

TEST_F(DemoScreenTest, DeniedTrackingKeepsTheIdfaFromTheLibrary) {
  writeConfig(plist("<key>AppId</key><string>app-1</string><key>AppKey</key><string>key-1</string>"));
  // Set before show(), so the label already reports the refusal and startSdk() finds no prompt to
  // answer.
  tracking_->setStatus(services::kTrackingAuthorizationDenied);
  show();
  EXPECT_EQ(screen_->idfaStatusLabel()->text(), "IDFA：已开启，但 ATT 已拒绝，不会采集");
  startSdk();
  EXPECT_EQ(logLines().at(0), "IDFA 开关已开启，ATT 状态：已拒绝。");
  auto provider = KavrelSdk::sharedInstance()->privacyProvider();
  // The library holds the very provider the screen owns, so the screen's switches govern what it
  // collects.
  ASSERT_EQ(provider, screen_->privacyProvider());
  EXPECT_EQ(provider->canCollectIdfa(), false);
  EXPECT_EQ(provider->idfa(), std::nullopt);
  EXPECT_EQ(provider->canCollectIdfv(), true);
  EXPECT_EQ(provider->canCollectCaid(), false);
}

TEST_F(DemoScreenTest, SwitchesAreRememberedAndLogged) {
  show();
  tap(screen_->idfaSwitch());
  tap(screen_->shakeSwitch());
  EXPECT_EQ(logLines(), (Strings{"IDFA 已关闭，后续广告请求不会提供 IDFA。", "开屏摇一摇权限已关闭。"}));
  EXPECT_EQ(screen_->idfaStatusLabel()->text(), "IDFA：已关闭");
  EXPECT_FALSE(screen_->privacyProvider()->allowIdfa());
  EXPECT_EQ(screen_->privacyProvider()->canCollectSensorData(), false);
  auto defaults = foundation::UserDefaults::suite(ViewController::standardDefaultsSuiteName());
  // Each switch is written under its own key in the controller's defaults suite.
  EXPECT_EQ(defaults->boolForKey(ViewController::kIdfaEnabledKey), false);
  EXPECT_EQ(defaults->boolForKey(ViewController::kShakeEnabledKey), false);

  // A new launch reads them back; turning the IDFA on again asks for permission.
  show();
  // The second show() restores both switches as off from defaults.
  EXPECT_FALSE(screen_->idfaSwitch()->isOn());
  EXPECT_FALSE(screen_->shakeSwitch()->isOn());
  tap(screen_->idfaSwitch());
  // Turning the IDFA on again with the status still undecided asks for permission once more.
  EXPECT_TRUE(tracking_->isPromptShowing());
  tracking_->answerPrompt(services::kTrackingAuthorizationDenied);
  env_.runUntilIdle();
  EXPECT_EQ(logLines(), (Strings{"IDFA 开关已开启，正在请求 ATT 授权。", "ATT 授权结果：已拒绝。"}));
  EXPECT_EQ(screen_->idfaStatusLabel()->text(), "IDFA：已开启，但 ATT 已拒绝，不会采集");
}

TEST_F(DemoScreenTest, PrivacyProviderOffersCaidOnlyWhenAllowedAndComplete) {
  KavrelDemoPrivacyProvider provider;
  provider.setCaidValue("caid");
  provider.setCaidVersionValue("v1");
  // A CAID and its version are withheld until allowed; afterwards an empty version alone blocks
  // collection again.
  EXPECT_EQ(provider.canCollectCaid(), false);
  EXPECT_EQ(provider.caid(), std::nullopt);
  provider.setAllowCaid(true);
  EXPECT_EQ(provider.caid(), "caid");
  EXPECT_EQ(provider.caidVersion(), "v1");
  provider.setCaidVersionValue("");
  EXPECT_EQ(provider.canCollectCaid(), false);
}

}  // namespace
