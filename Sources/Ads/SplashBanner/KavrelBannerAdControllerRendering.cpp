// The view side of the banner controller: the container, the three renderers (template, HTML, code-built),
// the HTML page's navigation policy and bridge, attaching content and tearing it down. Main thread.

#include <KavrelAdSDK/KavrelBannerAdSlot.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/StackView.h"
#include "Platform/UI/ViewController.h"
#include "Platform/Web/WebView.h"
#include "Sources/Ads/SplashBanner/KavrelBannerAdController.h"
#include "Sources/Ads/SplashBanner/KavrelBannerContainerView.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Media/KavrelImageRequestBuilder.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAdResponseMaterial.h"
#include "Sources/Template/KavrelComplianceDetailViewController.h"
#include "Sources/Template/KavrelTemplate.h"
#include "Sources/Template/KavrelTemplateCallbacks.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelTemplateStrategySupport.h"
#include "Sources/Tracking/KavrelCrashReporter.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
namespace ui = kavrel::platform::ui;
namespace web = kavrel::platform::web;

namespace {

// Tag passed to every log call in this file.
constexpr const char* kTag = "BannerAd";
// The bridge installs a script message handler under this name. didReceiveScriptMessage accepts
// only messages carrying the same name.
constexpr const char* kBridgeName = "KavrelBridge";
// Injected at document start into every frame, only for HTTPS URL pages. It defines
// window.KavrelBridge.close, which posts the string "close" to the handler named in kBridgeName.
constexpr const char* kBridgeScript =
    "window.KavrelBridge = window.KavrelBridge || {};window.KavrelBridge.close = "
    "function(){window.webkit.messageHandlers.KavrelBridge.postMessage('close');};";
// Template number used when the ad's own template number is absent or only whitespace.
constexpr const char* kDefaultTemplateNumber = "50010";

// An absent value becomes the empty string, so callers test emptiness only.
std::string trimmedString(const std::optional<std::string>& value) {
  return value ? foundation::trimWhitespaceAndNewlines(*value) : std::string();
}

// A value that is absent, empty or only whitespace yields the fallback. For example, a title of "
// " gives "Ad" in the code-built view.
std::string nonEmptyString(const std::optional<std::string>& value, const std::string& fallback) {
  auto trimmed = trimmedString(value);
  return trimmed.empty() ? fallback : trimmed;
}

// Lower-cases byte by byte. The cast to unsigned char keeps bytes above 127 from reaching
// std::tolower as negative values.
std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Text that trims to empty is never parsed and gives nothing, the same as an unparsable URL.
std::optional<foundation::URLComponents> componentsForString(const std::string& text) {
  const auto trimmed = foundation::trimWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  return foundation::URLComponents::parse(trimmed);
}

// Builds the small rounded pill used for both the "AD" mark and the call-to-action. Required
// horizontal hugging and compression resistance keep each pill at its text width, while the spacer
// in the badge row takes any extra width.
std::shared_ptr<ui::Label> badgeLabelWithText(const std::string& text) {
  auto label = KavrelBannerLabel("", ui::Font::systemFont(11, ui::FontWeight::Semibold),
                                 KavrelTemplatePalette::secondaryText(), 1);
  label->setText(text);
  label->setBackgroundColor(KavrelTemplatePalette::placeholderGrey());
  label->setTextAlignment(ui::TextAlignment::Center);
  KavrelRoundCorners(label, 3);
  label->setLayoutMargins(ui::EdgeInsets{2, 5, 2, 5});
  label->setContentHuggingPriority(ui::kLayoutPriorityRequired, ui::LayoutAxis::Horizontal);
  label->setContentCompressionResistancePriority(ui::kLayoutPriorityRequired, ui::LayoutAxis::Horizontal);
  return label;
}

}  // namespace

