#pragma once

#include <memory>
#include <string>

#include "Platform/UI/ViewController.h"

namespace kavrel::platform::ui {
class Button;
}

namespace kavrel::platform::web {
class WebView;
}

namespace kavrel::platform::services {

class SafariViewController;

// The in-app browser sheet (SafariServices' SFSafariViewController): a view controller made for one web
// page that the host presents like any view controller; it shows the page with a "Done" control and goes
// away when the user taps it, without the user leaving the app.

// SFSafariViewControllerDelegate. Held weakly; called on the main queue.
class SafariViewControllerDelegate {
 public:
  virtual ~SafariViewControllerDelegate() = default;
  // The user tapped "Done" and the browser has disappeared. A dismissal by the host is not reported.
  virtual void safariViewControllerDidFinish(SafariViewController& controller) {}
};

// Main thread only (a view controller). Loading its view makes a web view that fills the view below the
// "Done" bar and starts loading the page in it (through the web page loader installed then). Presented as
// a page sheet unless the host picks another style; it cannot be swiped away, so "Done" is the user's way
// out. Owns its view; holds its delegate weakly.
class SafariViewController : public ui::ViewController {
 public:
  // The height of the bar holding "Done", below the top safe-area inset.
  static constexpr double kBarHeight = 44;

  // initWithURL: only http and https URLs are shown (scheme in any case); any other text throws
  // std::invalid_argument, as the system raises for them.
  static std::shared_ptr<SafariViewController> create(const std::string& url);
  const char* className() const override { return "SafariViewController"; }

  const std::string& url() const { return url_; }
  std::shared_ptr<SafariViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SafariViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Null until the view is loaded.
  const std::shared_ptr<web::WebView>& webView() const { return webView_; }
  const std::shared_ptr<ui::Button>& doneButton() const { return doneButton_; }

  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;

  explicit SafariViewController(std::string url);

 private:
  void done();

  std::string url_;
  std::weak_ptr<SafariViewControllerDelegate> delegate_;
  std::shared_ptr<web::WebView> webView_;
  std::shared_ptr<ui::Button> doneButton_;
  // Set by "Done" until the dismissal it started has ended.
  bool finishing_ = false;
};

}  // namespace kavrel::platform::services
