/*
 * Builds and runs the demo screen: a scrolling column with an SDK panel, one button per ad format,
 * a shared container for embedded ads and a log view. Pressing the initialize button first handles
 * the tracking-permission prompt, then initializes and starts the SDK with this screen as start
 * callback; onSuccess enables the format buttons. A format press (loadAd) picks a handler by the
 * button's tag, which is the format's index. Full-screen handlers are replaced on each press,
 * while embedded handlers share adContainer_ and are cleared before every load. All handlers log
 * through a callback that reaches the screen only while it still exists.
 */
#include "Demo/ViewController.h"

#include <KavrelAdSDK/KavrelAdSlot.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>

#include <ctime>

#include "Demo/KavrelBannerDemoHandler.h"
#include "Demo/KavrelDemoEmbedding.h"
#include "Demo/KavrelDemoPrivacyProvider.h"
#include "Demo/KavrelInterstitialDemoHandler.h"
#include "Demo/KavrelMediaConfig.h"
#include "Demo/KavrelNativeSelfRenderDemoHandler.h"
#include "Demo/KavrelNativeTemplateDemoHandler.h"
#include "Demo/KavrelRewardDemoHandler.h"
#include "Demo/KavrelSplashDemoHandler.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Services/TrackingServices.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutGuide.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/StackView.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TextView.h"

namespace ui = kavrel::platform::ui;
namespace foundation = kavrel::platform::foundation;
namespace services = kavrel::platform::services;
using foundation::stringWithFormat;

const std::array<KavrelDemoFormat, 6>& KavrelDemoFormats() {
  // Each entry's index equals its position in the array and becomes its button's tag; loadAd's
  // switch relies on that mapping. The static local is built once, on first call.
  static const std::array<KavrelDemoFormat, 6> formats{{
      {0, "加载并展示激励视频", "2795348175"},
      {1, "加载并展示插屏", "1474101357"},
      {2, "加载并展示开屏", "1037928636"},
      {3, "加载并展示 Banner", "3590184130"},
      {4, "加载并展示原生自渲染", "1136522291"},
      {5, "加载并展示原生模板", "113089892"},
  }};
  return formats;
}

namespace {

constexpr const char* kNativeTemplateId = "40010";

std::shared_ptr<ui::Label> makeLabel(const std::string& text, const ui::Font& font,
                                     ui::Color color = ui::Color::labelColor()) {
  auto label = ui::Label::create();
  label->setText(text);
  label->setFont(font);
  label->setTextColor(color);
  return label;
}

std::shared_ptr<ui::StackView> makeStack(ui::LayoutAxis axis, double spacing) {
  auto stack = ui::StackView::create();
  stack->setAxis(axis);
  stack->setSpacing(spacing);
  // Turning off autoresizing masks lets only the constraints added later position the stack.
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  return stack;
}

// A rounded panel of the grouped style.
std::shared_ptr<ui::View> makePanel() {
  auto panel = ui::View::create();
  panel->setBackgroundColor(ui::Color::secondarySystemGroupedBackgroundColor());
  panel->layer()->setCornerRadius(8);
  panel->setTranslatesAutoresizingMaskIntoConstraints(false);
  return panel;
}

void pinToEdges(const std::shared_ptr<ui::View>& view, const std::shared_ptr<ui::View>& container,
                double inset) {
  // Trailing and bottom take the negated inset because their constants are measured outward from
  // the container's edges: with inset 14 the view sits 14 points inside on all four sides.
  ui::LayoutConstraint::activateConstraints({
      view->topAnchor().constraintEqualToAnchor(container->topAnchor(), inset),
      view->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor(), inset),
      view->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor(), -inset),
      view->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor(), -inset),
  });
}

std::shared_ptr<ui::View> makeSwitchRow(const std::string& title, const std::shared_ptr<ui::Switch>& toggle) {
  auto row = makeStack(ui::LayoutAxis::Horizontal, 12);
  row->setAlignment(ui::StackViewAlignment::Center);
  row->addArrangedSubview(makeLabel(title, ui::Font::systemFont(15, ui::FontWeight::Medium)));
  row->addArrangedSubview(toggle);
  return row;
}