// Forwards the template's taps to the controller, held weakly.
class KavrelBannerTemplateCallbackAdapter final : public KavrelBannerTemplateCallback {
 public:
  // The template holds this adapter, and the adapter holds the controller weakly. Every callback
  // does nothing once the controller is gone.
  explicit KavrelBannerTemplateCallbackAdapter(std::weak_ptr<KavrelBannerAdController> c)
      : c_(std::move(c)) {}
  // A call-to-action tap enters the same click pipeline as a container tap or an HTML click-host
  // navigation.
  void onCtaClick() override {
    if (auto c = c_.lock()) c->handleAdClick();
  }
  // Close goes through the public ad object rather than straight to the controller.
  void onCloseClick() override {
    if (auto c = c_.lock()) c->destroyAdWrapper();
  }
  void onComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                             const std::string& elementType) override {
    if (auto c = c_.lock()) c->handleComplianceInfoClick(appInfo, elementType);
  }
  // Privacy and permission links both take the same URL-opening path.
  void onCompliancePrivacyClick(const std::string& url) override {
    if (auto c = c_.lock()) c->openComplianceURL(url);
  }
  void onCompliancePermissionClick(const std::string& url) override {
    if (auto c = c_.lock()) c->openComplianceURL(url);
  }

 private:
  std::weak_ptr<KavrelBannerAdController> c_;
};

namespace {

// The web view's content controller keeps its handlers strongly; this proxy keeps the controller weakly so
// the page can't keep the banner alive.
class KavrelBannerScriptMessageProxy final : public web::ScriptMessageHandler {
 public:
  // Held strongly by the content controller. Messages reach the controller only while it is still
  // alive.
  explicit KavrelBannerScriptMessageProxy(std::weak_ptr<KavrelBannerAdController> delegate)
      : delegate_(std::move(delegate)) {}
  void userContentControllerDidReceiveScriptMessage(web::UserContentController&,
                                                    const web::ScriptMessage& message) override {
    if (auto d = delegate_.lock()) d->didReceiveScriptMessage(message);
  }

 private:
  std::weak_ptr<KavrelBannerAdController> delegate_;
};

}  // namespace

// --- render cycle ----------------------------------------------------------------------------------

bool KavrelBannerAdController::renderBannerViewWithAdData(
    const std::shared_ptr<const KavrelAdResponseData>& adData) {
  // A null ad fails at once, without a hop to the main thread.
  if (!adData) return false;
  // Written inside the block and read after it. This relies on KavrelBannerRunOnMainSync not
  // returning until the block has run, which also makes the by-reference capture valid.
  bool attached = false;
  std::weak_ptr<KavrelBannerAdController> weak = self();
  KavrelBannerRunOnMainSync([&attached, weak, adData] {
    auto c = weak.lock();
    // A controller that is gone or destroyed leaves attached false, so the caller sees a failed
    // render.
    if (!c || c->isDestroyed()) return;
    auto container = c->ensureBannerContainerView();
    // The current web view and its bridge flag are saved first. Rendering an HTML ad overwrites
    // htmlWebView_ and htmlBridgeInstalled_, and the old view still has to be torn down with its
    // own flag.
    auto previousWebView = c->htmlWebView_;
    const bool previousBridge = c->htmlBridgeInstalled_;
    auto content = c->renderedBannerContentViewWithAdData(adData);
    // No content means the container keeps its old view and the old web view stays alive.
    if (!content) return;
    // This is true only when the new ad produced a new web view. A non-HTML replacement leaves
    // htmlWebView_ unchanged, and attachRenderedView then destroys that old view itself.
    if (previousWebView && c->htmlWebView_ != previousWebView) {
      destroyHTMLWebView(previousWebView, previousBridge);
    }
    c->attachRenderedView(content, container);
    attached = true;
  });
  return attached;
}

// Creates the container once and reuses it on every later render, including refreshes. A later
// call only resizes it to the slot's current preferred size.
std::shared_ptr<KavrelBannerContainerView> KavrelBannerAdController::ensureBannerContainerView() {
  const auto size = bannerPreferredSize();
  // container_ is shared with other threads, so it is read and written only under the machine's
  // lock.
  auto container = machine().withLock([this](const KavrelAdLoadMachine::Fields&) { return container_; });
  if (container) {
    container->setPreferredSize(size);
  } else {
    container = KavrelBannerContainerView::create(size);
    container->setAccessibilityIdentifier("kavrel_banner_container");
    std::weak_ptr<KavrelBannerAdController> weak = self();
    // The container's window changes drive SHOWING. Entering a window calls the attach handler and
    // leaving one calls the detach handler, both through a weak reference.
    container->setWindowChangedHandler([weak](bool inWindow) {
      auto c = weak.lock();
      if (!c) return;
      if (inWindow) {
        c->handleBannerViewAttached();
      } else {
        c->handleBannerViewDetached();
      }
    });
    machine().withLock([&](KavrelAdLoadMachine::Fields&) { container_ = container; });
  }
  const auto frame = container->frame();
  // Keeps the container's origin and replaces only its size.
  container->setFrame(ui::Rect{frame.origin, size});
  // Puts the tap recognizer on the container even before content exists. attachRenderedView
  // removes it again for template content.
  ensureTapGestureOnContainer(container);
  return container;
}

