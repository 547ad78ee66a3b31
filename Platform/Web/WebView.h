#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Net/URLRequest.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/View.h"
#include "Platform/Web/Navigation.h"
#include "Platform/Web/WebViewConfiguration.h"

namespace kavrel::platform::web {

class WebPageLoader;
struct WebPageLoadResult;

// WKWebView, headless: a view that navigates its main frame the way the system does (policy checks,
// server redirects, a back list, delegate calls) and fetches pages through its WebPageLoader (the Linux
// one goes over Platform/Net; see WebPageLoader.h). It renders nothing and runs no JavaScript: user
// scripts are only kept, and script messages reach the handlers when the host or a test posts them
// (`postScriptMessage`). Sub-frames and new windows are never loaded: their navigation actions are only
// put to the delegate (`simulateNavigationAction`).
//
// Navigation: `load`, `loadHTMLString` and `goBack` start a main-frame navigation. Its first policy
// check comes on a later main-queue turn; a navigation still waiting for it is superseded silently by a
// newer one, and once allowed it ends the navigation under way (did-fail-provisional with
// NSURLErrorCancelled) before its own did-start-provisional. Redirects (3xx with a Location) are followed by
// the web view itself, at most 20 per navigation (then NSURLErrorHTTPTooManyRedirects), each hop put to the
// delegate as an action of type Other; a hop cancelled by policy fails provisionally with
// NSURLErrorCancelled. A URL of scheme "about" loads an empty page. Any answer with a status (also 404 and
// 500) is committed and finishes. See NavigationDelegate for the order of the calls.
//
// Main thread only, like WebKit, except `postScriptMessage`. Owns its scroll view, its configuration copy
// and its loader; holds its navigation delegate weakly. Destroying it abandons the load in progress
// without delegate calls.
class WebView : public ui::View {
 public:
  static std::shared_ptr<WebView> create(ui::Rect frame, WebViewConfiguration configuration = {});
  ~WebView() override;
  const char* className() const override { return "WebView"; }

  const WebViewConfiguration& configuration() const { return configuration_; }
  // The scroll view showing the page, filling the web view.
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }

  std::shared_ptr<NavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
  void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) {
    navigationDelegate_ = std::move(delegate);
  }

  // Starts a navigation to `request` (type Other). Never null.
  std::shared_ptr<Navigation> load(const net::URLRequest& request);
  // Starts a navigation that shows `html` as the page at `baseURL` ("about:blank" without one); nothing is
  // fetched. Never null.
  std::shared_ptr<Navigation> loadHTMLString(const std::string& html,
                                             const std::optional<std::string>& baseURL = std::nullopt);
  // Navigates to the previous page of the back list (type BackForward, fetched again; an HTML string is
  // shown again). Null when there is none.
  std::shared_ptr<Navigation> goBack();
  // Ends the navigation under way (did-fail-provisional with NSURLErrorCancelled once it had started).
  // The committed page stays.
  void stopLoading();

  bool canGoBack() const { return current_ > 0; }
  // Whether a navigation is under way (from `load` until it finished, failed or was cancelled).
  bool isLoading() const { return deciding_ != nullptr || provisional_ != nullptr; }
  // The URL of the navigation under way once it has started (following its redirects), else the
  // committed page's; nothing before anything started.
  std::optional<std::string> url() const;
  // The committed page's <title> text (white space collapsed, basic entities decoded); "" without one.
  std::string title() const;
  // The committed page's HTML as loaded (the body of the answer or the HTML string).
  std::string documentHTML() const;

  // What a page does when the user taps a link or submits a form: the action is put to the delegate, and
  // when allowed and aimed at the main frame, the navigation starts as with `load` (keeping the action's
  // type). Actions for a sub-frame or a new window (no target frame) only ask the delegate. `decided`
  // (may be empty) gets the decision on the main queue.
  void simulateNavigationAction(const NavigationAction& action,
                                std::function<void(NavigationActionPolicy)> decided = {});

  // What a page's script does with window.webkit.messageHandlers.<name>.postMessage(body). Any thread.
  // On a later main-queue turn the handler registered under `name` in the configuration's content
  // controller (at that time) receives the message; without one, or when the web view is gone by then,
  // the message is dropped. `frame` is the posting frame (the main frame by default).
  void postScriptMessage(const std::string& name, const nlohmann::json& body, FrameInfo frame = {});

  WebView() = default;

 private:
  struct Provisional;
  struct HistoryItem {
    std::string url;
    std::optional<std::string> html;  // a page shown from an HTML string is shown again from it
    std::string document;
  };
  class PolicyCheck;

  std::shared_ptr<Navigation> begin(const NavigationAction& action, std::optional<std::string> html,
                                    std::optional<size_t> historyIndex,
                                    std::function<void(NavigationActionPolicy)> observer);
  // Puts `action` to the delegate on a later turn; `then` gets the decision on a turn after that. With a
  // non-zero `step`, only while that step of a navigation still waits.
  void askPolicy(const NavigationAction& action, uint64_t step,
                 std::function<void(WebView&, NavigationActionPolicy)> then);
  bool isAwaitingDecision(uint64_t step) const;
  void decided(uint64_t step, NavigationActionPolicy policy);
  void fetch();
  void loaded(uint64_t step, WebPageLoadResult result);
  void followRedirect(const std::string& target, int64_t statusCode);
  void commit(const Provisional& navigation, const std::string& url, std::string document);
  void failProvisional(const foundation::Error& error);
  // Ends the navigation under way without a word to the delegate now; one that had started hears of
  // its cancellation on a later turn.
  void abandonProvisional();
  void postToDelegate(std::function<void(NavigationDelegate&, WebView&)> call);
  std::weak_ptr<WebView> weakSelf();

  WebViewConfiguration configuration_;
  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<WebPageLoader> loader_;
  std::weak_ptr<NavigationDelegate> navigationDelegate_;
  // The navigation waiting for its first policy decision; the one under way replaced it once allowed.
  std::unique_ptr<Provisional> deciding_;
  std::unique_ptr<Provisional> provisional_;
  std::vector<HistoryItem> history_;
  // Index of the committed page in `history_` (meaningless while it is empty).
  size_t current_ = 0;
  uint64_t nextStep_ = 0;
};

}  // namespace kavrel::platform::web