std::string currentTimeText() {
  // Milliseconds become whole seconds by integer division, so 1500 ms gives second 1.
  const std::time_t seconds = static_cast<std::time_t>(kavrel::platform::dispatch::clock().nowMs() / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The HH:MM:SS text is 8 characters plus the terminator, which fits in 16 bytes.
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

std::shared_ptr<foundation::UserDefaults> standardDefaults() {
  return foundation::UserDefaults::suite(ViewController::standardDefaultsSuiteName());
}

}  // namespace

std::string ViewController::standardDefaultsSuiteName() {
  auto identifier = foundation::Bundle::mainBundle()->bundleIdentifier();
  // The bundle identifier is used only if it exists and is accepted as a suite name; otherwise a
  // fixed name is used, so reads and writes always go to one suite.
  return identifier && foundation::UserDefaults::isValidSuiteName(*identifier) ? *identifier : "KavrelDemo";
}

std::shared_ptr<ViewController> ViewController::create() { return std::make_shared<ViewController>(); }

std::shared_ptr<ViewController> ViewController::self() {
  // shared_from_this yields the base type, so the pointer is cast back. The screen must be owned
  // by a shared_ptr, as create ensures.
  return std::static_pointer_cast<ViewController>(shared_from_this());
}

ViewController::~ViewController() {
  // The notification observer tokens go first, then every handler is destroyed and the embedded
  // container is cleared.
  observers_.clear();
  destroyAllHandlers();
}

void ViewController::viewDidLoad() {
  setTitle("Kavrel iOS SDK Demo");
  view()->setBackgroundColor(ui::Color::systemGroupedBackgroundColor());

  // The media config and privacy provider must exist before buildInterface, which reads the
  // provider's flags to set the initial switch states.
  mediaConfig_ = KavrelMediaConfig::loadFromMainBundle();
  privacyProvider_ = std::make_shared<KavrelDemoPrivacyProvider>();
  // Registered defaults: a key never stored reads as true.
  auto defaults = standardDefaults();
  privacyProvider_->setAllowIdfa(defaults ? defaults->boolForKey(kIdfaEnabledKey).value_or(true) : true);
  privacyProvider_->setAllowSensor(defaults ? defaults->boolForKey(kShakeEnabledKey).value_or(true) : true);
  // CAID is always off; only IDFA and sensor use follow the switches.
  privacyProvider_->setAllowCaid(false);

  buildInterface();
  // Runs after buildInterface, because it writes to statusLabel_ and adButtons_ and so disables
  // the format buttons until the SDK starts.
  updateSdkStatus("未初始化", false);
  updateIdfaStatus();

  // Observers capture the screen weakly, so the notification center does not keep it alive, and a
  // notification arriving after it is gone does nothing.
  std::weak_ptr<ViewController> weakSelf = self();
  auto center = foundation::NotificationCenter::defaultCenter();
  observers_.push_back(center->addObserver(ui::kApplicationDidEnterBackgroundNotification,
                                           [weakSelf](const std::string&, const nlohmann::json&) {
                                             if (auto screen = weakSelf.lock())
                                               screen->applicationDidEnterBackground();
                                           }));
  observers_.push_back(center->addObserver(ui::kApplicationWillEnterForegroundNotification,
                                           [weakSelf](const std::string&, const nlohmann::json&) {
                                             if (auto screen = weakSelf.lock())
                                               screen->applicationWillEnterForeground();
                                           }));
}

void ViewController::buildInterface() {
  std::weak_ptr<ViewController> weakSelf = self();
  auto root = view();

  scrollView_ = ui::ScrollView::create();
  scrollView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(scrollView_);
  // The top follows the safe area while the bottom goes to the root's edge, so content can scroll
  // beneath the bottom inset.
  ui::LayoutConstraint::activateConstraints({
      scrollView_->topAnchor().constraintEqualToAnchor(root->safeAreaLayoutGuide()->topAnchor()),
      scrollView_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      scrollView_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      scrollView_->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
  });

  auto content = makeStack(ui::LayoutAxis::Vertical, 14);
  content->setLayoutMargins({18, 18, 24, 18});
  content->setLayoutMarginsRelativeArrangement(true);
  scrollView_->addSubview(content);
  auto contentGuide = scrollView_->contentLayoutGuide();
  // Matching the content width to the frame guide leaves the scroll view only vertical scrolling.
  ui::LayoutConstraint::activateConstraints({
      content->topAnchor().constraintEqualToAnchor(contentGuide->topAnchor()),
      content->leadingAnchor().constraintEqualToAnchor(contentGuide->leadingAnchor()),
      content->trailingAnchor().constraintEqualToAnchor(contentGuide->trailingAnchor()),
      content->bottomAnchor().constraintEqualToAnchor(contentGuide->bottomAnchor()),
      content->widthAnchor().constraintEqualToAnchor(scrollView_->frameLayoutGuide()->widthAnchor()),
  });

  content->addArrangedSubview(makeLabel("媒体接入验证", ui::Font::boldSystemFont(26)));
  auto intro = makeLabel(
      "测试 AppId/AppKey 位于 KavrelMediaConfig.plist；广告位 ID 在 ViewController 中通过代码配置。",
      ui::Font::systemFont(14), ui::Color::secondaryLabelColor());
  intro->setNumberOfLines(0);
  content->addArrangedSubview(intro);

  // The SDK panel.
  auto panel = makePanel();
  auto panelStack = makeStack(ui::LayoutAxis::Vertical, 10);
  panel->addSubview(panelStack);
  pinToEdges(panelStack, panel, 14);
  statusLabel_ = makeLabel("", ui::Font::systemFont(15, ui::FontWeight::Semibold));
  panelStack->addArrangedSubview(statusLabel_);
  idfaSwitch_ = ui::Switch::create();
  idfaSwitch_->setOn(privacyProvider_->allowIdfa());
  // Each control action captures the screen weakly and does nothing once the screen is gone.
  idfaSwitch_->addTarget(
      weakSelf,
      [weakSelf](ui::Control& sender) {
        if (auto screen = weakSelf.lock()) screen->idfaSwitchChanged(static_cast<ui::Switch&>(sender));
      },
      ui::ControlEventValueChanged);
  panelStack->addArrangedSubview(makeSwitchRow("允许使用 IDFA", idfaSwitch_));
  shakeSwitch_ = ui::Switch::create();
  shakeSwitch_->setOn(privacyProvider_->allowSensor());
  shakeSwitch_->addTarget(
      weakSelf,
      [weakSelf](ui::Control& sender) {
        if (auto screen = weakSelf.lock()) screen->shakeSwitchChanged(static_cast<ui::Switch&>(sender));
      },
      ui::ControlEventValueChanged);
  panelStack->addArrangedSubview(makeSwitchRow("允许开屏摇一摇", shakeSwitch_));
  idfaStatusLabel_ = makeLabel("", ui::Font::systemFont(13), ui::Color::secondaryLabelColor());
  idfaStatusLabel_->setNumberOfLines(0);
  panelStack->addArrangedSubview(idfaStatusLabel_);
  initializeButton_ = ui::Button::buttonWithType(ui::ButtonType::System);
  initializeButton_->setTitle("初始化 SDK");
  initializeButton_->titleLabel()->setFont(ui::Font::systemFont(16, ui::FontWeight::Semibold));
  initializeButton_->setTitleColor(ui::Color::whiteColor());
  initializeButton_->setBackgroundColor(ui::Color::systemBlueColor());
  initializeButton_->layer()->setCornerRadius(6);
  initializeButton_->heightAnchor().constraintEqualToConstant(46)->setActive(true);
  initializeButton_->addTarget(
      weakSelf,
      [weakSelf](ui::Control&) {
        if (auto screen = weakSelf.lock()) screen->initializeSdk();
      },
      ui::ControlEventTouchUpInside);
  panelStack->addArrangedSubview(initializeButton_);
  content->addArrangedSubview(panel);

  // The formats.
  content->addArrangedSubview(makeLabel("广告类型", ui::Font::systemFont(18, ui::FontWeight::Semibold)));
  interstitialModeControl_ = ui::SegmentedControl::create({"全屏", "半屏"});
  interstitialModeControl_->setSelectedSegmentIndex(0);
  auto modeRow = makeStack(ui::LayoutAxis::Horizontal, 12);
  modeRow->setAlignment(ui::StackViewAlignment::Center);
  modeRow->addArrangedSubview(makeLabel("插屏样式", ui::Font::systemFont(15, ui::FontWeight::Medium)));
  modeRow->addArrangedSubview(interstitialModeControl_);
  content->addArrangedSubview(modeRow);
  for (const auto& format : KavrelDemoFormats()) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::System);
    // The tag carries the format index that loadAd reads back.
    button->setTag(format.index);
    button->setTitle(std::string(format.title));
    button->titleLabel()->setFont(ui::Font::systemFont(16, ui::FontWeight::Medium));
    button->titleLabel()->setTextAlignment(ui::TextAlignment::Left);
    button->setBackgroundColor(ui::Color::secondarySystemGroupedBackgroundColor());
    button->setContentEdgeInsets({0, 14, 0, 14});
    button->layer()->setCornerRadius(6);
    button->heightAnchor().constraintEqualToConstant(48)->setActive(true);
    // Format buttons start disabled; updateSdkStatus enables them only after a successful start.
    button->setEnabled(false);
    button->addTarget(
        weakSelf,
        [weakSelf](ui::Control& sender) {
          if (auto screen = weakSelf.lock()) screen->loadAd(static_cast<ui::Button&>(sender));
        },
        ui::ControlEventTouchUpInside);
    adButtons_.push_back(button);
    content->addArrangedSubview(button);
  }

  // Where banner and native ads go.
  content->addArrangedSubview(
      makeLabel("Banner / 原生广告容器", ui::Font::systemFont(18, ui::FontWeight::Semibold)));
  adContainer_ = makePanel();
  // Clipping keeps an oversized banner or native view inside the panel. Its 260-point height is
  // also what native handlers receive as their size in loadAd.
  adContainer_->setClipsToBounds(true);
  adContainer_->heightAnchor().constraintEqualToConstant(260)->setActive(true);
  content->addArrangedSubview(adContainer_);

  content->addArrangedSubview(makeLabel("运行日志", ui::Font::systemFont(18, ui::FontWeight::Semibold)));
  logView_ = ui::TextView::create();
  logView_->setEditable(false);
  logView_->setFont(ui::Font::monospacedSystemFont(12, ui::FontWeight::Regular));
  logView_->setBackgroundColor(ui::Color::secondarySystemGroupedBackgroundColor());
  logView_->layer()->setCornerRadius(8);
  logView_->setTextContainerInset({12, 10, 12, 10});
  logView_->heightAnchor().constraintEqualToConstant(220)->setActive(true);
  content->addArrangedSubview(logView_);
}