std::shared_ptr<ui::View> KavrelBannerAdController::renderedBannerContentViewWithAdData(
    const std::shared_ptr<const KavrelAdResponseData>& adData) {
  // Any engine left from an earlier failed render is dropped, so only the engine made by this call
  // can be activated on attach.
  pendingTemplateEngine_.reset();
  pendingTemplateAdapter_.reset();
  const int64_t creativeType = adData->creativeType();
  // Creative type 5 always uses the web view.
  if (creativeType == 5) return renderedHTMLBannerViewWithAdData(adData);
  // Types 1 and 2 use the template only when a banner template strategy is registered. Every other
  // case, including 1 or 2 without a strategy, falls through to the code-built view.
  if ((creativeType == 1 || creativeType == 2) &&
      KavrelTemplateStrategyFactory::strategyForAdType(std::string(KavrelMonitorAdTypeBanner))) {
    return renderedTemplateBannerViewWithAdData(adData);
  }
  return renderedCodeBuiltBannerViewWithAdData(adData);
}

// --- template --------------------------------------------------------------------------------------

std::shared_ptr<ui::View> KavrelBannerAdController::renderedTemplateBannerViewWithAdData(
    const std::shared_ptr<const KavrelAdResponseData>& adData) {
  const std::string templateNumber = nonEmptyString(adData->templateNumber(), kDefaultTemplateNumber);
  const auto loadId = this->loadId();
  try {
    // The template context is built on the current container, which ensureBannerContainerView has
    // just made or resized.
    auto container = bannerView();
    KavrelLog::dFormat(kTag, "Banner template inflate start: slotId=%@, loadId=%@, templateNumber=%@",
                       slotId(), loadId.value_or(""), templateNumber);
    auto engine =
        KavrelTemplateEngine::create(KavrelTemplateContext::withView(container),
                                     std::string(KavrelMonitorAdTypeBanner), "portrait", templateNumber);
    // A failed inflate, or one that produces no root view, destroys the engine. Returning null
    // keeps the old content on screen.
    if (!engine->inflate() || !engine->rootView()) {
      engine->destroy();
      return nullptr;
    }
    auto config = KavrelTemplateConfig::builderWithTemplateId(engine->fullTemplateId())->build();
    auto adapter = std::make_shared<KavrelBannerTemplateCallbackAdapter>(self());
    engine->bindAdData(adData, config, std::static_pointer_cast<KavrelBannerTemplateCallback>(adapter));
    // The engine stays pending until attachRenderedView activates it. The engine it replaces is
    // destroyed only at that point.
    pendingTemplateEngine_ = engine;
    pendingTemplateAdapter_ = adapter;
    KavrelLog::dFormat(kTag, "Banner template render success: slotId=%@, loadId=%@, templateId=%@", slotId(),
                       loadId.value_or(""), engine->fullTemplateId());
    return engine->rootView();
  } catch (...) {
    const auto text = KavrelDescribeCurrentException();
    KavrelCrashReporter::recordCaughtException("banner_template_render", std::current_exception());
    KavrelLog::eFormat(kTag, "Banner template render failed: %@",
                       text.reason.empty() ? text.name : text.reason);
    pendingTemplateEngine_.reset();
    pendingTemplateAdapter_.reset();
    return nullptr;
  }
}

// --- code-built ------------------------------------------------------------------------------------

