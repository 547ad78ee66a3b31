/*
 * Shows one landing URL full screen in a web view, with a back/close bar and an error label. The
 * presentation completion is taken once, by settle, on whichever comes first: the first finished
 * load, the first non-cancelled failure, or a main-frame hand-off to the system. After a failure
 * or a hand-off, the result is queued in afterLeaving_ and is reported only once the page has been
 * dismissed. Those queued steps run either from the dismissal's completion or, if someone else
 * dismissed the page, from viewDidDisappear.
 */
#include "Sources/Click/KavrelLandingPageViewController.h"

#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Platform/Services/URLOpener.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutGuide.h"
#include "Platform/UI/View.h"
#include "Platform/Web/WebView.h"
#include "Sources/Click/KavrelClickAudit.h"
#include "Sources/Click/KavrelClickResult.h"

namespace foundation = kavrel::platform::foundation;
namespace services = kavrel::platform::services;
namespace ui = kavrel::platform::ui;
namespace web = kavrel::platform::web;
using json = nlohmann::json;

namespace {

// Used both as the failure message of the click result and as the audit fallback when an error has
// no description.
constexpr const char* kLoadFailed = "landing page load failed";
constexpr const char* kErrorText = "页面加载失败，请稍后重试";
// UIToolbar's height.
constexpr double kToolbarHeight = 44;
constexpr double kToolbarItemInset = 8;
constexpr double kErrorLabelMargin = 24;

// A system hand-off that opened counts as success. One that did not open, or that nothing handles,
// counts as a load failure.
std::shared_ptr<const KavrelClickResult> handOffResult(bool opened) {
  return opened ? KavrelClickResult::success() : KavrelClickResult::failureWithMessage(kLoadFailed);
}

std::string lowercasedScheme(const std::string& url) {
  auto components = foundation::URLComponents::parse(url);
  if (!components || !components->scheme()) return {};
  return foundation::lowercasedPosix(*components->scheme());
}

}  // namespace

std::shared_ptr<KavrelLandingPageViewController> KavrelLandingPageViewController::create(
    std::string url, std::shared_ptr<const KavrelClickContext> context, Completion completion) {
  return std::make_shared<KavrelLandingPageViewController>(std::move(url), std::move(context),
                                                           std::move(completion));
}

KavrelLandingPageViewController::KavrelLandingPageViewController(
    std::string url, std::shared_ptr<const KavrelClickContext> context, Completion completion)
    : initialURL_(std::move(url)),
      clickContext_(std::move(context)),
      presentationCompletion_(std::move(completion)) {
  setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
}

// webView_ is only created in buildViews, so a page whose view never loaded has nothing to stop.
KavrelLandingPageViewController::~KavrelLandingPageViewController() {
  if (!webView_) return;
  webView_->setNavigationDelegate({});
  webView_->stopLoading();
}

void KavrelLandingPageViewController::viewDidLoad() {
  // The views must be built first, because webView_ does not exist until buildViews runs.
  buildViews();
  webView_->load(kavrel::platform::net::URLRequest(initialURL_));
}

