#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/ViewController.h"
#include "Platform/Web/Navigation.h"

namespace kavrel::platform::ui {
class Button;
class Label;
class View;
}  // namespace kavrel::platform::ui
namespace kavrel::platform::web {
class WebView;
}

class KavrelClickContext;
class KavrelClickResult;

// The in-app landing page: a full-screen page with a web view under a toolbar (back, close) and an error
// text for pages that failed. It reports the click's outcome once, through the completion it was made
// with: success when its first navigation finishes, the failure "landing page load failed" when that
// navigation fails (the page then dismisses itself without animation and reports once it has gone). A
// cancelled navigation (NSURLErrorCancelled) changes nothing. Later navigations only write audit events
// ("webview_page_loaded") and update the back item and the error text. Closed by the user before the
// first navigation settled, the page reports nothing.
//
// Web links stay in the page (a link asking for a new window loads here too); links of other schemes are
// never loaded: they go to the system opener when something handles them, else are dropped. When the
// first navigation itself leads to another scheme (a redirect to the App Store or into an app), that
// hand-off settles the click instead: success when the system opened the URL, else the failure "landing
// page load failed"; either way the page dismisses itself without animation and reports once it has
// gone. Later hand-offs change nothing already reported.
//
// The page asks for its own dismissal at most once, whoever asks first (the user or the page), and never
// while someone else dismisses it: the platform refuses a second dismissal and drops its completion. An
// outcome that waits for the page to leave is reported once it has left, however it left.
//
// Main thread only. Owns its web view and the completion until it is called; the web view holds it
// weakly as its navigation delegate. Make it with `create`.
class KavrelLandingPageViewController final : public kavrel::platform::ui::ViewController,
                                              public kavrel::platform::web::NavigationDelegate {
 public:
  using Completion = std::function<void(const std::shared_ptr<const KavrelClickResult>& result)>;

  // `url` is a web URL the caller checked; `context` may be null (audit events then carry no click).
  static std::shared_ptr<KavrelLandingPageViewController> create(
      std::string url, std::shared_ptr<const KavrelClickContext> context, Completion completion);
  ~KavrelLandingPageViewController() override;
  const char* className() const override { return "KavrelLandingPageViewController"; }

  const std::string& initialURL() const { return initialURL_; }
  const std::shared_ptr<const KavrelClickContext>& clickContext() const { return clickContext_; }
  // Null until the view is loaded.
  const std::shared_ptr<kavrel::platform::web::WebView>& webView() const { return webView_; }
  const std::shared_ptr<kavrel::platform::ui::View>& toolbar() const { return toolbar_; }
  const std::shared_ptr<kavrel::platform::ui::Button>& backButton() const { return backButton_; }
  const std::shared_ptr<kavrel::platform::ui::Button>& closeButton() const { return closeButton_; }
  const std::shared_ptr<kavrel::platform::ui::Label>& errorLabel() const { return errorLabel_; }
  bool navigationSettled() const { return navigationSettled_; }

  // Goes back in the web view when it can.
  void handleBack();
  // Dismisses the page (animated); reports nothing.
  void handleClose();

  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;

  void webViewDecidePolicyForNavigationAction(
      kavrel::platform::web::WebView& webView, const kavrel::platform::web::NavigationAction& action,
      kavrel::platform::web::NavigationActionDecisionHandler decisionHandler) override;
  void webViewDidFinishNavigation(kavrel::platform::web::WebView& webView,
                                  const kavrel::platform::web::Navigation& navigation) override;
  void webViewDidFailProvisionalNavigation(kavrel::platform::web::WebView& webView,
                                           const kavrel::platform::web::Navigation& navigation,
                                           const kavrel::platform::foundation::Error& error) override;
  void webViewDidFailNavigation(kavrel::platform::web::WebView& webView,
                                const kavrel::platform::web::Navigation& navigation,
                                const kavrel::platform::foundation::Error& error) override;
  void showLoadErrorForWebView(kavrel::platform::web::WebView& webView,
                               const kavrel::platform::foundation::Error& error);

  KavrelLandingPageViewController(std::string url, std::shared_ptr<const KavrelClickContext> context,
                                  Completion completion);

 private:
  void buildViews();
  void updateBackButton();
  // Takes the completion once the first navigation settled; empty when it was settled before.
  Completion settle();
  // Ends a page whose first navigation was handed to the system: dismisses it and, once it has gone,
  // reports success when the system opened the URL, else "landing page load failed".
  void leaveAfterHandOff(bool opened, Completion completion);
  // Asks for the page's dismissal unless it was asked for already or the page is being dismissed.
  void leave(bool animated);
  // Runs `step` once the page has left the screen (at once when it is not on screen), dismissing it.
  void leaveThen(bool animated, std::function<void()> step);
  void runStepsAfterLeaving();

  std::string initialURL_;
  std::shared_ptr<const KavrelClickContext> clickContext_;
  Completion presentationCompletion_;
  bool navigationSettled_ = false;
  bool dismissalAsked_ = false;
  std::vector<std::function<void()>> afterLeaving_;
  std::shared_ptr<kavrel::platform::web::WebView> webView_;
  std::shared_ptr<kavrel::platform::ui::View> toolbar_;
  std::shared_ptr<kavrel::platform::ui::Button> backButton_;
  std::shared_ptr<kavrel::platform::ui::Button> closeButton_;
  std::shared_ptr<kavrel::platform::ui::Label> errorLabel_;
};