void ViewController::updateSdkStatus(const std::string& text, bool started) {
  // started_ and the enabled state of every format button always change together here.
  started_ = started;
  statusLabel_->setText(stringWithFormat("SDK 状态：%@", text));
  statusLabel_->setTextColor(started ? ui::Color::systemGreenColor() : ui::Color::labelColor());
  for (const auto& button : adButtons_) button->setEnabled(started);
}

std::string ViewController::trackingStatusText(int64_t status) {
  switch (status) {
    case services::kTrackingAuthorizationNotDetermined:
      return "未决定";
    case services::kTrackingAuthorizationRestricted:
      return "受限";
    case services::kTrackingAuthorizationDenied:
      return "已拒绝";
    case services::kTrackingAuthorizationAuthorized:
      return "已授权";
    // Values outside the four known states get the fallback text instead of failing.
    default:
      return "未知";
  }
}

void ViewController::updateIdfaStatus() {
  if (!idfaSwitch_->isOn()) {
    idfaStatusLabel_->setText("IDFA：已关闭");
    return;
  }
  switch (KavrelDemoPrivacyProvider::trackingAuthorizationStatus()) {
    case services::kTrackingAuthorizationNotDetermined:
      idfaStatusLabel_->setText("IDFA：已开启，等待 ATT 授权");
      break;
    case services::kTrackingAuthorizationRestricted:
      idfaStatusLabel_->setText("IDFA：已开启，但 ATT 受限，不会采集");
      break;
    case services::kTrackingAuthorizationDenied:
      idfaStatusLabel_->setText("IDFA：已开启，但 ATT 已拒绝，不会采集");
      break;
    case services::kTrackingAuthorizationAuthorized:
      idfaStatusLabel_->setText("IDFA：已开启，ATT 已授权");
      break;
    // For an unknown status the label keeps its previous text.
    default:
      break;
  }
}