std::shared_ptr<ui::View> KavrelBannerAdController::renderedCodeBuiltBannerViewWithAdData(
    const std::shared_ptr<const KavrelAdResponseData>& adData) {
  const auto size = bannerPreferredSize();
  const double w = size.width;
  const double h = size.height;
  // Plain frame-based root. Its contents are laid out with constraints pinned to it.
  auto content = ui::View::create(ui::Rect{0, 0, w, h});
  content->setAccessibilityIdentifier("kavrel_banner_rendered_view");
  content->setBackgroundColor(KavrelTemplatePalette::cardWhite());
  content->setClipsToBounds(true);

  KavrelConstraintList constraints;
  auto row = KavrelConstrained(ui::StackView::create());
  row->setAxis(ui::LayoutAxis::Horizontal);
  row->setAlignment(ui::StackViewAlignment::Center);
  row->setSpacing(8);
  row->setLayoutMargins(ui::EdgeInsets{6, 8, 6, 8});
  row->setLayoutMarginsRelativeArrangement(true);
  content->addSubview(row);
  KavrelPinEdges(constraints, row, content);

  // The image is added only for a non-empty trimmed URL. Without one, the text column fills the
  // row.
  if (const auto imageUrl = trimmedString(adData->imageUrl()); !imageUrl.empty()) {
    auto image = ui::ImageView::create();
    image->setAccessibilityIdentifier("kavrel_banner_image");
    image->setContentMode(ui::ContentMode::ScaleAspectFill);
    image->setClipsToBounds(true);
    image->setBackgroundColor(KavrelTemplatePalette::placeholderGrey());
    row->addArrangedSubview(image);
    // Image width is 1.4 times the height, capped at 0.38 times the width, with a floor of 40. For
    // a 320x50 slot: min(70, 121.6) = 70, which is above 40, so 70.
    const double width = std::max(std::min(1.4 * h, 0.38 * w), 40.0);
    constraints.push_back(image->widthAnchor().constraintEqualToConstant(width));
    // The row's height minus 12 matches the row's top and bottom margins of 6 each.
    constraints.push_back(image->heightAnchor().constraintEqualToAnchor(row->heightAnchor(), 1.0, -12));
    // The decode size uses the same width rule, with a floor of 1 instead of 40, and the slot
    // height.
    KavrelImageRequestBuilder::create()
        ->withURLString(imageUrl)
        ->resizeToWidth(static_cast<int64_t>(std::max(std::min(1.4 * h, 0.38 * w), 1.0)),
                        static_cast<int64_t>(std::max(h, 1.0)))
        ->intoImageView(image);
  }

  auto texts = ui::StackView::create();
  texts->setAxis(ui::LayoutAxis::Vertical);
  texts->setAlignment(ui::StackViewAlignment::Fill);
  texts->setSpacing(3);
  auto title = KavrelBannerLabel("kavrel_banner_title", ui::Font::boldSystemFont(14),
                                 KavrelTemplatePalette::primaryText(), 1);
  title->setText(nonEmptyString(adData->title(), "Ad"));
  texts->addArrangedSubview(title);
  // Falls back to the trimmed source when there is no description. When both are empty, no
  // description label is added.
  const auto description = nonEmptyString(adData->adDescription(), trimmedString(adData->source()));
  if (!description.empty()) {
    auto label = KavrelBannerLabel("kavrel_banner_description", ui::Font::systemFont(12),
                                   KavrelTemplatePalette::secondaryText(), 2);
    label->setText(description);
    texts->addArrangedSubview(label);
  }
  auto badges = ui::StackView::create();
  badges->setAxis(ui::LayoutAxis::Horizontal);
  badges->setAlignment(ui::StackViewAlignment::Center);
  badges->setSpacing(6);
  auto adLabel = badgeLabelWithText("AD");
  adLabel->setAccessibilityIdentifier("kavrel_banner_ad_label");
  // An empty CTA text falls back to the shared default text.
  auto cta = badgeLabelWithText(nonEmptyString(adData->ctaText(), KavrelAdResponseDefaultCTAText));
  cta->setAccessibilityIdentifier("kavrel_banner_cta");
  cta->setTextColor(ui::Color::whiteColor());
  cta->setBackgroundColor(KavrelTemplatePalette::accentBlue());
  auto spacer = ui::View::create();
  spacer->setContentHuggingPriority(ui::kLayoutPriorityDefaultLow, ui::LayoutAxis::Horizontal);
  spacer->setContentCompressionResistancePriority(ui::kLayoutPriorityDefaultLow, ui::LayoutAxis::Horizontal);
  // The same minimum size, at the priority set below, applies to both pills.
  for (const auto& badge : {adLabel, cta}) {
    badges->addArrangedSubview(badge);
    // Just below required: the badge's hugging is required, and a short text must not make the layout
    // break a constraint.
    for (auto minimum : {badge->heightAnchor().constraintGreaterThanOrEqualToConstant(18),
                         badge->widthAnchor().constraintGreaterThanOrEqualToConstant(26)}) {
      minimum->setPriority(ui::kLayoutPriorityRequired - 1);
      constraints.push_back(minimum);
    }
  }
  // The spacer comes last with low hugging and compression priorities. It absorbs the row's spare
  // width so the pills stay left-aligned at their text width.
  badges->addArrangedSubview(spacer);
  texts->addArrangedSubview(badges);
  row->addArrangedSubview(texts);
  // All constraints gathered above are activated in one batch after the whole hierarchy exists.
  ui::LayoutConstraint::activateConstraints(constraints);
  return content;
}