void KavrelLandingPageViewController::buildViews() {
  auto root = view();
  root->setBackgroundColor(ui::Color::systemBackgroundColor());

  web::WebViewConfiguration configuration;
  configuration.allowsContentJavaScript = true;
  // Window requests still arrive as navigations with no target frame, and the policy loads them in
  // place.
  configuration.javaScriptCanOpenWindowsAutomatically = false;
  webView_ = web::WebView::create(root->bounds(), configuration);
  webView_->setNavigationDelegate(
      std::static_pointer_cast<KavrelLandingPageViewController>(shared_from_this()));
  webView_->setAccessibilityIdentifier("kavrel_landing_page_webview");

  // The button actions live inside views owned by this page. They capture a weak pointer so that
  // they do not keep the page alive.
  std::weak_ptr<KavrelLandingPageViewController> weak =
      std::static_pointer_cast<KavrelLandingPageViewController>(shared_from_this());
  backButton_ = ui::Button::buttonWithType(ui::ButtonType::System);
  backButton_->setImage(ui::Image::systemImageNamed("chevron.backward"));
  // Stays off until a load settles and the history has somewhere to go back to.
  backButton_->setEnabled(false);
  backButton_->addAction(
      [weak](ui::Control&) {
        if (auto self = weak.lock()) self->handleBack();
      },
      ui::ControlEventTouchUpInside);
  closeButton_ = ui::Button::buttonWithType(ui::ButtonType::System);
  closeButton_->setImage(ui::Image::systemImageNamed("xmark"));
  closeButton_->addAction(
      [weak](ui::Control&) {
        if (auto self = weak.lock()) self->handleClose();
      },
      ui::ControlEventTouchUpInside);
  toolbar_ = ui::View::create();
  toolbar_->addSubview(backButton_);
  toolbar_->addSubview(closeButton_);

  errorLabel_ = ui::Label::create();
  errorLabel_->setText(kErrorText);
  errorLabel_->setTextAlignment(ui::TextAlignment::Center);
  errorLabel_->setNumberOfLines(0);
  errorLabel_->setHidden(true);

  root->addSubview(toolbar_);
  root->addSubview(webView_);
  root->addSubview(errorLabel_);
  for (const std::shared_ptr<ui::View>& placed :
       {std::static_pointer_cast<ui::View>(toolbar_), std::static_pointer_cast<ui::View>(webView_),
        std::static_pointer_cast<ui::View>(errorLabel_), std::static_pointer_cast<ui::View>(backButton_),
        std::static_pointer_cast<ui::View>(closeButton_)}) {
    placed->setTranslatesAutoresizingMaskIntoConstraints(false);
  }
  auto safeArea = root->safeAreaLayoutGuide();
  // The toolbar sits under the safe-area top and is 44 high, with the buttons inset by 8. The web
  // view fills the space from the toolbar to the bottom. The error label is centred and kept at
  // least 24 from each side.
  ui::LayoutConstraint::activateConstraints({
      toolbar_->topAnchor().constraintEqualToAnchor(safeArea->topAnchor()),
      toolbar_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      toolbar_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      toolbar_->heightAnchor().constraintEqualToConstant(kToolbarHeight),
      backButton_->leadingAnchor().constraintEqualToAnchor(toolbar_->leadingAnchor(), kToolbarItemInset),
      backButton_->centerYAnchor().constraintEqualToAnchor(toolbar_->centerYAnchor()),
      closeButton_->trailingAnchor().constraintEqualToAnchor(toolbar_->trailingAnchor(), -kToolbarItemInset),
      closeButton_->centerYAnchor().constraintEqualToAnchor(toolbar_->centerYAnchor()),
      webView_->topAnchor().constraintEqualToAnchor(toolbar_->bottomAnchor()),
      webView_->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
      webView_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      webView_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      errorLabel_->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor()),
      errorLabel_->centerYAnchor().constraintEqualToAnchor(root->centerYAnchor()),
      errorLabel_->leadingAnchor().constraintGreaterThanOrEqualToAnchor(root->leadingAnchor(),
                                                                        kErrorLabelMargin),
      errorLabel_->trailingAnchor().constraintLessThanOrEqualToAnchor(root->trailingAnchor(),
                                                                      -kErrorLabelMargin),
  });
}

void KavrelLandingPageViewController::handleBack() {
  if (webView_ && webView_->canGoBack()) webView_->goBack();
}

void KavrelLandingPageViewController::handleClose() { leave(true); }

// Does nothing when dismissal was already asked for, is already under way, or the page is not
// presented. dismissalAsked_ is never cleared, so a page asks for dismissal only once.
void KavrelLandingPageViewController::leave(bool animated) {
  if (dismissalAsked_ || isBeingDismissed() || !presentingViewController()) return;
  dismissalAsked_ = true;
  std::weak_ptr<KavrelLandingPageViewController> weak =
      std::static_pointer_cast<KavrelLandingPageViewController>(shared_from_this());
  // If the page is gone by the time dismissal finishes, the queued steps are dropped with it.
  dismissViewControllerAnimated(animated, [weak] {
    if (auto self = weak.lock()) self->runStepsAfterLeaving();
  });
}

// When the page is not presented, the step runs now. Otherwise it is queued; if leave then does
// nothing because a dismissal is already under way, that pending dismissal or viewDidDisappear
// runs the step.
void KavrelLandingPageViewController::leaveThen(bool animated, std::function<void()> step) {
  if (!presentingViewController()) {
    step();
    return;
  }
  afterLeaving_.push_back(std::move(step));
  leave(animated);
}

void KavrelLandingPageViewController::viewDidDisappear(bool) {
  // Dismissed by someone else (or our own request was refused behind theirs): the steps still run, on
  // the next turn, when the platform has unlinked the page and the presenter can present again.
  if (!isBeingDismissed() || afterLeaving_.empty()) return;
  // The strong capture keeps the page alive until its steps have run.
  auto self = std::static_pointer_cast<KavrelLandingPageViewController>(shared_from_this());
  kavrel::platform::dispatch::MainQueue::shared().async([self] { self->runStepsAfterLeaving(); });
}

// The list is moved out before the loop, so a step that queues another step adds to a fresh list.
// A second call finds the list empty, so each step runs only once.
void KavrelLandingPageViewController::runStepsAfterLeaving() {
  auto steps = std::move(afterLeaving_);
  afterLeaving_.clear();
  for (auto& step : steps) step();
}