void ViewController::requestTrackingAuthorizationIfNeededWithCompletion(std::function<void()> completion) {
  // completion is captured by reference, which works only because finish runs before this method
  // returns. The asynchronous path copies completion instead.
  auto finish = [&completion] {
    if (completion) completion();
  };
  if (!idfaSwitch_->isOn()) {
    updateIdfaStatus();
    finish();
    return;
  }
  const int64_t status = KavrelDemoPrivacyProvider::trackingAuthorizationStatus();
  auto manager = services::trackingAuthorizationManager();
  // The system prompt is requested only while the status is undecided and a manager exists.
  // Otherwise the current status is logged and completion runs at once.
  if (status == services::kTrackingAuthorizationNotDetermined && manager) {
    appendLog("IDFA 开关已开启，正在请求 ATT 授权。");
    std::weak_ptr<ViewController> weakSelf = self();
    // The system answers on a queue of its own; the screen is touched only on the main queue.
    manager->requestTrackingAuthorization([weakSelf, completion](int64_t answer) {
      kavrel::platform::dispatch::MainQueue::shared().async([weakSelf, completion, answer] {
        auto screen = weakSelf.lock();
        if (!screen) return;
        screen->updateIdfaStatus();
        screen->appendLog(stringWithFormat("ATT 授权结果：%@。", trackingStatusText(answer)));
        if (completion) completion();
      });
    });
    return;
  }
  updateIdfaStatus();
  appendLog(stringWithFormat("IDFA 开关已开启，ATT 状态：%@。", trackingStatusText(status)));
  finish();
}