// --- HTML ------------------------------------------------------------------------------------------

std::optional<std::string> KavrelBannerAdController::networkHostForURLString(const std::string& url) {
  const auto components = componentsForString(url);
  // A missing scheme or host gives nothing, as does a URL that will not parse.
  if (!components || !components->scheme() || !components->host()) return std::nullopt;
  const auto scheme = lowercased(*components->scheme());
  // Only http and https count, compared case-insensitively. For example, "ftp" or "about" gives
  // nothing.
  if (scheme != "http" && scheme != "https") return std::nullopt;
  auto host = lowercased(*components->host());
  // A host that parsed but is empty is treated the same as having no host.
  if (host.empty()) return std::nullopt;
  return host;
}

bool KavrelBannerAdController::shouldEnableHTMLBridgeForURLString(const std::string& url) {
  const auto components = componentsForString(url);
  // Requires both an https scheme and a non-empty host. An http page with a host gets no bridge.
  return components && components->scheme() && lowercased(*components->scheme()) == "https" &&
         networkHostForURLString(url).has_value();
}

int64_t KavrelBannerAdController::resolveHTMLNavigationActionForURLString(
    const std::string& url, const std::optional<std::string>& sourceHost,
    const std::optional<std::string>& clickHost) {
  const auto host = networkHostForURLString(url);
  // URLs without an http(s) host are always blocked, whatever the two hosts are.
  if (!host) return 2;
  // The source host is checked first. When the click host equals the page's host, navigations
  // there are allowed as page navigations and never become clicks.
  if (sourceHost && !sourceHost->empty() && *host == lowercased(*sourceHost)) return 0;
  // An absent or empty click host never matches, so without a click URL nothing is reported as a
  // click.
  if (clickHost && !clickHost->empty() && *host == lowercased(*clickHost)) return 1;
  return 2;
}