// Web schemes load in place. Every other scheme is cancelled and handed to the system opener.
void KavrelLandingPageViewController::webViewDecidePolicyForNavigationAction(
    web::WebView& webView, const web::NavigationAction& action,
    web::NavigationActionDecisionHandler decisionHandler) {
  const std::string& url = action.request.url;
  const std::string scheme = lowercasedScheme(url);
  if (scheme == "http" || scheme == "https") {
    // A missing target frame means the page asked for a new window.
    if (!action.targetFrame) {
      // A page asking for a new window: this page is the only window there is.
      webView.load(action.request);
      decisionHandler(web::NavigationActionPolicy::Cancel);
      return;
    }
    decisionHandler(web::NavigationActionPolicy::Allow);
    return;
  }
  auto opener = services::urlOpener();
  // A URL counts as handled only if it parses and the system says something can open it.
  const bool handled = foundation::URLComponents::parse(url) && opener->canOpen(url);
  // A first navigation that leaves for the system (a tracker redirecting to the App Store or to an app)
  // never finishes or fails here: its cancelled hop ends as NSURLErrorCancelled, which settles nothing.
  // The system's answer settles the click instead.
  Completion completion = action.targetFrame && action.targetFrame->isMainFrame ? settle() : Completion{};
  decisionHandler(web::NavigationActionPolicy::Cancel);
  if (!completion) {
    // In that case the URL is opened only if something handles it, and nobody is told the outcome.
    if (handled) opener->open(url, {}, nullptr);
    return;
  }
  // When nothing handles the URL, the click settles as a load failure after the page leaves.
  if (!handled) {
    leaveAfterHandOff(false, std::move(completion));
    return;
  }
  std::weak_ptr<KavrelLandingPageViewController> weak =
      std::static_pointer_cast<KavrelLandingPageViewController>(shared_from_this());
  // If the page is gone when the system answers, the result goes straight to the completion
  // without any dismissal.
  opener->open(url, {}, [weak, completion = std::move(completion)](bool opened) mutable {
    if (auto self = weak.lock()) {
      self->leaveAfterHandOff(opened, std::move(completion));
    } else {
      completion(handOffResult(opened));
    }
  });
}

void KavrelLandingPageViewController::leaveAfterHandOff(bool opened, Completion completion) {
  // The click was settled when the page handed its navigation over, so the outcome is due even when the
  // user is closing the page meanwhile.
  leaveThen(false,
            [completion = std::move(completion), result = handOffResult(opened)] { completion(result); });
}

// Every finished navigation is audited with the initial URL as its target. Only the first settle
// reports success.
void KavrelLandingPageViewController::webViewDidFinishNavigation(web::WebView&, const web::Navigation&) {
  KavrelEmitClickAudit(
      "webview_page_loaded", clickContext_,
      {{"phase", "result"}, {"route", "webview"}, {"target_url", initialURL_}, {"success", true}});
  if (Completion completion = settle()) completion(KavrelClickResult::success());
  updateBackButton();
  errorLabel_->setHidden(true);
}

void KavrelLandingPageViewController::webViewDidFailProvisionalNavigation(web::WebView& webView,
                                                                          const web::Navigation&,
                                                                          const foundation::Error& error) {
  showLoadErrorForWebView(webView, error);
}

void KavrelLandingPageViewController::webViewDidFailNavigation(web::WebView& webView, const web::Navigation&,
                                                               const foundation::Error& error) {
  showLoadErrorForWebView(webView, error);
}

void KavrelLandingPageViewController::showLoadErrorForWebView(web::WebView&, const foundation::Error& error) {
  // Cancelled loads, such as a hop handed off by the navigation policy, change nothing and settle
  // nothing.
  if (error.code == foundation::kURLErrorCancelled) return;
  KavrelEmitClickAudit("webview_page_loaded", clickContext_,
                       {{"phase", "result"},
                        {"route", "webview"},
                        {"target_url", initialURL_},
                        {"success", false},
                        {"error_code", error.code},
                        {"error_message", error.description.empty() ? kLoadFailed : error.description}});
  updateBackButton();
  errorLabel_->setHidden(false);
  // The first failure settles the click and reports after the page has left. Later failures only
  // show the label and leave the page in place.
  if (Completion completion = settle()) {
    leaveThen(false, [completion = std::move(completion)] {
      completion(KavrelClickResult::failureWithMessage(kLoadFailed));
    });
  }
}

void KavrelLandingPageViewController::updateBackButton() {
  backButton_->setEnabled(webView_ && webView_->canGoBack());
}

// One-shot: the first call takes the completion and every later call gets an empty one. An empty
// completion given at creation also comes back empty, so callers skip it.
KavrelLandingPageViewController::Completion KavrelLandingPageViewController::settle() {
  if (navigationSettled_) return {};
  navigationSettled_ = true;
  Completion taken = std::move(presentationCompletion_);
  presentationCompletion_ = nullptr;
  return taken;
}