void ViewController::initializeSdk() {
  // A config error blocks initialization entirely; the buttons stay as they were.
  if (auto message = mediaConfig_->startupValidationMessage()) {
    appendLog(*message);
    updateSdkStatus("配置不完整", false);
    return;
  }
  initializeButton_->setEnabled(false);
  // The sensor flag is fixed into the config below, so the shake switch is locked during startup.
  // Only a local init failure unlocks it; onSuccess and onFailed leave it disabled.
  shakeSwitch_->setEnabled(false);
  std::weak_ptr<ViewController> weakSelf = self();
  // The config is built only after the tracking prompt, if any, has been answered, so the provider
  // reflects the user's choice.
  requestTrackingAuthorizationIfNeededWithCompletion([weakSelf] {
    auto screen = weakSelf.lock();
    if (!screen) return;
    auto config =
        KavrelSdkConfig::builderWithAppId(screen->mediaConfig_->appId(), screen->mediaConfig_->appKey())
            ->withDebugMode(true)
            ->withPrivacyProvider(screen->privacyProvider_)
            ->withAppCategory(7)
            ->withUseSensor(screen->privacyProvider_->allowSensor())
            ->build();
    auto sdk = KavrelSdk::sharedInstance();
    if (sdk->initWithConfig(config)) {
      screen->updateSdkStatus("正在启动", false);
      screen->appendLog(stringWithFormat("SDK 本地初始化成功，开屏摇一摇权限：%@。",
                                         screen->privacyProvider_->allowSensor() ? "开启" : "关闭"));
      // The screen is the start callback; its onSuccess or onFailed decides whether the format
      // buttons become usable.
      sdk->startWithCallback(screen);
    } else {
      screen->appendLog("SDK 本地初始化失败，请检查 AppId 和 AppKey。");
      screen->updateSdkStatus("初始化失败", false);
      screen->initializeButton_->setEnabled(true);
      screen->shakeSwitch_->setEnabled(true);
    }
  });
}