std::shared_ptr<ui::View> KavrelBannerAdController::renderedHTMLBannerViewWithAdData(
    const std::shared_ptr<const KavrelAdResponseData>& adData) {
  const auto& material = adData->material();
  // A URL takes precedence: the snippet is used only when the URL is empty.
  const std::string url = material ? trimmedString(material->htmlUrl()) : std::string();
  const std::string snippet = material ? trimmedString(material->htmlSnippet()) : std::string();
  if (url.empty() && snippet.empty()) {
    KavrelLog::e(kTag, "Banner WebView render failed: empty html material");
    return nullptr;
  }
  // A URL that is present but has no http(s) host blocks the render. It does not fall back to the
  // snippet.
  if (!url.empty() && !networkHostForURLString(url)) {
    const auto components = componentsForString(url);
    KavrelLog::wFormat(kTag, "Banner WebView render blocked: invalid html URL host=%@",
                       components && components->host() ? *components->host() : std::string("<nil>"));
    return nullptr;
  }
  web::WebViewConfiguration configuration;
  configuration.userContentController = web::UserContentController::create();
  // Inline snippets never get the bridge, and neither do http URLs.
  const bool bridge = !url.empty() && shouldEnableHTMLBridgeForURLString(url);
  if (bridge) {
    configuration.userContentController->addUserScript(
        web::UserScript{kBridgeScript, web::UserScriptInjectionTime::AtDocumentStart, true});
    configuration.userContentController->addScriptMessageHandler(
        std::make_shared<KavrelBannerScriptMessageProxy>(self()), kBridgeName);
    // Bridged HTTPS pages share the default persistent data store. Every other page gets a
    // non-persistent store.
    configuration.websiteDataStore = web::WebsiteDataStore::defaultDataStore();
  } else {
    configuration.websiteDataStore = web::WebsiteDataStore::nonPersistentDataStore();
  }
  configuration.allowsContentJavaScript = true;

  const auto size = bannerPreferredSize();
  auto webView = web::WebView::create(ui::Rect{0, 0, size.width, size.height}, configuration);
  webView->setAccessibilityIdentifier("kavrel_banner_html_webview");
  webView->setNavigationDelegate(std::static_pointer_cast<web::NavigationDelegate>(self()));
  webView->setBackgroundColor(ui::Color::clearColor());
  webView->setOpaque(false);
  webView->scrollView()->setScrollEnabled(false);
  webView->scrollView()->setBounces(false);
  webView->setClipsToBounds(true);
  // These are set before loading starts, because the navigation policy callbacks read them for the
  // very first request.
  htmlWebView_ = webView;
  htmlBridgeInstalled_ = bridge;
  // Only the host of the click URL is kept. It is what decides whether a main-frame navigation is
  // a click.
  htmlClickHost_ = adData->clickUrl() ? networkHostForURLString(*adData->clickUrl()) : std::nullopt;
  if (!url.empty()) {
    htmlSourceHost_ = networkHostForURLString(url);
    KavrelLog::dFormat(kTag, "Banner WebView load URL: slotId=%@, loadId=%@, url=%@", slotId(),
                       loadId().value_or(""), KavrelLog::redactURL(url));
    webView->load(kavrel::platform::net::URLRequest(url));
  } else {
    // Inline HTML has no source host. The policy method then allows only the initial empty, about
    // or applewebdata load.
    htmlSourceHost_.reset();
    KavrelLog::dFormat(kTag, "Banner WebView load inline html: slotId=%@, loadId=%@", slotId(),
                       loadId().value_or(""));
    webView->loadHTMLString(snippet);
  }
  return webView;
}

bool KavrelBannerAdController::userActivatedNavigation(const web::NavigationAction& action) const {
  // The platform's own user-activation flag is decisive when set.
  if (action.userActivated) return true;
  // A link or form right after a tap on the banner is the user's, even when the page did not say so.
  // Script navigations and redirects (type "other") never are.
  if (action.navigationType != web::NavigationType::LinkActivated &&
      action.navigationType != web::NavigationType::FormSubmitted)
    return false;
  // The navigation counts only within 1000 ms of the last tap. For example, a tap at 10000 ms
  // followed by a link at 10800 ms passes, while a link at 11200 ms or any link with no prior tap
  // does not.
  return lastBannerTapMonotonicMs_ &&
         dispatch::clock().monotonicMs() - *lastBannerTapMonotonicMs_ <= KavrelBannerTapNavigationWindowMs;
}

void KavrelBannerAdController::webViewDecidePolicyForNavigationAction(
    web::WebView& webView, const web::NavigationAction& action, web::NavigationActionDecisionHandler decide) {
  // Subframe navigations are always allowed. The host policy governs only the main frame.
  if (action.targetFrame && !action.targetFrame->isMainFrame) {
    decide(web::NavigationActionPolicy::Allow);
    return;
  }
  const std::string url = action.request.url;
  // This branch runs only when the page has no source host, as with inline HTML.
  if (!htmlSourceHost_ || htmlSourceHost_->empty()) {
    const auto components = componentsForString(url);
    const std::string scheme = components && components->scheme() ? lowercased(*components->scheme()) : "";
    // Before the web view has a URL, the initial document load of an inline snippet is allowed.
    // After that, main-frame navigations go through the host policy.
    if (!webView.url() && (scheme.empty() || scheme == "about" || scheme == "applewebdata")) {
      decide(web::NavigationActionPolicy::Allow);
      return;
    }
  }
  switch (resolveHTMLNavigationActionForURLString(url, htmlSourceHost_, htmlClickHost_)) {
    case 0:
      decide(web::NavigationActionPolicy::Allow);
      return;
    case 1: {
      // Cancelled in both outcomes, so the click host never loads inside the banner. Opening it is
      // up to the click pipeline.
      decide(web::NavigationActionPolicy::Cancel);
      // Only the user's own navigation is a click; a script or a redirect would report clicks nobody made.
      if (userActivatedNavigation(action)) {
        handleAdClick();
      } else {
        KavrelLog::wFormat(kTag,
                           "HTML5 banner navigation to the click host without a user action ignored: %@",
                           KavrelLog::redactURL(url));
      }
      return;
    }
    default: {
      // Everything else is cancelled and only the host is logged, so query strings stay out of the
      // log.
      decide(web::NavigationActionPolicy::Cancel);
      const auto host = networkHostForURLString(url);
      KavrelLog::wFormat(kTag, "HTML5 banner navigation blocked: host=%@", host.value_or("<nil>"));
      return;
    }
  }
}

