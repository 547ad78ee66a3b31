/*
 * Builds an in-app browser sheet. create accepts only http and https URLs, and viewDidLoad lays
 * out a Done button above a web view that loads the URL. Tapping Done dismisses the sheet.
 * viewDidDisappear then tells the delegate on a later main-queue turn, but only for dismissals
 * that Done started.
 */
#include "Platform/Services/SafariViewController.h"

#include <stdexcept>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Platform/Net/URLRequest.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutGuide.h"
#include "Platform/Web/WebView.h"

namespace kavrel::platform::services {

namespace {

bool isWebURL(const std::string& url) {
  auto components = foundation::URLComponents::parse(url);
  // Text that does not parse or has no scheme is rejected. The scheme is lowercased, so a scheme
  // written HTTPS passes.
  if (!components || !components->scheme()) return false;
  const auto scheme = foundation::lowercasedPosix(*components->scheme());
  return scheme == "http" || scheme == "https";
}

}  // namespace

std::shared_ptr<SafariViewController> SafariViewController::create(const std::string& url) {
  if (!isWebURL(url)) {
    throw std::invalid_argument("SafariViewController shows only http and https URLs: \"" + url + "\"");
  }
  return std::make_shared<SafariViewController>(url);
}

SafariViewController::SafariViewController(std::string url) : url_(std::move(url)) {
  // The page takes every swipe; the user leaves through "Done".
  setModalInPresentation(true);
}

void SafariViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());

  auto done = ui::Button::buttonWithType(ui::ButtonType::System);
  done->setTitle("Done");
  done->setAccessibilityIdentifier("Done");
  done->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The action holds the controller weakly. The button lives in the controller's view, so a strong
  // capture would keep the controller alive through its own subview.
  std::weak_ptr<SafariViewController> weakSelf =
      std::static_pointer_cast<SafariViewController>(shared_from_this());
  done->addAction(
      [weakSelf](ui::Control&) {
        if (auto self = weakSelf.lock()) self->done();
      },
      ui::ControlEventTouchUpInside);
  root->addSubview(done);

  auto page = web::WebView::create({});
  page->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(page);

  auto safe = root->safeAreaLayoutGuide();
  // Done sits 16 points in from the safe leading edge, with height kBarHeight. The page spans the
  // full width, starts kBarHeight below the safe top and runs to the bottom of the view.
  ui::LayoutConstraint::activateConstraints({
      done->leadingAnchor().constraintEqualToAnchor(safe->leadingAnchor(), 16),
      done->topAnchor().constraintEqualToAnchor(safe->topAnchor()),
      done->heightAnchor().constraintEqualToConstant(kBarHeight),
      page->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      page->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      page->topAnchor().constraintEqualToAnchor(safe->topAnchor(), kBarHeight),
      page->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
  });
  doneButton_ = done;
  webView_ = page;
  page->load(net::URLRequest(url_));
}

void SafariViewController::done() {
  // Ignored when the sheet is not presented or is already being dismissed, so a double tap starts
  // only one dismissal.
  if (finishing_ || !presentingViewController() || isBeingDismissed()) return;
  finishing_ = true;
  dismissViewControllerAnimated(true);
}

void SafariViewController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  if (!isBeingDismissed()) return;
  const bool userFinished = finishing_;
  // Cleared on every dismissal, so a later presentation starts unflagged. A dismissal by the host
  // finds it false and reports nothing.
  finishing_ = false;
  if (!userFinished) return;
  // The dismissal's bookkeeping is still running here; the delegate hears on the next turn.
  std::weak_ptr<SafariViewController> weak =
      std::static_pointer_cast<SafariViewController>(shared_from_this());
  dispatch::MainQueue::shared().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) delegate->safariViewControllerDidFinish(*self);
  });
}

}  // namespace kavrel::platform::services