void ViewController::onSuccess() {
  updateSdkStatus("已启动", true);
  // Re-enabling the button allows another initialization; the format buttons were enabled by
  // updateSdkStatus.
  initializeButton_->setEnabled(true);
  appendLog("SDK 启动成功，可以加载广告。");
}

void ViewController::onFailed(const std::shared_ptr<const KavrelError>& error) {
  updateSdkStatus("启动失败", false);
  initializeButton_->setEnabled(true);
  appendLog(KavrelDemoFailureLine("SDK 启动失败", error));
}

void ViewController::idfaSwitchChanged(ui::Switch& sender) {
  privacyProvider_->setAllowIdfa(sender.isOn());
  // The choice is saved so that viewDidLoad restores it on the next launch.
  if (auto defaults = standardDefaults()) defaults->setBool(kIdfaEnabledKey, sender.isOn());
  updateIdfaStatus();
  if (sender.isOn()) {
    // Turning IDFA on may show the system tracking prompt, with nothing to run afterwards.
    requestTrackingAuthorizationIfNeededWithCompletion({});
  } else {
    appendLog("IDFA 已关闭，后续广告请求不会提供 IDFA。");
  }
}

void ViewController::shakeSwitchChanged(ui::Switch& sender) {
  privacyProvider_->setAllowSensor(sender.isOn());
  // The new value reaches the SDK only through the config built on the next initialization.
  if (auto defaults = standardDefaults()) defaults->setBool(kShakeEnabledKey, sender.isOn());
  appendLog(stringWithFormat("开屏摇一摇权限已%@。", sender.isOn() ? "开启" : "关闭"));
}

void ViewController::clearEmbeddedAds() {
  // Each embedded handler is destroyed before its pointer is dropped, so its ad is torn down even
  // if another owner keeps the handler alive.
  if (bannerHandler_) bannerHandler_->destroy();
  bannerHandler_.reset();
  if (nativeSelfRenderHandler_) nativeSelfRenderHandler_->destroy();
  nativeSelfRenderHandler_.reset();
  if (nativeTemplateHandler_) nativeTemplateHandler_->destroy();
  nativeTemplateHandler_.reset();
  if (adContainer_) KavrelDemoClearContainer(adContainer_);
}