void KavrelBannerAdController::webViewDidFailNavigation(web::WebView&, const web::Navigation&,
                                                        const foundation::Error& error) {
  // Failures are only logged. The banner keeps whatever the page showed and nothing is reported to
  // the listener.
  KavrelLog::wFormat(kTag, "HTML5 banner navigation failed: %@", error.description);
}

void KavrelBannerAdController::webViewDidFailProvisionalNavigation(web::WebView&, const web::Navigation&,
                                                                   const foundation::Error& error) {
  KavrelLog::wFormat(kTag, "HTML5 banner provisional navigation failed: %@", error.description);
}

void KavrelBannerAdController::didReceiveScriptMessage(const web::ScriptMessage& message) {
  if (message.name() != kBridgeName) return;
  // Only the page itself may close the banner, not a frame it embeds.
  if (!message.frameInfo().isMainFrame) return;
  // A string body must be exactly "close". A body of any other type passes this check.
  if (message.body().is_string() && message.body().get<std::string>() != "close") return;
  std::weak_ptr<KavrelBannerAdController> weak = self();
  // The close is deferred to the main queue with a weak reference, so it runs after the current
  // web view callback returns.
  dispatch::MainQueue::shared().async([weak] {
    if (auto c = weak.lock()) c->destroyAdWrapper();
  });
}

// --- attaching -------------------------------------------------------------------------------------

void KavrelBannerAdController::attachRenderedView(
    const std::shared_ptr<ui::View>& content, const std::shared_ptr<KavrelBannerContainerView>& container) {
  if (!content || !container) return;
  // A previous web view that is not the new content is torn down here, along with its hosts and
  // bridge state.
  if (htmlWebView_ && htmlWebView_ != content) destroyHTMLWebView();
  if (renderedView_) renderedView_->removeFromSuperview();
  // Every leftover subview is removed, not only renderedView_, so the container holds exactly one
  // content view.
  const auto remaining = container->subviews();
  for (const auto& view : remaining) view->removeFromSuperview();

  // Autoresizing is turned off so the view's frame is given by the edge constraints activated
  // next.
  content->setTranslatesAutoresizingMaskIntoConstraints(false);
  container->addSubview(content);
  KavrelConstraintList constraints;
  KavrelPinEdges(constraints, content, container);
  ui::LayoutConstraint::activateConstraints(constraints);

  // Activation must come before the recognizer decision, because that decision depends on whether
  // a template engine is now active.
  activatePendingBannerTemplateEngine();
  if (templateEngine_) {
    // The template reports its own taps (call-to-action); a recognizer over it would make every tap a click.
    if (tapRecognizer_) {
      if (auto view = tapRecognizer_->view()) view->removeGestureRecognizer(tapRecognizer_);
    }
    tapRecognizer_.reset();
  } else {
    // Non-template content, HTML included, relies on the container's tap recognizer.
    ensureTapGestureOnContainer(container);
  }
  // renderedView_ is set last, once the content is in place. A later attach or clear removes it.
  renderedView_ = content;
}

void KavrelBannerAdController::activatePendingBannerTemplateEngine() {
  // Takes both pending objects. If none was made for this render, the current engine is destroyed
  // and replaced by null.
  auto engine = std::move(pendingTemplateEngine_);
  auto adapter = std::move(pendingTemplateAdapter_);
  pendingTemplateEngine_.reset();
  pendingTemplateAdapter_.reset();
  // A pending engine that is the same object as the current one, or both being null, leaves the
  // engine untouched.
  if (engine != templateEngine_) {
    if (templateEngine_) templateEngine_->destroy();
    templateEngine_ = engine;
  }
  // The adapter is replaced unconditionally. For non-template content this drops the old one.
  templateAdapter_ = adapter;
}

void KavrelBannerAdController::ensureTapGestureOnContainer(const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  // Repeated calls for the same view do nothing. A recognizer on another view is moved instead of
  // duplicated.
  if (tapRecognizer_ && tapRecognizer_->view() == view) return;
  if (tapRecognizer_) {
    if (auto old = tapRecognizer_->view()) old->removeGestureRecognizer(tapRecognizer_);
  }
  auto recognizer = ui::TapGestureRecognizer::create();
  std::weak_ptr<KavrelBannerAdController> weak = self();
  // The target holds the controller weakly. Taps after the controller is gone do nothing.
  recognizer->addTarget(weak, [weak](ui::GestureRecognizer& r) {
    if (auto c = weak.lock()) c->handleBannerTap(r);
  });
  // Enabled explicitly so the container receives touches for the recognizer.
  view->setUserInteractionEnabled(true);
  view->addGestureRecognizer(recognizer);
  tapRecognizer_ = recognizer;
}

// --- teardown --------------------------------------------------------------------------------------

void KavrelBannerAdController::destroyHTMLWebView(const std::shared_ptr<web::WebView>& webView,
                                                  bool bridgeInstalled) {
  if (!webView) return;
  // The delegate is cleared first, so stopping and removing the view sends no policy calls back to
  // the controller.
  webView->setNavigationDelegate({});
  // The handler is removed only when it was installed, as recorded by the bridge flag at render
  // time.
  if (bridgeInstalled)
    webView->configuration().userContentController->removeScriptMessageHandlerForName(kBridgeName);
  webView->stopLoading();
  webView->removeFromSuperview();
}

// After this the controller holds no web view, and stale hosts cannot steer a later page's policy.
void KavrelBannerAdController::destroyHTMLWebView() {
  destroyHTMLWebView(htmlWebView_, htmlBridgeInstalled_);
  htmlWebView_.reset();
  htmlSourceHost_.reset();
  htmlClickHost_.reset();
  htmlBridgeInstalled_ = false;
}

void KavrelBannerAdController::clearRenderResources() {
  std::weak_ptr<KavrelBannerAdController> weak = self();
  // Blocks a caller on another thread until the main queue has torn everything down.
  KavrelBannerRunOnMainSync([weak] {
    auto c = weak.lock();
    if (!c) return;
    // Through its presenter: the sheet asked itself would take away only a link opened over it.
    if (auto sheet = std::move(c->complianceDetailViewController_)) {
      if (auto presenter = sheet->presentingViewController()) presenter->dismissViewControllerAnimated(false);
    }
    c->complianceDetailViewController_.reset();
    // Removed from whatever view holds it, then dropped.
    if (c->tapRecognizer_) {
      if (auto view = c->tapRecognizer_->view()) view->removeGestureRecognizer(c->tapRecognizer_);
    }
    c->tapRecognizer_.reset();
    c->destroyHTMLWebView();
    // Both the active engine and any pending one are destroyed, so a render cut off before attach
    // leaves no live engine.
    for (auto* engine : {&c->templateEngine_, &c->pendingTemplateEngine_}) {
      if (*engine) (*engine)->destroy();
      engine->reset();
    }
    c->templateAdapter_.reset();
    c->pendingTemplateAdapter_.reset();
    // The container is moved out under the lock, so bannerView returns null from here on.
    auto container =
        c->machine().withLock([&](KavrelAdLoadMachine::Fields&) { return std::move(c->container_); });
    if (container) {
      // Clearing the handler stops later window changes of the container, which stays in the
      // publisher's hierarchy, from reaching the attach or detach handlers.
      container->setWindowChangedHandler({});
      const auto subviews = container->subviews();
      for (const auto& view : subviews) view->removeFromSuperview();
    }
    // A rendered view that is no longer in the container is still removed from whatever superview
    // holds it.
    if (c->renderedView_) c->renderedView_->removeFromSuperview();
    c->renderedView_.reset();
  });
}