void ViewController::loadAd(ui::Button& sender) {
  // Checked against the SDK itself as well as through the disabled buttons, since a button press
  // is not the only route here.
  if (!KavrelSdk::sharedInstance()->isStarted()) {
    appendLog("SDK 尚未启动，请先点击“初始化 SDK”并等待成功回调。");
    return;
  }
  const int index = sender.tag();
  const auto& formats = KavrelDemoFormats();
  // The tag is bounds-checked before indexing, and the slot id must be well-formed before any
  // handler is created.
  if (index < 0 || index >= static_cast<int>(formats.size()) ||
      !KavrelAdSlot::isValidSlotId(formats[index].slotId)) {
    appendLog("Demo 广告位 ID 格式无效，请检查 ViewController 中的代码常量。");
    return;
  }
  const std::string slotId = formats[index].slotId;
  // Embedded ads are cleared for every format, so pressing a full-screen format also empties the
  // container.
  clearEmbeddedAds();

  std::weak_ptr<ViewController> weakSelf = self();
  // Handlers log through this weak capture, so they never keep the screen alive; log lines after
  // the screen is gone are dropped.
  KavrelDemoLogFunction log = [weakSelf](const std::string& text) {
    if (auto screen = weakSelf.lock()) screen->appendLog(text);
  };
  // The size is read before the switch, so native handlers get the container's current bounds.
  const ui::Size containerSize = adContainer_->bounds().size;
  auto presenter = shared_from_this();
  switch (index) {
    case 0:
      // A previous full-screen handler of the same kind is destroyed before it is replaced;
      // embedded ones were already cleared above.
      if (rewardHandler_) rewardHandler_->destroy();
      rewardHandler_ = KavrelRewardDemoHandler::initWithSlotId(slotId, log);
      rewardHandler_->loadAndShowFromViewController(presenter);
      break;
    case 1: {
      if (interstitialHandler_) interstitialHandler_->destroy();
      // Segment 1 selects the half-screen mode; any other selection gives full screen.
      const bool half = interstitialModeControl_->selectedSegmentIndex() == 1;
      interstitialHandler_ = KavrelInterstitialDemoHandler::initWithSlotId(
          slotId, half ? KavrelInterstitialDisplayModeHalfScreen : KavrelInterstitialDisplayModeFullscreen,
          log);
      interstitialHandler_->loadAndShowFromViewController(presenter);
      break;
    }
    case 2:
      if (splashHandler_) splashHandler_->destroy();
      splashHandler_ = KavrelSplashDemoHandler::initWithSlotId(slotId, log);
      splashHandler_->loadAndShowFromViewController(presenter);
      break;
    case 3:
      bannerHandler_ = KavrelBannerDemoHandler::initWithSlotId(slotId, log);
      bannerHandler_->loadInContainer(adContainer_);
      break;
    case 4:
      nativeSelfRenderHandler_ =
          KavrelNativeSelfRenderDemoHandler::initWithSlotId(slotId, containerSize, log);
      nativeSelfRenderHandler_->loadInContainer(adContainer_);
      break;
    case 5:
      nativeTemplateHandler_ =
          KavrelNativeTemplateDemoHandler::initWithSlotId(slotId, kNativeTemplateId, containerSize, log);
      nativeTemplateHandler_->loadInContainer(adContainer_);
      break;
    default:
      break;
  }
}

void ViewController::appendLog(const std::string& text) {
  // Each line is prefixed with the local time, for example "[09:05:03] text".
  const std::string line = stringWithFormat("[%@] %@", currentTimeText(), text);
  std::string all = logView_->text();
  // A newline goes only between lines, so the log never starts with an empty line.
  all += all.empty() ? line : "\n" + line;
  logView_->setText(all);
  // Scrolling to the end keeps the newest line in view.
  logView_->scrollRangeToVisible(all.size(), 0);
}

void ViewController::applicationDidEnterBackground() {
  // Only the splash and banner handlers are told about background and foreground changes.
  if (splashHandler_) splashHandler_->pause();
  if (bannerHandler_) bannerHandler_->pause();
}

void ViewController::applicationWillEnterForeground() {
  if (splashHandler_) splashHandler_->resume();
  if (bannerHandler_) bannerHandler_->resume();
  // The tracking setting may have been changed outside the app, so the IDFA status is refreshed on
  // return.
  updateIdfaStatus();
}

void ViewController::destroyAllHandlers() {
  // Full-screen handlers are destroyed before their pointers are dropped; clearEmbeddedAds then
  // does the same for the embedded ones and empties the container.
  if (rewardHandler_) rewardHandler_->destroy();
  if (interstitialHandler_) interstitialHandler_->destroy();
  if (splashHandler_) splashHandler_->destroy();
  rewardHandler_.reset();
  interstitialHandler_.reset();
  splashHandler_.reset();
  clearEmbeddedAds();
}
